#pragma once
// Reads a whole audio file back as mono 64-bit floats at the file's own rate, through Sonarith.

#include <string>
#include <vector>

#include "sonarith/files/SRAudioFile.h"

// The library's names, and the platform-shaped types its units exchange.
using namespace sonarith;
using namespace sonarith::detail;

struct ReadBackSound {
    double samplingRate = 0;
    std::vector<double> samples;
};

inline ReadBackSound readAudioFileAsDoubles(const std::string& path) {
    SRAudioFile file(path);
    ReadBackSound sound;
    sound.samplingRate = file.format()->samplingRate();
    AudioStreamBasicDescription client{};
    client.mSampleRate = sound.samplingRate;
    client.mFormatID = kAudioFormatLinearPCM;
    client.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    client.mBytesPerPacket = client.mBytesPerFrame = 8;
    client.mFramesPerPacket = client.mChannelsPerFrame = 1;
    client.mBitsPerChannel = 64;
    file.setClientFormat(SRAudioFormat(client));
    std::vector<double> chunk(8192);
    for (;;) {
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {1, UInt32(chunk.size() * sizeof(double)), chunk.data()};
        const UInt32 n = file.read(&list, UInt32(chunk.size()));
        if (n == 0) break;
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + n);
    }
    return sound;
}
