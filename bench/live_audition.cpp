// Play on Change, from the change to the ear: a document window (offscreen) with Play on Change on
// plays into a PulseAudio null sink (PULSE_SERVER, sink "pt_null", as tests/support/pulse-server.sh
// starts it); each run changes the pitch (an undoable edit of the document, as the pitch field makes
// it) and waits for the first non-silent frame at the sink's monitor. Before each run the last sound
// is stopped and the sink has gone quiet, so the first sound heard is the new one.
//
// For each length (the default 4 s and 60 s) it prints the median and 95th percentile of: change
// to sink (the figure that counts), change to first chunk rendered, whole render, change to the
// output started (the part the window waits for: opening the device), to the device's first callback, and the device's own latency (the sample handed to the device until it
// reaches the sink).
//
// Then Keys: a key press (Z, sent to the wave canvas as the keyboard sends it) to the note's first
// frame at the sink, the same number of runs, each after the last note was released and the sink
// has gone quiet.
//
//   live_audition_bench [RUNS]     (50 by default)
#include <pulse/simple.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "blocks/PTCurveBlock.h"
#include "containers/PTWaveCanvas.h"
#include <QKeyEvent>

#include "document/PTDocument.h"
#include "document/PTKeys.h"
#include "document/PTLiveAudition.h"
#include "platform/DocumentController.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChunk = 32;

// Records the null sink's monitor; once armed, notes when the first non-silent frame was mixed.
struct Monitor {
    pa_simple* record = nullptr;
    pa_simple* silence = nullptr;
    std::atomic<bool> stop{false}, flowing{false}, armed{false};
    std::atomic<Clock::rep> firstSound{0};
    std::atomic<Clock::rep> lastSound{0};
    std::thread reader, player;

    bool open() {
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 2};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kChunk * 8};
        int error = 0;
        record = pa_simple_new(nullptr, "live-audition-bench", PA_STREAM_RECORD, "pt_null.monitor", "monitor",
                               &format, nullptr, &attr, &error);
        // An idle null sink renders nothing: keep it running with silence.
        pa_buffer_attr play{uint32_t(-1), 1024 * 8, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
        silence = pa_simple_new(nullptr, "live-audition-bench", PA_STREAM_PLAYBACK, "pt_null", "silence", &format,
                                nullptr, &play, &error);
        if (!record || !silence) return false;
        player = std::thread([this] {
            std::vector<float> zeros(kChunk * 2, 0.0f);
            int e = 0;
            while (!stop && pa_simple_write(silence, zeros.data(), zeros.size() * 4, &e) >= 0) {}
        });
        reader = std::thread([this] {
            std::vector<float> chunk(kChunk * 2);
            int e = 0;
            while (!stop && pa_simple_read(record, chunk.data(), chunk.size() * 4, &e) >= 0) {
                const auto now = Clock::now();
                flowing = true;
                for (std::size_t i = 0; i < chunk.size(); ++i) {
                    if (std::fabs(chunk[i]) > 1e-3f) {
                        lastSound = now.time_since_epoch().count();
                        if (armed && firstSound == 0) {
                            const auto after = (chunk.size() - i) / 2;
                            firstSound = (now - std::chrono::microseconds(after * 1000000 / kRate))
                                             .time_since_epoch()
                                             .count();
                        }
                        break;
                    }
                }
            }
        });
        for (int i = 0; i < 400 && !flowing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return flowing;
    }
    ~Monitor() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (player.joinable()) player.join();
        if (record) pa_simple_free(record);
        if (silence) pa_simple_free(silence);
    }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> sink, firstChunk, rendered, outputStarted, firstCallback, device;
};

void printLine(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    const double p95 = v[std::min(v.size() - 1, std::size_t(std::ceil(0.95 * double(v.size()))) - 1)];
    std::printf("  %-34s median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n", what, median, p95, v.back());
}

void pump(Clock::duration d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    PTLiveAudition::setSettingsFile(settings.filePath("settings.ini"));
    DocumentController controller([] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone");
    auto* doc = static_cast<PTDocument*>(controller.newDocument());
    PTLiveAudition* audition = doc->liveAudition();
    doc->amplitudeCanvas()->addBlock(std::make_shared<PTLineBlock>(1.0, 1.0));
    pump(std::chrono::milliseconds(50));

    Monitor monitor;
    if (!monitor.open()) {
        std::fprintf(stderr, "cannot record the null sink (is PULSE_SERVER set?)\n");
        return 1;
    }
    for (double seconds : {4.0, 60.0}) {
        doc->setDuration(seconds);
        pump(std::chrono::milliseconds(50));
        Figures f;
        for (int run = 0; run < runs; ++run) {
            audition->stop();
            // Quiet at the sink for a while before the change.
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            do {
                pump(std::chrono::milliseconds(20));
            } while (Clock::now() < deadline &&
                     Clock::now() - Clock::time_point(Clock::duration(monitor.lastSound.load())) <
                         std::chrono::milliseconds(150));
            monitor.firstSound = 0;
            monitor.armed = true;
            const auto change = Clock::now();
            doc->setFrequency(doc->frequency() == 2.5 ? 2.75 : 2.5);
            const auto limit = change + std::chrono::seconds(3);
            while (monitor.firstSound == 0 && Clock::now() < limit) pump(std::chrono::microseconds(500));
            monitor.armed = false;
            if (monitor.firstSound == 0) {
                std::fprintf(stderr, "%g s, run %d: no sound reached the sink\n", seconds, run + 1);
                return 1;
            }
            pump(std::chrono::milliseconds(seconds > 10 ? 300 : 50)); // the render to its end
            const auto heard = Clock::time_point(Clock::duration(monitor.firstSound.load()));
            const PTPreviewPlayer::Timing t = audition->player()->timing();
            f.sink.push_back(ms(heard - change));
            if (t.firstChunk != Clock::time_point()) f.firstChunk.push_back(ms(t.firstChunk - change));
            if (t.rendered != Clock::time_point()) f.rendered.push_back(ms(t.rendered - change));
            if (t.outputStarted != Clock::time_point()) f.outputStarted.push_back(ms(t.outputStarted - change));
            if (t.firstCallback != Clock::time_point()) f.firstCallback.push_back(ms(t.firstCallback - change));
            if (t.firstSound != Clock::time_point()) f.device.push_back(ms(heard - t.firstSound));
        }
        audition->stop();
        std::printf("Play on Change, %g s sound, %d changes:\n", seconds, runs);
        std::printf("  change -> sink, each run (ms):");
        for (double v : f.sink) std::printf(" %.0f", v);
        std::printf("\n");
        printLine("change -> first sound at the sink", f.sink);
        printLine("change -> first chunk rendered", f.firstChunk);
        printLine("change -> whole sound rendered", f.rendered);
        printLine("change -> output started (window)", f.outputStarted);
        printLine("change -> device's first callback", f.firstCallback);
        printLine("device latency (callback -> sink)", f.device);
    }

    audition->setPlaysOnChange(false);
    PTKeys* keys = doc->keys();
    keys->setOn(true);
    doc->setDuration(4.0);
    for (int i = 0; i < 2000 && !keys->hasSound(); ++i) pump(std::chrono::milliseconds(5));
    if (!keys->hasSound()) {
        std::fprintf(stderr, "Keys made no sound\n");
        return 1;
    }
    std::vector<double> keyToSink;
    QWidget* canvas = doc->waveFormCanvas();
    for (int run = 0; run < runs; ++run) {
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        do {
            pump(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline && Clock::now() - Clock::time_point(Clock::duration(monitor.lastSound.load())) <
                                                std::chrono::milliseconds(150));
        monitor.firstSound = 0;
        monitor.armed = true;
        const auto press = Clock::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
        QApplication::sendEvent(canvas, &down);
        const auto limit = press + std::chrono::seconds(3);
        while (monitor.firstSound == 0 && Clock::now() < limit) pump(std::chrono::microseconds(500));
        monitor.armed = false;
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier);
        QApplication::sendEvent(canvas, &up);
        if (monitor.firstSound == 0) {
            std::fprintf(stderr, "Keys, run %d: no sound reached the sink\n", run + 1);
            return 1;
        }
        keyToSink.push_back(ms(Clock::time_point(Clock::duration(monitor.firstSound.load())) - press));
    }
    keys->setOn(false);
    std::printf("Keys, %d key presses:\n", runs);
    std::printf("  key -> sink, each run (ms):");
    for (double v : keyToSink) std::printf(" %.0f", v);
    std::printf("\n");
    printLine("key press -> first sound at the sink", keyToSink);
    return 0;
}
