#pragma once
// The sound block's export dialog: a save dialog titled "PTSoundSavePanelTitle", proposing
// "PTUntitledAudioFileName" in the home folder, with one file-type entry per encodable type in the
// library's order (titled by nameAndExtensions); the chosen entry's first extension is required.
// On confirmation the clip is written through PTSoundExport; a failure is shown with its reason
// and never reaches the event loop.
//
// Threads: main thread only.

#include <QString>
#include <functional>
#include <memory>

class PTAudioClip;
class QFileDialog;
class QWidget;

class PTSoundSavePanel {
public:
    // Runs the panel modally and answers whether the user confirmed. Tests replace it to act as
    // the user; an empty runner restores the modal dialog.
    using Runner = std::function<bool(QFileDialog& panel)>;
    static void setRunner(Runner runner);

    // Shows the panel for the clip and writes the file. Answers the path written; empty when the
    // user cancelled (nothing is written) or the export failed (the reason is shown).
    static QString saveAudioFile(QWidget* parent, const std::shared_ptr<PTAudioClip>& clip);

    // The path with the required extension: kept when it ends in it (any letter case), else the
    // extension is appended.
    static QString pathWithRequiredExtension(const QString& path, const QString& extension);
};
