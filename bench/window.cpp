// The document window's speed with 300 blocks: the three canvases, the user's toolbox and loop and
// fade blocks nested two deep. Prints, one figure a line:
//   frame: time per frame while a dragged block moves over a canvas and the placeholder and the
//          blocks beside it slide (the destination's answer to the move, the animator's step and
//          the repaint of what changed), median and 95th percentile over the frames; and the same
//          with a full repaint of the window each frame, the worst case;
//   layout: one layout pass over every container of the window (nested ones included), median;
//   startup: from the process's start to the end of the window's first paint.
// Usage:
//   window_bench save FILE.pebbletone   writes the 300-block project and exits
//   window_bench frames FILE.pebbletone opens it, measures frames and layout, prints them
//   window_bench startup [FILE]         opens FILE (or a new window), prints the start-up time
// Run through `bash scripts/bench.sh window`, which gives it a display.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "animation/PTAnimator.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "platform/Application.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since this process started, from the kernel's record of its start.
double secondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime, in clock ticks since boot) comes after the command name's closing ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return uptime - started;
}

std::shared_ptr<PTBlock> curve(int i, int position) {
    std::shared_ptr<PTBlock> b;
    switch (i % 3) {
    case 0: b = std::make_shared<PTSineBlock>(0.2 + 0.1 * (i % 5), 0.9 - 0.1 * (i % 4)); break;
    case 1: b = std::make_shared<PTLineBlock>(0.1 * (i % 7), 0.5); break;
    default: b = std::make_shared<PTRandomBlock>(); break;
    }
    b->setWidth(float(40 + 7 * (i % 6)));
    b->setPosition(position);
    return b;
}

// A loop holding a fade holding three blocks, and one more block beside the fade: six blocks.
std::shared_ptr<PTBlock> nested(int& i, int position) {
    auto loop = std::make_shared<PTLoopBlock>();
    auto fade = std::make_shared<PTFadeBlock>();
    loop->setPosition(position);
    fade->setPosition(position);
    PTBlockArray inner;
    for (int k = 0; k < 3; ++k) inner.push_back(curve(i++, position));
    fade->setBlocks(inner);
    loop->setBlocks(PTBlockArray{fade, curve(i++, position)});
    return loop;
}

int countBlocks(const PTBlockArray& blocks) {
    int n = 0;
    for (const auto& b : blocks) {
        ++n;
        if (auto* c = dynamic_cast<PTContainerBlock*>(b.get())) n += countBlocks(c->blocks());
    }
    return n;
}

// 300 blocks: 88 on the wave canvas, 64 on loudness, 88 on pitch, 60 in the user's toolbox; a
// third of each canvas's blocks sit in nested loop and fade blocks.
void fill(PTDocument& doc) {
    UndoManager* undo = doc.undoManager();
    undo->disableUndoRegistration();
    int i = 0;
    auto canvas = [&](PTWaveCanvas* c, int groups, int plain, bool twoHalves) {
        PTBlockArray blocks;
        for (int g = 0; g < groups; ++g) {
            const int position = twoHalves && g % 2 ? PTBlockPositionLower : PTBlockPositionUpper;
            blocks.push_back(nested(i, position));
            for (int k = 0; k < plain / groups; ++k) blocks.push_back(curve(i++, position));
        }
        c->setBlocks(blocks);
    };
    canvas(doc.waveFormCanvas(), 5, 58, true);    // 5 × 6 + 58 = 88
    canvas(doc.amplitudeCanvas(), 4, 40, false);  // 4 × 6 + 40 = 64
    canvas(doc.frequencyCanvas(), 5, 58, true);   // 88
    PTBlockArray own;
    for (int k = 0; k < 60; ++k) own.push_back(curve(i++, PTBlockPositionUpper));
    doc.toolboxToolbox()->setBlocks(own);
    undo->enableUndoRegistration();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[k];
}

void layoutAll(PTBlockContainer* c) {
    c->layoutBlocks();
    for (const auto& b : c->blocks())
        if (auto* inner = dynamic_cast<PTContainerBlock*>(b.get())) layoutAll(inner->canvas());
}

int frames(PTDocument& doc) {
    DocumentWindow* window = doc.documentWindow();
    window->show();
    QElapsedTimer wait;
    wait.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();

    const int total = countBlocks(doc.waveFormCanvas()->blocks()) + countBlocks(doc.amplitudeCanvas()->blocks()) +
                      countBlocks(doc.frequencyCanvas()->blocks()) + countBlocks(doc.toolboxToolbox()->blocks()) +
                      countBlocks(doc.sineToolbox()->blocks()) + countBlocks(doc.lineToolbox()->blocks()) +
                      countBlocks(doc.otherToolbox()->blocks());
    std::printf("blocks: %d in the window\n", total);

    // A line block from the line toolbox, copied: the placeholder opens wherever the pointer goes
    // and the blocks on either side slide.
    PTWaveCanvas* canvas = doc.waveFormCanvas();
    const std::shared_ptr<PTBlock> source = doc.lineToolbox()->blocks().front();
    const Rect visible = canvas->documentVisibleRect();
    std::vector<double> frameMs;
    canvas->draggingEntered(DraggingInfo::at(source.get(), canvas, Point{visible.minX() + 5, 40}, DragOperationCopy));
    const int steps = 600; // ten seconds at 60 frames a second
    auto next = Clock::now();
    for (int s = 0; s < steps; ++s) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        // Back and forth across the visible part, 4 points a frame, in the upper half.
        const float span = visible.width() - 20;
        float x = float(s * 4 % int(2 * span));
        if (x > span) x = 2 * span - x;
        const Point p{visible.minX() + 10 + x, 70};
        const auto start = Clock::now();
        canvas->draggingUpdated(DraggingInfo::at(source.get(), canvas, p, DragOperationCopy));
        QCoreApplication::processEvents(); // the animator's tick when due, and posted work
        QCoreApplication::sendPostedEvents(); // the repaint of what changed, as the event loop does it
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    canvas->draggingExited(DraggingInfo::at(source.get(), canvas, Point{visible.minX() + 5, 40}, DragOperationCopy));
    std::printf("frame: median %.2f ms, p95 %.2f ms, max %.2f ms over %d frames (goal: p95 <= 4 ms)\n",
                percentile(frameMs, 0.5), percentile(frameMs, 0.95), percentile(frameMs, 1.0), steps);
    // The worst case: the whole window painted every frame.
    std::vector<double> fullMs;
    for (int s = 0; s < 120; ++s) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        window->repaint();
        fullMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("full repaint of the window: median %.2f ms, p95 %.2f ms (goal: p95 <= 8 ms)\n", percentile(fullMs, 0.5),
                percentile(fullMs, 0.95));

    PTBlockContainer* const containers[] = {doc.waveFormCanvas(), doc.amplitudeCanvas(), doc.frequencyCanvas(),
                                            doc.sineToolbox(),    doc.lineToolbox(),      doc.otherToolbox(),
                                            doc.toolboxToolbox(), doc.resultContainer()};
    std::vector<double> layoutMs;
    for (int r = 0; r < 50; ++r) {
        const auto start = Clock::now();
        for (PTBlockContainer* c : containers) layoutAll(c);
        layoutMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("layout: one pass over every container, median %.3f ms, p95 %.3f ms\n", percentile(layoutMs, 0.5),
                percentile(layoutMs, 0.95));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    Application app(argc, argv);
    DocumentController controller([] { return std::make_unique<PTDocument>(); }, QStringLiteral("Pebbletone Project"),
                                  QStringLiteral("pebbletone"));
    controller.setSavePrompt([](WindowDocument*) { return DocumentController::SaveChoice::DontSave; });
    controller.setSettingsFile(QDir::temp().filePath(QStringLiteral("window_bench_recent.ini")));

    if (mode == "startup") {
        WindowDocument* doc = file.isEmpty() ? controller.newDocument() : controller.openDocument(file, nullptr);
        if (!doc || !doc->window()) return 1;
        // The first paint of the window's contents ends the start-up.
        struct FirstPaint : QObject {
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint && !done) {
                    done = true;
                    QTimer::singleShot(0, [] {
                        std::printf("startup: %.1f ms to the first painted window\n", secondsSinceProcessStart() * 1000);
                        QCoreApplication::quit();
                    });
                }
                return false;
            }
            bool done = false;
        } watch;
        doc->window()->installEventFilter(&watch);
        doc->window()->show();
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        const int status = app.exec();
        controller.closeAllDocuments();
        return status;
    }
    if (mode == "save" && !file.isEmpty()) {
        auto* doc = static_cast<PTDocument*>(controller.newDocument());
        fill(*doc);
        QString error;
        const QByteArray data = doc->dataOfType(QStringLiteral("Pebbletone Project"), &error);
        QFile out(file);
        if (data.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) return 1;
        controller.closeAllDocuments();
        return 0;
    }
    if (mode == "frames" && !file.isEmpty()) {
        auto* doc = static_cast<PTDocument*>(controller.openDocument(file, nullptr));
        if (!doc) return 1;
        const int status = frames(*doc);
        controller.closeAllDocuments();
        return status;
    }
    std::fprintf(stderr, "usage: window_bench save|frames FILE, or window_bench startup [FILE]\n");
    return 2;
}
