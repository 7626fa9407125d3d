// Writing a long mono sound through SRAudioFile: 64-bit float samples handed over in one call
// and converted to 16-bit WAV and to FLAC, as the export does. The samples come from the raw
// file named by PT_AUDIOFILE_RAW (native 64-bit floats, 44100 Hz), or a 600 s sweep.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFile.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

const std::vector<double>& samples() {
    static const std::vector<double> s = [] {
        std::vector<double> v;
        if (const char* raw = std::getenv("PT_AUDIOFILE_RAW")) {
            std::ifstream in(raw, std::ios::binary | std::ios::ate);
            v.resize(size_t(in.tellg()) / sizeof(double));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(double)));
        } else {
            v.resize(600 * 44100);
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = 0.5 * std::sin(2 * M_PI * (100 + 0.5 * double(i) / 44100) * double(i) / 44100);
        }
        return v;
    }();
    return s;
}

std::string outputFolder() {
    const char* dir = std::getenv("PT_AUDIOFILE_OUT");
    return dir ? dir : std::filesystem::temp_directory_path().string();
}

void writeFile(benchmark::State& state, AudioFileTypeID typeID, UInt32 bits, const char* ext) {
    const auto& s = samples();
    SRAudioFileType type(typeID);
    std::shared_ptr<SRAudioFormat> format;
    for (const auto& f : type.encodableFormats())
        if (f->bitsPerChannel() == bits && !format) format = f;
    std::string path = outputFolder() + "/sonarith-bench-" + std::to_string(getpid()) + "." + ext;
    AudioStreamBasicDescription client{44100, kAudioFormatLinearPCM,
                                       kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
                                       8, 1, 8, 1, 64, 0};
    double megabytes = 0;
    for (auto _ : state) {
        SRAudioFile file(path, type, *format, nullptr, true);
        file.setClientFormat(SRAudioFormat(client));
        std::vector<unsigned char> storage(AudioBufferListSize(1));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = 1;
        list->mBuffers[0] = {1, UInt32(s.size() * 8), const_cast<double*>(s.data())};
        file.write(list, UInt32(s.size()));
        file.dispose();
        // A new file each time, as an export usually is (replacing one also waits for the disk).
        state.PauseTiming();
        megabytes = double(std::filesystem::file_size(path)) / 1e6;
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.counters["seconds_of_sound"] = double(s.size()) / 44100;
    state.counters["file_MB"] = megabytes;
}

void BM_SRAudioFile_Wav16(benchmark::State& state) { writeFile(state, kAudioFileWAVEType, 16, "wav"); }
void BM_SRAudioFile_Flac16(benchmark::State& state) { writeFile(state, kAudioFileFLACType, 16, "flac"); }

} // namespace

BENCHMARK(BM_SRAudioFile_Wav16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SRAudioFile_Flac16)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
