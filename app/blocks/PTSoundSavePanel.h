#pragma once
// The sound block's export dialog: a save dialog titled "PTSoundSavePanelTitle", with one
// file-type entry per encodable type in the library's order (titled by nameAndExtensions); the
// chosen entry's first extension is required. For a saved project it starts beside the project,
// proposing the project's name; for an unsaved one, "PTUntitledAudioFileName" in the home folder.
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
