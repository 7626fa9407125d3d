// sonarith-rec [--device NAME|ID] [--seconds S] FILE: records from the default input device (or
// the chosen one) into an audio file, until S seconds are recorded or Ctrl-C. The file's type
// comes from its extension (any type libsndfile writes: WAV, AIFF, CAF, FLAC, Ogg Vorbis, ...),
// 16-bit samples where the type has them, 44100 Hz, stereo (mono from a mono device).
// sonarith-rec --list-devices lists the input devices.
//
// What was recorded until Ctrl-C, or until the sound server went away, is kept in a complete file.
//
// Exit status: 0 when recorded as asked; 1 when the file cannot be written; 2 when no input
// device can record, the chosen one is not there, or the sound server went away; 64 for a wrong
// command line; 130 after Ctrl-C (the file is complete).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Captures sound by polling: main picks a device, derives the channel count from it and the file's
// format from the path, then pulls blocks of frames from the input unit and hands each one to the
// file. Unit and file are both given the float layout built by clientFormat, so one buffer serves
// both and the conversion to the stored format happens in the file. Stream format and device are
// set before the unit is initialized and started. The signal handler only raises a flag that the
// recording loop reads between blocks, so an interrupted recording still goes through the normal
// stop and dispose.
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) {
    gInterrupted = 1;
}

const char kUsage[] = "usage: sonarith-rec [--device NAME|ID] [--seconds S] FILE\n"
                      "       sonarith-rec --list-devices\n";

// The file format, the client format and the sum that turns seconds into frames all use this rate;
// they must agree, or the recorded length would be wrong.
constexpr double kRate = 44100;

int listDevices() {
    const std::vector<SROutputDevice> devices = SRInputUnit::inputDevices();
    // An empty list is not an error here: the message goes to stderr and the exit status stays 0.
    if (devices.empty()) {
        std::fprintf(stderr, "sonarith-rec: no input device\n");
        return 0;
    }
    std::printf("%-10s  %-8s  %s\n", "ID", "CHANNELS", "NAME");
    for (const SROutputDevice& d : devices)
        std::printf("%-10u  %-8u  %s%s\n", unsigned(d.deviceID), unsigned(d.channels), d.name.c_str(),
                    d.isDefault ? " (default)" : "");
    return 0;
}

// The input device a --device argument names: its name, or its ID; null when none.
const SROutputDevice* findDevice(const std::vector<SROutputDevice>& devices, const std::string& wanted) {
    // Names are tried over the whole list before any ID, so a device named "42" wins over another
    // whose ID is 42. The result points into the caller's vector, which must outlive it.
    for (const SROutputDevice& d : devices)
        if (d.name == wanted) return &d;
    for (const SROutputDevice& d : devices)
        if (std::to_string(d.deviceID) == wanted) return &d;
    return nullptr;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.b/take" gives "", while
    // "/a.b/Take.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The file's type by extension and a format of it for `channels` channels at kRate: 16-bit
// integers where the type has them, else its first format.
bool fileFormatFor(const std::string& path, UInt32 channels, std::shared_ptr<SRAudioFileType>& type,
                   std::shared_ptr<SRAudioFormat>& format) {
    const std::string ext = extensionOf(path);
    for (const auto& t : SRAudioFileType::encodableFileTypes()) {
        const auto extensions = t->extensions();
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        const auto formats = t->encodableFormats();
        // Skipping a type without formats keeps front() below valid and lets a later type with the
        // same extension match.
        if (formats.empty()) continue;
        format = formats.front();
        // The float flag is looked at only for linear PCM; a format with another ID passes on its
        // 16 bits alone. The first match wins.
        for (const auto& f : formats)
            if (f->bitsPerChannel() == 16 &&
                (f->formatID() != kAudioFormatLinearPCM || !(f->flags() & kAudioFormatFlagIsFloat))) {
                format = f;
                break;
            }
        type = t;
        format->setSamplingRate(kRate);
        format->setChannelsPerFrame(channels);
        // Frame and packet sizes follow from the channel count just set: 16-bit stereo gives 16 /
        // 8 * 2 = 4 bytes. Below 8 bits the division would give 0, and formats other than PCM have
        // no fixed size per frame, so both keep what they had.
        if (format->formatID() == kAudioFormatLinearPCM && format->bitsPerChannel() >= 8) {
            const UInt32 bytes = format->bitsPerChannel() / 8 * channels;
            format->setBytesPerFrame(bytes);
            format->setBytesPerPacket(bytes);
            format->setFramesPerPacket(1);
        }
        return true;
    }
    return false;
}

// Interleaved 32-bit floats: a stereo frame is 4 * 2 = 8 bytes. The single buffer main fills in
// for each render relies on this layout.
AudioStreamBasicDescription clientFormat(UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = kRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * channels;
    f.mFramesPerPacket = 1;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::string deviceName, path;
    bool chooseDevice = false;
    double seconds = 0; // 0: until Ctrl-C
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes both spellings: "--seconds=5" returns the text after the "=", "--seconds 5" moves
        // the loop's own i on so that the value is not parsed again as an argument. Null when
        // nothing follows.
        auto value = [&](const char* option) -> const char* {
            const std::string prefix = std::string(option) + "=";
            if (arg.rfind(prefix, 0) == 0) return argv[i] + prefix.size();
            if (++i == argc) return nullptr;
            return argv[i];
        };
        if (arg == "--list-devices") {
            return listDevices();
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
            const char* v = value("--device");
            if (!v) {
                std::fprintf(stderr, "sonarith-rec: --device needs a device's name or ID\n%s", kUsage);
                return 64;
            }
            deviceName = v;
            chooseDevice = true;
        } else if (arg == "--seconds" || arg.rfind("--seconds=", 0) == 0) {
            const char* v = value("--seconds");
            char* end = nullptr;
            seconds = v ? std::strtod(v, &end) : 0;
            // The null test comes first because end is only set when strtod ran. The rest refuses
            // text without a number, trailing characters as in "5s", zero, negatives, NaN and
            // infinity.
            if (!v || end == v || *end || !(seconds > 0) || !std::isfinite(seconds)) {
                std::fprintf(stderr, "sonarith-rec: --seconds needs a number of seconds above 0\n%s", kUsage);
                return 64;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "sonarith-rec: unknown option %s\n%s", arg.c_str(), kUsage);
            return 64;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "sonarith-rec: one file only\n%s", kUsage);
            return 64;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 64;
    }

    // Kept for the whole of main, since device points into it.
    const std::vector<SROutputDevice> devices = SRInputUnit::inputDevices();
    const SROutputDevice* device = nullptr;
    if (chooseDevice) {
        device = findDevice(devices, deviceName);
        if (!device) {
            std::fprintf(
                stderr,
                "sonarith-rec: there is no input device \"%s\" (sonarith-rec --list-devices shows them)\n",
                deviceName.c_str());
            return 2;
        }
    } else {
        // Without --device this entry only decides the channel count; the unit's own choice of
        // device is left alone. With no default marked, device stays null and two channels are
        // used.
        for (const SROutputDevice& d : devices)
            if (d.isDefault) device = &d;
    }
    const UInt32 channels = device && device->channels == 1 ? 1 : 2;

    std::shared_ptr<SRAudioFileType> type;
    std::shared_ptr<SRAudioFormat> format;
    if (!fileFormatFor(path, channels, type, format)) {
        std::fprintf(stderr, "sonarith-rec: %s: no file type that can be written has this extension\n",
                     path.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto unit = SRInputUnit::inputUnit();
    if (!unit) {
        std::fprintf(stderr, "sonarith-rec: the input unit is not there\n");
        return 2;
    }
    const AudioStreamBasicDescription client = clientFormat(channels);
    std::unique_ptr<SRAudioFile> file;
    try {
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->setValue(&client);
        if (chooseDevice) {
            UInt32 id = device->deviceID;
            unit->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->setValue(&id);
        }
        file = std::make_unique<SRAudioFile>(path, *type, *format, nullptr, true);
        file->setClientFormat(SRAudioFormat(client));
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "sonarith-rec: %s: cannot write this file (%s: %s)\n", path.c_str(),
                     e.name().c_str(), e.reason().c_str());
        return 1;
    }
    unit->initialize();
    try {
        unit->start();
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "sonarith-rec: no input device can record (%s: %s)\n", e.name().c_str(),
                     e.reason().c_str());
        file->dispose();
        return 2;
    }
    const bool tty = isatty(STDERR_FILENO);
    // Counting in frames makes the end exact: 2.5 s becomes 110250 frames. Without --seconds the
    // limit is one the count never reaches in practice.
    const uint64_t wanted = seconds > 0 ? uint64_t(std::llround(seconds * kRate)) : UINT64_MAX;
    uint64_t recorded = 0;
    // Room for one second, 88200 floats in stereo; the cap on n below keeps each render within it.
    std::vector<float> samples(std::size_t(kRate) * channels);
    int status = 0;
    try {
        auto lastShown = std::chrono::steady_clock::now();
        while (recorded < wanted) {
            if (gInterrupted) {
                status = 130;
                break;
            }
            const UInt32 ready = unit->framesAvailable();
            // Whether the unit still runs is asked only once no frames are ready, so those
            // captured before a device went away are written first.
            if (ready == 0) {
                if (!unit->running()) {
                    status = 2;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // The smallest of what is ready, what is still wanted and what the buffer holds: with
            // 88200 of 110250 frames recorded and 30000 ready, n is 22050.
            const UInt32 n = UInt32(std::min<uint64_t>({ready, wanted - recorded, uint64_t(kRate)}));
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {channels, UInt32(n * channels * sizeof(float)), samples.data()};
            AudioTimeStamp stamp{};
            AudioUnitRenderActionFlags flags = 0;
            unit->renderOnOutputBus(0, &stamp, n, &list, &flags);
            file->write(&list, n);
            // Counted after the write, so a block whose write throws is not included.
            recorded += n;
            if (tty && std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(200)) {
                std::fprintf(stderr, "\r  %.1f s", double(recorded) / kRate);
                lastShown = std::chrono::steady_clock::now();
            }
        }
        // Reached when the length is complete, after Ctrl-C and after a lost device alike, so in
        // each case the file is disposed of before the status is returned.
        unit->stop();
        unit->uninitialize();
        file->dispose();
    } catch (const SonarithException& e) {
        if (tty) std::fputc('\n', stderr);
        std::fprintf(stderr, "sonarith-rec: %s: writing failed (%s: %s)\n", path.c_str(), e.name().c_str(),
                     e.reason().c_str());
        return 1;
    }
    // The progress line ends without a newline; this keeps the closing message from overwriting
    // it.
    if (tty) std::fputc('\n', stderr);
    if (status == 2)
        std::fprintf(stderr, "sonarith-rec: the input device went away; %s keeps the %.1f s recorded\n",
                     path.c_str(), double(recorded) / kRate);
    else
        std::fprintf(stderr, "%s: %.1f s recorded\n", path.c_str(), double(recorded) / kRate);
    return status;
}
