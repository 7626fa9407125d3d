#pragma once
// The wave form canvas as a wavetable: one period, sampled at a power of two from 256 to 4096
// points exactly as the engine samples it (loop and fade blocks inside it as they sound), written
// as a single cycle in a 32-bit float mono WAV file at 44100 Hz. Wavetable synthesizers learn the
// cycle's length from a 'clm ' chunk ("<!>2048 ...", the form Serum writes and Vital, Bitwig and
// others read); samplers get a loop over the whole cycle.
//
// Threads: any; nothing shared.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "synthesis/PTSynthesizable.h"

namespace PTWavetableExport {

inline constexpr uint32_t defaultLength = 2048, minLength = 256, maxLength = 4096;
inline constexpr double samplingRate = 44100.0;

// The fault of a length ("a cycle has ..."), empty for a power of two from 256 to 4096.
QString checkLength(uint32_t length);

// One period of the wave form at `length` samples: what the oscillator reads for a sound of that
// length. Silence for a wave form that makes no sound.
std::vector<double> period(const PTSynthesizable& waveForm, uint32_t length);

// The text of the 'clm ' chunk for a cycle length.
std::string cycleMarker(uint32_t length);

// Writes the period as a wavetable file; raises Sonarith's exceptions (and "AudioFileException"
// for a length checkLength refuses).
void write(const PTSynthesizable& waveForm, uint32_t length, const std::string& path);

} // namespace PTWavetableExport
