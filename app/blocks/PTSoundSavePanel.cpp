/*
 * Lets the user pick a name, a type and export options for a clip, and writes the file.
 * saveAudioFile() drives it: it builds a dialog from the types that can be encoded, adds an
 * ExportOptionsArea that is refilled whenever the type changes, and repeats until a path is
 * settled or the user gives up. The settings carry the options, the type and the folder from one
 * export to the next. Functions set beforehand can take the place of the dialog and its questions;
 * they and the settings path are static, so they hold for every later export.
 */
#include "blocks/PTSoundSavePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>
#include <QSpinBox>
#include <algorithm>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTExportOptions.h"
#include "export/PTSoundExport.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "synthesis/PTAudioClip.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Empty until setRunner() fills it; then saveAudioFile() calls it with the prepared dialog instead
// of exec(), and its answer counts as accepted or cancelled. Like the functions below, it keeps
// its value in a local static that is made on first use.
PTSoundSavePanel::Runner& runner() {
    static PTSoundSavePanel::Runner r;
    return r;
}

// While empty, a message box asks whether to replace an existing file.
PTSoundSavePanel::ReplaceQuestion& replaceQuestion() {
    static PTSoundSavePanel::ReplaceQuestion q;
    return q;
}

// While empty, askAboutExtension() does the asking.
PTSoundSavePanel::UnknownExtensionQuestion& unknownExtensionQuestion() {
    static PTSoundSavePanel::UnknownExtensionQuestion q;
    return q;
}

// While empty, the message about a sound too quiet to measure appears as a warning box.
PTSoundSavePanel::LevelReporter& levelReporter() {
    static PTSoundSavePanel::LevelReporter r;
    return r;
}

QString& settingsFile() {
    static QString path;
    return path;
}

// Each call opens a new object. QSettings objects for the same place in one process see each
// other's changes at once, so one may write while another is open.
std::unique_ptr<QSettings> openSettings() {
    if (settingsFile().isEmpty()) return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
}

// The options area under the file-type menu. Every control offers only values the chosen type
// takes, so what it answers can always be written.
class ExportOptionsArea : public QWidget {
public:
    // Fills the controls from the start options, except the rate and depth menus: these stay empty
    // until setFileType() is called, which has to happen before options() gives a usable rate.
    explicit ExportOptionsArea(const PTExportOptions& start, QWidget* parent)
        : QWidget(parent), _wanted(start) {
        setObjectName(QStringLiteral("exportOptions"));
        auto* form = new QFormLayout(this);
        form->setContentsMargins(0, 6, 0, 0);

        rate = new QComboBox(this);
        rate->setObjectName(QStringLiteral("sampleRate"));
        rate->setToolTip(tr("Samples per second of the file"));
        // The menus follow their entries as the type changes ("Set by the codec" for lossy types),
        // not the entries they had when the panel first showed.
        rate->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        channels = new QComboBox(this);
        channels->setObjectName(QStringLiteral("channels"));
        // The entry's data is the channel count itself, which options() reads back.
        channels->addItem(tr("Mono"), 1);
        channels->addItem(tr("Stereo (the sound on both)"), 2);
        auto* soundRow = new QHBoxLayout;
        soundRow->addWidget(rate);
        soundRow->addWidget(channels);
        soundRow->addStretch();
        form->addRow(tr("Rate and channels:"), soundRow);

        depth = new QComboBox(this);
        depth->setObjectName(QStringLiteral("depth"));
        depth->setToolTip(tr("Bits per sample"));
        depth->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        dither = new QCheckBox(tr("Dither"), this);
        dither->setObjectName(QStringLiteral("dither"));
        dither->setToolTip(tr("Triangular dither when the samples are reduced to 16 or 8 bits"));
        auto* depthRow = new QHBoxLayout;
        depthRow->addWidget(depth);
        depthRow->addWidget(dither);
        depthRow->addStretch();
        form->addRow(tr("Depth:"), depthRow);

        level = new QComboBox(this);
        level->setObjectName(QStringLiteral("level"));
        // The level is stored as the entry's data and found again by findData(), so the order of
        // the entries may change freely.
        level->addItem(tr("As created"), int(PTExportOptions::Level::None));
        level->addItem(tr("Normalise the peak"), int(PTExportOptions::Level::Peak));
        level->addItem(tr("Normalise the loudness"), int(PTExportOptions::Level::Loudness));
        loudness = new QDoubleSpinBox(this);
        loudness->setObjectName(QStringLiteral("loudness"));
        // The range has to be set before the value further down: a new QDoubleSpinBox covers 0 to
        // 99.99 and would hold a negative loudness at 0.
        loudness->setRange(PTExportOptions::minLoudness, PTExportOptions::maxLoudness);
        loudness->setDecimals(1);
        loudness->setSingleStep(0.5);
        loudness->setSuffix(tr(" LUFS"));
        loudness->setToolTip(
            tr("Integrated loudness (EBU R128); a sound shorter than 400 ms is measured as one block"));
        ceiling = new QDoubleSpinBox(this);
        ceiling->setObjectName(QStringLiteral("ceiling"));
        ceiling->setRange(PTExportOptions::minCeiling, PTExportOptions::maxCeiling);
        // One decimal is also what the box keeps: a stored value with more is rounded when it is
        // set.
        ceiling->setDecimals(1);
        ceiling->setSingleStep(0.1);
        ceiling->setSuffix(tr(" dBFS"));
        ceiling->setToolTip(tr("True-peak ceiling; it wins over the loudness target"));
        auto* levelRow = new QHBoxLayout;
        levelRow->addWidget(level);
        levelRow->addWidget(loudness);
        levelRow->addWidget(new QLabel(tr("peak at most"), this));
        levelRow->addWidget(ceiling);
        levelRow->addStretch();
        form->addRow(tr("Level:"), levelRow);

        fade = new QSpinBox(this);
        fade->setObjectName(QStringLiteral("fade"));
        fade->setRange(int(PTExportOptions::minFade), int(PTExportOptions::maxFade));
        fade->setSuffix(tr(" ms"));
        // Shown in place of the number while the box stands at its minimum.
        fade->setSpecialValueText(tr("None"));
        fade->setToolTip(tr("Fade in and out over this time, against clicks at the ends"));
        auto* fadeRow = new QHBoxLayout;
        fadeRow->addWidget(fade);
        fadeRow->addStretch();
        form->addRow(tr("Fades:"), fadeRow);

        quality = new QSpinBox(this);
        quality->setObjectName(QStringLiteral("quality"));
        quality->setRange(PTExportOptions::minQuality, PTExportOptions::maxQuality);
        quality->setPrefix(tr("quality "));
        quality->setToolTip(tr("MP3, Ogg Vorbis and Opus: 0 the smallest file, 10 the best sound (a variable "
                               "bit rate; 10 is MP3 V0)"));
        flacLevel = new QSpinBox(this);
        flacLevel->setObjectName(QStringLiteral("flacLevel"));
        flacLevel->setRange(PTExportOptions::minFlacLevel, PTExportOptions::maxFlacLevel);
        flacLevel->setPrefix(tr("FLAC level "));
        flacLevel->setToolTip(tr("FLAC compression: 0 the fastest, 8 the smallest file; the sound is the same"));
        auto* encodingRow = new QHBoxLayout;
        encodingRow->addWidget(quality);
        encodingRow->addWidget(flacLevel);
        encodingRow->addStretch();
        form->addRow(tr("Encoding:"), encodingRow);

        tags = new QCheckBox(tr("Title, software and"), this);
        tags->setObjectName(QStringLiteral("tags"));
        tags->setToolTip(tr("Tags in WAV (a LIST INFO chunk), FLAC, Ogg Vorbis, Opus and MP3 files: the "
                            "project's name as title, Pebbletone as software, and the comment"));
        comment = new QLineEdit(this);
        comment->setObjectName(QStringLiteral("comment"));
        comment->setPlaceholderText(tr("comment"));
        auto* tagRow = new QHBoxLayout;
        tagRow->addWidget(tags);
        tagRow->addWidget(comment, 1);
        form->addRow(tr("Tags:"), tagRow);

        loop = new QCheckBox(tr("Loop points around the sound"), this);
        loop->setObjectName(QStringLiteral("loop"));
        loop->setToolTip(loopTip());
        loopCrossfade = new QSpinBox(this);
        loopCrossfade->setObjectName(QStringLiteral("loopCrossfade"));
        loopCrossfade->setRange(int(PTExportOptions::minLoopCrossfade), int(PTExportOptions::maxLoopCrossfade));
        loopCrossfade->setSuffix(tr(" ms"));
        loopCrossfade->setPrefix(tr("crossfade "));
        // As with the fades, the text replaces the number at the minimum.
        loopCrossfade->setSpecialValueText(tr("no crossfade"));
        loopCrossfade->setToolTip(tr("Mixes the end into the start so that the loop joins without a step; "
                                     "the sound gets that much shorter"));
        auto* loopRow = new QHBoxLayout;
        loopRow->addWidget(loop);
        loopRow->addWidget(loopCrossfade);
        loopRow->addStretch();
        form->addRow(tr("Loop:"), loopRow);
        // The start values go in before the signals they would set off are connected, so
        // updateEnabled() does not run on a half-filled area. Its first call comes from
        // setFileType().
        loop->setChecked(start.loop);
        // The box counts whole milliseconds, so a stored 2.6 becomes 3.
        loopCrossfade->setValue(int(std::lround(start.loopCrossfade)));
        QObject::connect(loop, &QCheckBox::toggled, this, [this] { updateEnabled(); });
        quality->setValue(start.quality);
        flacLevel->setValue(start.flacLevel);
        tags->setChecked(start.tags);
        comment->setText(start.comment);
        QObject::connect(tags, &QCheckBox::toggled, this, [this] { updateEnabled(); });

        // Any count other than 2 shows as Mono.
        channels->setCurrentIndex(start.channels == 2 ? 1 : 0);
        level->setCurrentIndex(level->findData(int(start.level)));
        loudness->setValue(start.loudness);
        ceiling->setValue(start.ceiling);
        // One control serves both fades: it starts from fadeIn, and options() gives its value to
        // fadeIn and fadeOut alike.
        fade->setValue(int(std::lround(start.fadeIn)));
        dither->setChecked(start.dither);
        QObject::connect(level, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
        QObject::connect(depth, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
        // What the user picks is what is wanted, also when another type cannot take it for now.
        QObject::connect(rate, &QComboBox::activated, this,
                         [this] { _wanted.samplingRate = rate->currentData().toInt(); });
        // activated comes from the user's choice and not from setCurrentIndex(), so refilling the
        // menu for another type leaves the wanted depth as it was.
        QObject::connect(depth, &QComboBox::activated, this, [this] {
            const QList<QVariant> d = depth->currentData().toList();
            _wanted.bits = d.value(0).toInt();
            _wanted.isFloat = d.value(1).toBool();
        });
    }

    // Fills the menus with what the type takes, keeping the wanted values where it can.
    void setFileType(const SRAudioFileType& type) {
        const std::vector<int> rates = PTExportOptions::usualRatesOfType(type);
        rate->clear();
        for (int r : rates)
            rate->addItem(QStringLiteral("%1 Hz").arg(r), r);
        // Takes the first rate that is not below the wanted one, which relies on a non-empty list
        // in ascending order. With 24000 and 48000 on offer, a wanted 44100 selects 48000; a
        // wanted 96000 finds none and falls back to the last entry, 48000.
        auto next =
            std::find_if(rates.begin(), rates.end(), [&](int r) { return r >= _wanted.samplingRate; });
        rate->setCurrentIndex(int((next == rates.end() ? rates.end() - 1 : next) - rates.begin()));

        const std::vector<PTExportOptions::Depth> depths = PTExportOptions::depthsOfType(type);
        const PTExportOptions::Depth standard = PTExportOptions::defaultDepthOfType(type);
        // Clearing and refilling changes the current index and so calls updateEnabled() with a
        // passing state; the call at the end of this method sets things right.
        depth->clear();
        // chosen stays -1 when the type does not take the wanted depth, and the type's default is
        // shown instead. A wanted 24 bits on a type with 16 and 32, default 16, shows 16 but
        // remains wanted for the next type.
        int chosen = -1, fallback = 0;
        for (const auto& d : depths) {
            // count() is read before addItem(), so it is the index the entry is about to get.
            if (d == PTExportOptions::Depth{_wanted.bits, _wanted.isFloat}) chosen = depth->count();
            if (d == standard) fallback = depth->count();
            depth->addItem(PTExportOptions::depthTitle(d), QList<QVariant>{d.bits, d.isFloat});
        }
        // The entry stands for 0 bits, which options() passes on as "no choice".
        if (depths.empty()) depth->addItem(tr("Set by the codec"), QList<QVariant>{0, false});
        depth->setCurrentIndex(chosen >= 0 ? chosen : fallback);
        depth->setEnabled(!depths.empty());
        _standardDepth = standard;
        const AudioFileTypeID id = type.fileTypeID();
        _lossy = id == kAudioFileMP3Type || id == kAudioFileOggVorbisType || id == kAudioFileOggOpusType;
        _flac = id == kAudioFileFLACType;
        // WAV holds its tags in a LIST INFO chunk, written when asked for.
        _infoTags = id == kAudioFileWAVEType;
        // WAV is added by hand because its tags depend on being asked for; options() asks through
        // tagsInEveryType.
        _holdsTags = PTExportOptions::typeHoldsTags(type) || _infoTags;
        _holdsLoops = PTExportOptions::typeHoldsLoops(type);
        _typeName = QString::fromStdString(type.name());
        updateEnabled();
    }

    PTExportOptions options() const {
        PTExportOptions o;
        o.samplingRate = rate->currentData().toInt();
        o.channels = channels->currentData().toInt();
        const QList<QVariant> d = depth->currentData().toList();
        const PTExportOptions::Depth chosen{d.value(0).toInt(), d.value(1).toBool()};
        // The type's own choice stays "no choice", so that the default writes what it always did.
        const bool standard = chosen.bits == 0 || (chosen == _standardDepth && _wanted.bits == 0);
        // With a default of 16 bits and nothing picked, a shown 16 is passed on as 0. If the user
        // picked 16, _wanted.bits is 16 and the number itself is passed on, so it also holds for
        // types with another default.
        o.bits = standard ? 0 : chosen.bits;
        o.isFloat = standard ? false : chosen.isFloat;
        o.dither = dither->isChecked();
        o.level = PTExportOptions::Level(level->currentData().toInt());
        o.loudness = loudness->value();
        o.ceiling = ceiling->value();
        o.fadeIn = o.fadeOut = fade->value();
        o.quality = quality->value();
        o.flacLevel = flacLevel->value();
        o.tags = tags->isChecked();
        // Set for WAV with the tags ticked; other types get false.
        o.tagsInEveryType = _infoTags && o.tags;
        o.comment = comment->text();
        // The tick may remain from a type that holds loops, so it counts only together with the
        // present type.
        o.loop = _holdsLoops && loop->isChecked();
        o.loopCrossfade = loopCrossfade->value();
        return o;
    }

    // The controls are children of the area, directly or through its layout, and are deleted with
    // it.
    QComboBox *rate, *channels, *depth, *level;
    QCheckBox* dither;
    QDoubleSpinBox *loudness, *ceiling;
    QSpinBox *fade, *quality, *flacLevel;
    QCheckBox* tags;
    QLineEdit* comment;
    QCheckBox* loop;
    QSpinBox* loopCrossfade;

private:
    // Greys out what has no effect with the present type and choices, but changes no values, so
    // they are back when the type is. Runs after a change of level, depth, tags, loop or type.
    void updateEnabled() {
        const QList<QVariant> d = depth->currentData().toList();
        const int bits = d.value(0).toInt();
        // Dither goes with whole-number samples of 1 to 16 bits. 24 bits, floating point and the
        // codec's own depth (0) disable it. While the menu is being refilled the list may be
        // empty; value() then gives 0 and false.
        dither->setEnabled(bits > 0 && bits <= 16 && !d.value(1).toBool());
        const auto l = PTExportOptions::Level(level->currentData().toInt());
        loudness->setEnabled(l == PTExportOptions::Level::Loudness);
        // The ceiling matters for both ways of normalising, the loudness target for one of them.
        ceiling->setEnabled(l != PTExportOptions::Level::None);
        quality->setEnabled(_lossy);
        flacLevel->setEnabled(_flac);
        tags->setEnabled(_holdsTags);
        if (!_holdsTags)
            tags->setToolTip(tr("%1 files are written without tags; WAV, FLAC, Ogg Vorbis, Opus and MP3 hold them")
                                 .arg(_typeName));
        else
            tags->setToolTip(tr("Tags in WAV (a LIST INFO chunk), FLAC, Ogg Vorbis, Opus and MP3 files: the "
                                "project's name as title, Pebbletone as software, and the comment"));
        comment->setEnabled(_holdsTags && tags->isChecked());
        loop->setEnabled(_holdsLoops);
        // Disabled with the reason.
        if (_holdsLoops) {
            loop->setToolTip(loopTip());
        } else {
            loop->setToolTip(tr("%1 files hold no loop points that players read; WAV and AIFF do").arg(_typeName));
        }
        loopCrossfade->setEnabled(_holdsLoops && loop->isChecked());
    }
    static QString loopTip() {
        return tr("WAV and AIFF: a sampler loops the whole sound; how smoothly the loop joins is reported");
    }

    // Rate and depth as last picked by the user, or as loaded. The menus may show something else
    // for a type that cannot take them; the other fields are read from the controls and not kept
    // up to date here.
    PTExportOptions _wanted;
    PTExportOptions::Depth _standardDepth{0, false};
    bool _lossy = false, _flac = false, _holdsTags = false, _infoTags = false, _holdsLoops = false;
    QString _typeName;
};

// Empty for a type without extensions; pathWithRequiredExtension() then leaves the name as it is.
QString firstExtension(const SRAudioFileType& type) {
    const std::vector<std::string> extensions = type.extensions();
    return extensions.empty() ? QString() : QString::fromStdString(extensions.front());
}

// "WAVE    [wav ,wave](*.wav *.wave)": the title as the entry shows it (the dialog hides the
// patterns), then the patterns that filter the folder's files.
QString nameFilter(const SRAudioFileType& type) {
    // The patterns are joined by spaces inside the parentheses, the form in which QFileDialog
    // reads them from a filter.
    QStringList patterns;
    for (const std::string& e : type.extensions()) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return QString::fromStdString(nameAndExtensions(type)) + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace

QString PTSoundSavePanel::loopJoinMessage(const QString& path, const PTExportProcessing::LoopJoin& join) {
    // Exactly 0 counts as seamless; any other value is reported with three significant digits,
    // such as 0.0123 for 0.012345.
    const double excess = join.excess();
    if (excess == 0)
        return QObject::tr("%1: the loop joins seamlessly (its join is no rougher than the sound itself)")
            .arg(QFileInfo(path).fileName());
    return QObject::tr("%1: the loop's join departs from the steps around it by %2 more than anywhere within the "
                       "sound; a crossfade smooths it")
        .arg(QFileInfo(path).fileName())
        .arg(excess, 0, 'g', 3);
}

// An empty answer means there is nothing to tell, and the caller then shows no message.
QString PTSoundSavePanel::levelMessage(const QString& path, const PTExportOptions& options,
                                       const PTExportProcessing::Result& result) {
    if (!result.belowGate) return {};
    return QObject::tr("%1 is too quiet to be measured (no 400 ms stretch above the loudness gate of -70 LUFS), "
                       "so it could not be brought to %2 LUFS; it was written at its own level.")
        .arg(QFileInfo(path).fileName())
        .arg(options.loudness);
}

void PTSoundSavePanel::reportLoopJoin(QWidget* parent, const QString& path, const PTExportProcessing::LoopJoin& join) {
    // The message needs a main window with a status bar. Without a parent, or in another kind of
    // window, it is dropped.
    auto* window = parent ? qobject_cast<QMainWindow*>(parent->window()) : nullptr;
    if (!window) return;
    // Stays for 15 seconds (15000 ms) unless another message replaces it.
    window->statusBar()->showMessage(loopJoinMessage(path, join), 15000);
}

// Starts from the remembered options. The caller still has to name a type through
// setExportOptionsAreaType(), because the rate and depth menus are empty until then.
QWidget* PTSoundSavePanel::exportOptionsArea(QWidget* parent) {
    const std::unique_ptr<QSettings> settings = openSettings();
    return new ExportOptionsArea(PTExportOptions::load(*settings), parent);
}

void PTSoundSavePanel::setExportOptionsAreaType(QWidget* area, const SRAudioFileType& type) {
    // The area's class has no Q_OBJECT, so the cast is a dynamic_cast rather than a qobject_cast.
    // Any other widget is ignored.
    if (auto* a = dynamic_cast<ExportOptionsArea*>(area)) a->setFileType(type);
}

PTExportOptions PTSoundSavePanel::exportOptionsOfArea(const QWidget* area) {
    if (auto* a = dynamic_cast<const ExportOptionsArea*>(area)) return a->options();
    // A widget that is not an options area, or null, gives the default options.
    return {};
}

void PTSoundSavePanel::rememberExportOptions(const PTExportOptions& options) {
    const std::unique_ptr<QSettings> settings = openSettings();
    options.save(*settings);
}

// The setters replace the former function; an empty one brings back the dialog or message box.
void PTSoundSavePanel::setRunner(Runner r) { runner() = std::move(r); }
void PTSoundSavePanel::setLevelReporter(LevelReporter r) { levelReporter() = std::move(r); }
void PTSoundSavePanel::setReplaceQuestion(ReplaceQuestion q) {
    replaceQuestion() = std::move(q);
}
void PTSoundSavePanel::setUnknownExtensionQuestion(UnknownExtensionQuestion q) {
    unknownExtensionQuestion() = std::move(q);
}
// Holds for settings opened from now on; an object that is already open keeps its place. An empty
// path returns to the application's own settings.
void PTSoundSavePanel::setSettingsFile(const QString& path) {
    settingsFile() = path;
}

// Adds, but does not replace: "take.1" with "wav" becomes "take.1.wav", while "tone.WAV" stays as
// it is because case does not count.
QString PTSoundSavePanel::pathWithRequiredExtension(const QString& path, const QString& extension) {
    if (extension.isEmpty() || QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) == 0) return path;
    return path + QLatin1Char('.') + extension;
}

// Tells a mistyped or foreign extension from a dot within a name. One to five ASCII letters or
// digits with at least one letter pass: "mp3" and "xyz" do, the "5" of "take 1.5" and the six
// letters of "backup" do not.
bool PTSoundSavePanel::looksLikeExtension(const QString& suffix) {
    if (suffix.isEmpty() || suffix.size() > 5) return false;
    bool letter = false;
    for (const QChar c : suffix) {
        // The range test comes first because isLetterOrNumber() also accepts letters outside
        // ASCII.
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

QString PTSoundSavePanel::rememberedFileType() {
    return openSettings()->value(QStringLiteral("export/fileType")).toString();
}

void PTSoundSavePanel::rememberFileType(const QString& extension) {
    // The type is kept as an extension, and saveAudioFile() looks it up among the types on offer
    // at that time.
    openSettings()->setValue(QStringLiteral("export/fileType"), extension);
}

QString PTSoundSavePanel::lastExportFolder() {
    const QString folder = openSettings()->value(QStringLiteral("export/lastFolder")).toString();
    // A remembered folder may have been deleted or moved since; it then counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void PTSoundSavePanel::rememberExportFolder(const QString& folder) {
    if (folder.isEmpty()) return;
    // Made absolute, so that the entry does not depend on the working directory of a later run.
    openSettings()->setValue(QStringLiteral("export/lastFolder"), QFileInfo(folder).absoluteFilePath());
}

QString PTSoundSavePanel::startFolder(const QString& projectPath) {
    const QFileInfo project(projectPath);
    // The test for an empty path is needed because its directory would be the current one, which
    // exists. A project whose folder is gone falls through to the last export folder, then to the
    // home folder.
    if (!projectPath.isEmpty() && project.dir().exists()) return project.absolutePath();
    const QString last = lastExportFolder();
    return last.isEmpty() ? QDir::homePath() : last;
}

namespace {

// For "tone.xyz" and the type's extension "wav" it offers "tone.xyz.wav" or the name as typed. The
// caller builds the path; this function only reports the choice.
PTSoundSavePanel::UnknownExtensionAnswer askAboutExtension(QWidget* parent, const QString& path,
                                                           const QString& typeName, const QString& extension) {
    const QString name = QFileInfo(path).fileName();
    QMessageBox box(QMessageBox::Question, QObject::tr("Unknown Extension"),
                    QObject::tr("No file type offered here uses the extension “.%1”.").arg(QFileInfo(path).suffix()),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QObject::tr("Write a %1 file named “%2.%3”, or keep the name “%2”?")
                               .arg(typeName, name, extension));
    QPushButton* add = box.addButton(QObject::tr("Add .%1").arg(extension), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QObject::tr("Keep the Name"), QMessageBox::ActionRole);
    QPushButton* back = box.addButton(QMessageBox::Cancel);
    add->setObjectName(QStringLiteral("addExtension"));
    keep->setObjectName(QStringLiteral("keepName"));
    box.setDefaultButton(add);
    // Escape and closing the box count as Cancel, so neither can lead to a file being written.
    box.setEscapeButton(back);
    box.exec();
    if (box.clickedButton() == add) return PTSoundSavePanel::UnknownExtensionAnswer::AddExtension;
    if (box.clickedButton() == keep) return PTSoundSavePanel::UnknownExtensionAnswer::KeepName;
    return PTSoundSavePanel::UnknownExtensionAnswer::ChooseAgain;
}

// The offered type that a name's extension names: the entry shown when it lists the extension
// (types may share one), else the first that does; null when none does.
std::shared_ptr<SRAudioFileType> typeNamedBy(const std::vector<std::shared_ptr<SRAudioFileType>>& types,
                                             const std::shared_ptr<SRAudioFileType>& shown, const QString& suffix) {
    if (suffix.isEmpty()) return nullptr;
    // A list of just the shown type asks whether it has this extension. It goes first so that a
    // shared extension does not move the user to another type.
    if (shown && fileTypeForExtension({shown}, suffix.toStdString())) return shown;
    return fileTypeForExtension(types, suffix.toStdString());
}

} // namespace

// Returns the path that was written, or an empty string when the user cancelled, there was nothing
// to write or an exception was reported. The file dialog and both questions run inside this call,
// so it returns after the user is done.
QString PTSoundSavePanel::saveAudioFile(QWidget* parent, const std::shared_ptr<PTAudioClip>& clip,
                                        const QString& projectPath, const Renderer& renderer) {
    // Lives outside the lambda and is set after the write has succeeded, so it stays empty when an
    // exception ends the lambda early.
    QString written;
    runReportingExceptions(parent, QObject::tr("The sound could not be saved."), [&] {
        // Read anew every time: the list follows what the library can encode now.
        const auto types = SRAudioFileType::encodableFileTypes();
        // From here on types holds at least one entry, which the clamping to size() - 1 below
        // relies on.
        if (!clip || types.empty()) return;

        QFileDialog panel(parent, localizedString("PTSoundSavePanelTitle"));
        // The code below reaches into the dialog's layout, its type menu and its name field, which
        // a native dialog does not offer.
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        panel.setOption(QFileDialog::HideNameFilterDetails, true);
        // The panel would ask about the name as typed, before the type's extension is added; the
        // question is asked below about the path that is really written.
        panel.setOption(QFileDialog::DontConfirmOverwrite, true);
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        QStringList filters;
        for (const auto& type : types) filters << nameFilter(*type);
        panel.setNameFilters(filters);
        // The dialog squeezes runs of spaces in its filters; its pop-up shows the titles as they are.
        filters = panel.nameFilters();
        // Looked up by the name Qt gives the menu inside its own dialog. If it is not found, the
        // code falls back on the dialog's public filter functions.
        auto* popUp = panel.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // Titles are replaced only if the entries match the types one to one, as entry i has to
        // stand for types[i].
        if (popUp && size_t(popUp->count()) == types.size())
            for (size_t i = 0; i < types.size(); ++i)
                popUp->setItemText(int(i), QString::fromStdString(nameAndExtensions(*types[i])));
        // Held within the list: -1, which a menu without a selection reports, gives the first
        // type.
        auto typeAt = [&](qsizetype index) { return types[size_t(std::clamp<qsizetype>(index, 0, qsizetype(types.size()) - 1))]; };
        // Compares pointers, so it finds only objects taken from this very list.
        auto indexOf = [&](const std::shared_ptr<SRAudioFileType>& type) {
            return qsizetype(std::find(types.begin(), types.end(), type) - types.begin());
        };

        const std::unique_ptr<QSettings> settings = openSettings();
        // The panel is the parent and deletes the area, while the settings object stays open for
        // the saves after the dialog.
        auto* area = new ExportOptionsArea(PTExportOptions::load(*settings), &panel);
        // Goes into a new row below the dialog's own controls, across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
            grid->addWidget(area, grid->rowCount(), 0, 1, grid->columnCount());
        else if (panel.layout())
            panel.layout()->addWidget(area);

        // The type written last, or the first.
        qsizetype shown = 0;
        // Without a remembered type, or with one that can no longer be encoded, the first entry
        // stays.
        if (const auto last = fileTypeForExtension(types, rememberedFileType().toStdString())) shown = indexOf(last);
        // Choosing an entry requires its type's first extension and fits the options to it.
        auto typeChosen = [&](qsizetype index) {
            shown = std::clamp<qsizetype>(index, 0, qsizetype(types.size()) - 1);
            panel.setDefaultSuffix(firstExtension(*types[size_t(shown)]));
            area->setFileType(*types[size_t(shown)]);
        };
        auto* nameField = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Shows the entry in the pop-up as if the user had picked it (the folder's files are
        // filtered by it), keeping the name as it is typed.
        auto showEntry = [&](qsizetype index) {
            // Also ends the round trip: typing a further letter of the name does nothing while the
            // right entry is already shown.
            if (!popUp || index == popUp->currentIndex()) return;
            const QString typed = nameField ? nameField->text() : QString();
            const int cursor = nameField ? nameField->cursorPosition() : 0;
            // Sets off typeChosen() through currentIndexChanged. The dialog itself filters on
            // activated, which a change from code does not emit, hence the next line.
            popUp->setCurrentIndex(int(index));
            emit popUp->activated(int(index));
            // The dialog may adjust the name to the new filter, which would change the text under
            // the user's hands. setText() does not emit textEdited, so restoring it does not start
            // another search for a type.
            if (nameField && nameField->text() != typed) {
                nameField->setText(typed);
                nameField->setCursorPosition(cursor);
            }
        };
        if (popUp) {
            // Comes before the connection, so typeChosen() runs once for the start type, by the
            // direct call below.
            popUp->setCurrentIndex(int(shown));
            emit popUp->activated(int(shown));
            QObject::connect(popUp, &QComboBox::currentIndexChanged, &panel, [&](int index) { typeChosen(index); });
        } else {
            if (shown < filters.size()) panel.selectNameFilter(filters[shown]);
            QObject::connect(&panel, &QFileDialog::filterSelected, &panel,
                             [&](const QString& filter) { typeChosen(filters.indexOf(filter)); });
        }
        typeChosen(shown);
        // A typed extension of an offered type chooses it while the name is typed.
        if (nameField)
            QObject::connect(nameField, &QLineEdit::textEdited, &panel, [&](const QString& text) {
                // With "tone.fl" no type is named and nothing changes; once it reads "tone.flac"
                // and FLAC is on offer, the menu and the options switch to it. An extension of the
                // shown type keeps that type.
                if (const auto named = typeNamedBy(types, typeAt(shown), QFileInfo(text).suffix()))
                    showEntry(indexOf(named));
            });
        // Beside a saved project, named after it; an unsaved one starts where the last export went.
        const QFileInfo project(projectPath);
        panel.setDirectory(startFolder(projectPath));
        if (!projectPath.isEmpty() && project.dir().exists())
            panel.selectFile(project.completeBaseName());
        else
            panel.selectFile(localizedString("PTUntitledAudioFileName"));

        // Each continue brings the same dialog back with its name, type and options as they were.
        // The loop ends when the user cancels, when the file is written or by an exception.
        for (;;) {
            const bool confirmed = runner() ? runner()(panel) : panel.exec() == QDialog::Accepted;
            if (!confirmed || panel.selectedFiles().isEmpty()) return;

            // Read again at this point, so that the type is the one shown when the dialog was
            // confirmed.
            if (popUp) shown = popUp->currentIndex();
            else if (const qsizetype i = filters.indexOf(panel.selectedNameFilter()); i >= 0) shown = i;
            auto type = typeAt(shown);
            // The dialog has by now added the default suffix to a name without one. A name like
            // "take.1" already counts as having a suffix and comes through unchanged; it gets its
            // extension in the last branch below.
            const QString chosen = panel.selectedFiles().first();
            const QString suffix = QFileInfo(chosen).suffix();
            QString path;
            if (const auto named = typeNamedBy(types, type, suffix)) {
                // The name says which type it is.
                if (named != type) {
                    if (popUp) showEntry(indexOf(named)); // the entry and options as written
                    else area->setFileType(*named);
                }
                type = named;
                path = chosen;
            } else if (looksLikeExtension(suffix)) {
                const QString extension = firstExtension(*type);
                const QString typeName = QString::fromStdString(type->name());
                const UnknownExtensionAnswer answer =
                    unknownExtensionQuestion() ? unknownExtensionQuestion()(&panel, chosen, typeName, extension)
                                               : askAboutExtension(&panel, chosen, typeName, extension);
                if (answer == UnknownExtensionAnswer::ChooseAgain) continue;
                // Keeping the name writes the shown type under the foreign extension; adding turns
                // "tone.xyz" into "tone.xyz.wav" for a type that begins with "wav".
                path = answer == UnknownExtensionAnswer::KeepName ? chosen : pathWithRequiredExtension(chosen, extension);
            } else {
                path = pathWithRequiredExtension(chosen, firstExtension(*type));
            }
            // Comes after the extension is settled, so the question is about the file that would
            // be overwritten. No is the default button.
            if (QFileInfo::exists(path)) {
                const bool replace =
                    replaceQuestion()
                        ? replaceQuestion()(&panel, path)
                        : QMessageBox::question(
                              &panel, QObject::tr("Replace the file?"),
                              QObject::tr("“%1” already exists. Replace it?").arg(QFileInfo(path).fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
                if (!replace) continue;
            }
            // Read after the area was fitted to the type the name stands for, so depth and loop
            // suit the file.
            PTExportOptions options = area->options();
            // Saved before the write, so the choices are remembered even when writing fails, and
            // before the title is filled in.
            options.save(*settings);
            // Stores the type's first extension, even if the name uses another one of the same
            // type.
            settings->setValue(QStringLiteral("export/fileType"), firstExtension(*type));
            // The title is the project's name; an unsaved project's is the file's.
            options.title = projectPath.isEmpty() ? QFileInfo(path).completeBaseName() : project.completeBaseName();
            // The path goes over in the system's encoding for file names. If this throws, the
            // lines below are skipped: the folder is not remembered and the answer stays empty.
            const PTExportProcessing::Result result =
                PTSoundExport::writeAudioClip(*clip, QFile::encodeName(path).toStdString(), *type, options, renderer);
            settings->setValue(QStringLiteral("export/lastFolder"), QFileInfo(path).absolutePath());
            // True only for types that hold loop points, as options() sees to.
            if (options.loop) reportLoopJoin(parent, path, result.loopJoin);
            written = path;
            // The file exists by now; this tells the user that the loudness target was not applied
            // to it.
            if (const QString level = levelMessage(path, options, result); !level.isEmpty()) {
                if (levelReporter())
                    levelReporter()(level);
                else
                    QMessageBox::warning(parent, QObject::tr("Loudness"), level);
            }
            return;
        }
    });
    return written;
}
