// A small window with a palette toolbox along the top (one line block, handed out as copies) and
// below it a wave canvas of two sine blocks, for checking a real mouse drag on a display
// (scripts/test.d/drag-xvfb.sh). It prints where to press and where to drop, in screen pixels:
//   press X Y
//   drop X Y
// then waits for the drop. After it, it saves the window as OUTPUT.png, prints the canvas's blocks
// ("result: ...") and exits 0 when a copy of the line block stands at the pointer (between the two
// sine blocks) and the toolbox still holds its own block; 1 otherwise, or after 30 seconds.
// Usage: pt_drag_check OUTPUT.png
#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "blocks/PTCurveBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "platform/Document.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pt_drag_check OUTPUT.png\n");
        return 2;
    }
    QString output = QString::fromLocal8Bit(argv[1]);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Drag check"));
    window.resize(520, 220);
    Document document;
    document.setWindow(&window);

    auto* toolbox = new PTToolbox(Rect(0, 0, 520, 90));
    toolbox->setParent(&window);
    toolbox->setDuplicateBlockWhenDragged(true);
    toolbox->setBlockColor(QColor::fromRgbF(0.55f, 0.75f, 0.95f));
    auto line = std::make_shared<PTLineBlock>(0.0, 1.0);
    toolbox->addBlock(line);

    auto* canvas = new PTWaveCanvas(Rect(0, 0, 520, 120));
    canvas->setParent(&window);
    canvas->move(0, 98); // a plain parent places a view; the view keeps its size
    canvas->setBlockColor(QColor::fromRgbF(0.95f, 0.7f, 0.5f));
    document.undoManager()->disableUndoRegistration();
    auto first = std::make_shared<PTSineBlock>(0.0, 1.0), second = std::make_shared<PTSineBlock>(1.0, 0.0);
    first->setWidth(100), second->setWidth(100);
    canvas->addBlock(first), canvas->addBlock(second);
    document.undoManager()->enableUndoRegistration();

    window.show();
    int status = 1;
    // Tell where to press once the window is on screen (a busy machine may map it late).
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        poll.stop();
        QTimer::singleShot(200, &window, [&] {
            QPoint press = line->mapToGlobal(line->rect().center());
            // The right quarter of the first sine block: the copy goes in between the two.
            QPoint drop =
                first->mapToGlobal(QPoint(first->QWidget::width() * 3 / 4, first->QWidget::height() / 2));
            std::printf("press %d %d\ndrop %d %d\n", press.x(), press.y(), drop.x(), drop.y());
            std::fflush(stdout);
        });
    });
    poll.start();
    QObject::connect(canvas, &PTBlockContainer::blockCountDidChange, &window, [&] {
        // Let the placeholder go and the layout settle, then look.
        QTimer::singleShot(500, &window, [&] {
            PTBlockArray blocks = canvas->blocks();
            QString kinds;
            for (const auto& b : blocks)
                kinds += QString::fromLatin1(b->metaObject()->className()) + QLatin1Char(' ');
            bool copied = blocks.size() == 3 && qobject_cast<PTLineBlock*>(blocks[1].get()) &&
                          blocks[1] != line && toolbox->blocks().size() == 1 &&
                          toolbox->blocks()[0] == line && !line->isHidden();
            std::printf("result: %s| undo: %s | toolbox blocks: %zu\n", qPrintable(kinds),
                        qPrintable(document.undoManager()->undoMenuItemTitle()), toolbox->blocks().size());
            window.grab().save(output);
            status = copied ? 0 : 1;
            app.quit();
        });
    });
    QTimer::singleShot(30000, &app, [&] {
        std::printf("result: no drop within 30 seconds\n");
        window.grab().save(output);
        app.quit();
    });
    app.exec();
    return status;
}
