/*
 * Sets a resampler to read a clip's shared buffer.
 */
#include "synthesis/PTPCMSynthesizer.h"

#include "synthesis/PTAudioClip.h"

// _audioData must stay declared first: the later members read it.
PTPCMSynthesizer::PTPCMSynthesizer(const PTAudioClip& audioClip, uint32_t sampleCount)
    : PTIndexedSynthesizer(sampleCount), _audioData(audioClip.data()), _samples(_audioData->samples()),
      _clipCount(_audioData->sampleCount()) {}
