// record: records SECONDS seconds from the default input device with SRInputUnit into a 16-bit
// stereo WAV file at 44100 Hz, and says how loud it was.
//
// Usage: record FILE SECONDS
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

// Pulls audio by polling: each pass takes the frames the unit has ready, writes them to the file
// and updates the peak, until the requested count is reached or the device stops. Returns 2 for
// bad arguments, 1 for a failure or a short recording.
int main(int argc, char** argv) {
    // Written as a negated test so that zero, negatives, NaN and text that atof reads as 0 are all
    // refused.
    if (argc != 3 || !(std::atof(argv[2]) > 0)) {
        std::fprintf(stderr, "usage: record FILE SECONDS\n");
        return 2;
    }
    // Length is counted in frames, not samples: 0.5 s gives 22050, whatever the channel count.
    const UInt32 wanted = UInt32(std::atof(argv[2]) * 44100);
    try {
        // What the unit hands out: 32-bit float, stereo, interleaved, 44100 Hz.
        AudioStreamBasicDescription samples{
            44100, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked, 8, 1, 8, 2, 32, 0};
        // What the file holds: 16-bit integers.
        AudioStreamBasicDescription wav{44100,
                                        kAudioFormatLinearPCM,
                                        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
                                        4,
                                        1,
                                        4,
                                        2,
                                        16,
                                        0};
        auto unit = SRInputUnit::inputUnit();
        if (!unit) {
            std::fprintf(stderr, "no input unit\n");
            return 1;
        }
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->setValue(&samples);
        // Opened only once an input unit is found, so the early return above comes before the
        // output file is touched.
        SRAudioFile file(argv[1], SRAudioFileType(kAudioFileWAVEType), SRAudioFormat(wav), nullptr, true);
        // Must match the format set on the unit, since the same buffers go straight from one to
        // the other.
        file.setClientFormat(SRAudioFormat(samples));
        unit->initialize();
        unit->start();
        // Room for 44100 stereo frames, the same cap that limits n below; raise one and the other
        // must follow.
        std::vector<float> buffer(44100 * 2);
        UInt32 recorded = 0;
        float peak = 0;
        while (recorded < wanted) {
            // With 66150 wanted, 44100 recorded and 30000 available, n is 22050. The loop
            // condition keeps the subtraction above zero.
            const UInt32 n = std::min({unit->framesAvailable(), wanted - recorded, UInt32(44100)});
            // Zero can only mean that nothing is available, as the other two limits are positive
            // here.
            if (n == 0) {
                // Checked only when no frames are waiting, so those already captured are written
                // before the loop ends.
                if (!unit->running()) break; // the device went away
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            // One interleaved buffer of two channels, 8 bytes a frame: 441 frames make 3528 bytes.
            list.mBuffers[0] = {2, UInt32(n * 2 * sizeof(float)), buffer.data()};
            AudioTimeStamp stamp{};
            AudioUnitRenderActionFlags flags = 0;
            unit->renderOnOutputBus(0, &stamp, n, &list, &flags);
            file.write(&list, n);
            // Covers both channels, on the float samples as the unit delivered them.
            for (UInt32 i = 0; i < n * 2; ++i)
                peak = std::max(peak, std::fabs(buffer[i]));
            recorded += n;
        }
        unit->stop();
        unit->uninitialize();
        file.dispose(); // completes the file; raises if that fails
        std::printf("recorded %u frames, peak %.3f\n", unsigned(recorded), peak);
        // A recording cut short still leaves a completed file, but exits with 1.
        return recorded == wanted ? 0 : 1;
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "%s: %s\n", e.name().c_str(), e.reason().c_str());
        return 1;
    }
}
