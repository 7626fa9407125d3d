#pragma once
// The sound block's export dialog: a save dialog titled "PTSoundSavePanelTitle", with one
// file-type entry per encodable type in the library's order (titled by nameAndExtensions). It
// starts on the type written last (remembered with the options; the first entry the first time).
// A name typed with the extension of an offered type chooses that type (the entry follows as the
// name is typed) and is kept as typed; a name without an extension gets the chosen entry's first
// one; a name whose extension no offered type uses asks whether to add the entry's extension or
// keep the name as it is. For a saved project it starts beside the project, proposing the
// project's name; for an unsaved one, "PTUntitledAudioFileName" in the folder of the last export
// (remembered; the home folder the first time).
// Under the file-type menu an options area (object name "exportOptions") offers the export
// options (PTExportOptions): rate, channels, depth, dither, level, fades, the quality of lossy
// types, FLAC's level and tags (the title is the project's name), each limited to what the chosen
// type takes, remembered between runs (but the title). The question whether to replace an existing
// file is asked about the path as written, extension included; declining returns to the panel.
// On confirmation the clip is written through PTSoundExport; a failure is shown with its reason
// and never reaches the event loop.
//
// Threads: main thread only.

#include <QString>
#include <cstdint>

#include "export/PTExportOptions.h"
#include "export/PTExportProcessing.h"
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
    // Asks whether to replace the file at the path; tests replace it (empty restores the question).
    using ReplaceQuestion = std::function<bool(QWidget* parent, const QString& path)>;
    static void setReplaceQuestion(ReplaceQuestion question);
    // What to do with a typed extension that no offered type uses: add the type's own extension,
    // keep the name as typed, or return to the panel. A question box unless tests replace it
    // (empty restores the box).
    enum class UnknownExtensionAnswer { AddExtension, KeepName, ChooseAgain };
    using UnknownExtensionQuestion = std::function<UnknownExtensionAnswer(
        QWidget* parent, const QString& path, const QString& typeName, const QString& extension)>;
    static void setUnknownExtensionQuestion(UnknownExtensionQuestion question);
    // Where the options are remembered: the program's settings, or for tests an INI file (empty
    // restores the program's settings).
    static void setSettingsFile(const QString& path);
    // Tells that a sound could not be levelled as asked (levelMessage); a warning box unless tests
    // replace it (empty restores the box).
    using LevelReporter = std::function<void(const QString& message)>;
    static void setLevelReporter(LevelReporter reporter);

    // Makes the sound again at another rate in a number of samples (see PTExportProcessing).
    using Renderer = std::function<std::shared_ptr<PTAudioClip>(double samplingRate, uint32_t sampleCount)>;

    // Shows the panel for the clip and writes the file. projectPath is the saved project's file
    // (empty for an unsaved one). Answers the path written; empty when the user cancelled (nothing
    // is written) or the export failed (the reason is shown).
    static QString saveAudioFile(QWidget* parent, const std::shared_ptr<PTAudioClip>& clip,
                                 const QString& projectPath = {}, const Renderer& renderer = {});

    // The path with the required extension: kept when it ends in it (any letter case), else the
    // extension is appended.
    static QString pathWithRequiredExtension(const QString& path, const QString& extension);
    // Whether a file name's suffix reads as an extension (one to five letters and digits, a letter
    // among them: "wav", "mp3", "xyz"), rather than part of the name ("Take 1.5").
    static bool looksLikeExtension(const QString& suffix);

    // The type of the last export (its first extension; empty when none is remembered) and the
    // folder it went to (empty when none is remembered or it is gone), kept with the options.
    static QString rememberedFileType();
    static void rememberFileType(const QString& extension);
    static QString lastExportFolder();
    static void rememberExportFolder(const QString& folder);
    // Where an export starts: beside a saved project, else in the last export's folder, else home.
    static QString startFolder(const QString& projectPath);

    // The panel's options area (object name "exportOptions"), starting from the remembered
    // options, for other dialogs that write sounds; its type decides what it offers.
    static QWidget* exportOptionsArea(QWidget* parent);
    static void setExportOptionsAreaType(QWidget* area, const sonarith::SRAudioFileType& type);
    static PTExportOptions exportOptionsOfArea(const QWidget* area);
    static void rememberExportOptions(const PTExportOptions& options);
    // Tells the loop's join in the status bar of the parent's window.
    static void reportLoopJoin(QWidget* parent, const QString& path, const PTExportProcessing::LoopJoin& join);
    static QString loopJoinMessage(const QString& path, const PTExportProcessing::LoopJoin& join);
    // What the user must hear about the level: a loudness target that the sound was too quiet to
    // be measured for (empty when there is nothing to tell).
    static QString levelMessage(const QString& path, const PTExportOptions& options,
                                const PTExportProcessing::Result& result);
};
