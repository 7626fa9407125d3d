#pragma once

// Helpers for the file tests: scratch folders, buffer lists over vectors, client formats.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"

// The library's names, and the platform-shaped types its units exchange.
using namespace sonarith;
using namespace sonarith::detail;

namespace filetest {

// A fresh folder removed with everything in it when the test ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "srfiles-XXXXXX").string();
        _path = mkdtemp(tmpl.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    std::string file(const std::string& name) const { return _path + "/" + name; }
    const std::string& path() const { return _path; }
    // Names of the entries in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(_path)) names.push_back(e.path().filename());
        return names;
    }

private:
    std::string _path;
};

// A buffer list over caller storage: one buffer per pointer.
class BufferList {
public:
    BufferList(std::vector<void*> data, UInt32 bytesEach) : _storage(AudioBufferListSize(UInt32(data.size()))) {
        list()->mNumberBuffers = UInt32(data.size());
        for (size_t i = 0; i < data.size(); ++i) list()->mBuffers[i] = {1, bytesEach, data[i]};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(_storage.data()); }
    operator AudioBufferList*() { return list(); }

private:
    std::vector<std::max_align_t> _storage;
};

inline AudioStreamBasicDescription pcmFormat(double rate, UInt32 channels, UInt32 bits, UInt32 flags,
                                             UInt32 sampleBytes = 0) {
    if (!sampleBytes) sampleBytes = bits / 8;
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = flags;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = bits;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = (flags & kAudioFormatFlagIsNonInterleaved) ? sampleBytes : sampleBytes * channels;
    d.mBytesPerPacket = d.mBytesPerFrame;
    return d;
}

inline AudioStreamBasicDescription monoFloat64(double rate) {
    return pcmFormat(rate, 1, 64, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved);
}

inline std::vector<double> sine(double freq, double rate, size_t frames, double amplitude = 0.5) {
    std::vector<double> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = amplitude * std::sin(2 * M_PI * freq * double(i) / rate);
    return s;
}

// Frequency from the mean distance between upward zero crossings.
inline double measuredFrequency(const std::vector<double>& s, double rate) {
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = long(i);
            last = long(i);
            ++count;
        }
    return count > 1 ? rate * double(count - 1) / double(last - first) : 0;
}

} // namespace filetest
