// The sound block's export dialog: its entries and titles, the required extension, cancelling, the
// written file, and failures shown instead of crashing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTSoundBlock.h"
#include "export/PTAudioFileTypeNames.h"
#include "export/PTExportOptions.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "sonarith/files/SRAudioFile.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Builds a mono clip of 88200 samples at 44100 Hz, which is 2 seconds of a sine at about 351 Hz
// (0.05 × 44100 / 2π) with peak 0.5. Tests rely on these numbers: they expect 88200 frames back at
// the same rate, and 96000 after conversion to 48000 Hz.
std::shared_ptr<PTAudioClip> twoSecondClip() {
    std::vector<double> samples(88200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5 * std::sin(double(i) * 0.05);
    return PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(samples));
}

// Runs each test with the home folder in a scratch folder, the panel answered by `act` and failure
// messages collected.
class SoundSavePanelTest : public ::testing::Test {
protected:
    // The hooks are static, so they are installed here and taken out in TearDown. The runner looks
    // up `act` at the moment the panel would be shown, so a test can assign it after SetUp and
    // swap it between two exports. The settings file lies in the scratch folder, so remembered
    // options carry over from one export to the next inside a test but not into another test. HOME
    // must be read before it is overwritten.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        PTSoundSavePanel::setRunner([this](QFileDialog& panel) { return act(panel); });
        PTSoundSavePanel::setSettingsFile(QDir(home.path()).filePath(".settings/pebbletone.ini"));
        setErrorReporter([this](QWidget*, const QString& text, const QString& details) { messages << text + " " + details; });
    }
    // The hooks outlive the fixture, while their lambdas hold `this` or references to locals of a
    // test body. Replacing them here keeps a later test from calling into objects that are gone. A
    // test that installs a further hook needs its reset in this list.
    void TearDown() override {
        PTSoundSavePanel::setRunner({});
        PTSoundSavePanel::setSettingsFile({});
        PTSoundSavePanel::setReplaceQuestion({});
        PTSoundSavePanel::setUnknownExtensionQuestion({});
        PTSoundSavePanel::setLevelReporter({});
        setErrorReporter({});
        qputenv("HOME", oldHome);
    }
    // The listing is not recursive and includes hidden files. The settings file sits in the
    // subfolder .settings, so it does not count, and an empty list means that no export left a
    // file directly in the home folder.
    QStringList homeFiles() const { return QDir(home.path()).entryList(QDir::Files | QDir::Hidden); }

    // QTemporaryDir deletes the folder with its contents when the fixture is destroyed, which is
    // after TearDown has put HOME back.
    QTemporaryDir home;
    QByteArray oldHome;
    // Stands in for the user: true accepts the panel and false cancels it. It must be set before
    // an export starts, because calling an empty std::function throws.
    std::function<bool(QFileDialog&)> act;
    // One entry per reported failure, with the text first, then a space and the details, so a
    // single search covers both parts.
    QStringList messages;
};

} // namespace

TEST_F(SoundSavePanelTest, OffersEveryEncodableTypeAndCancelWritesNothing) {
    const auto types = SRAudioFileType::encodableFileTypes();
    bool ran = false;
    // The checks inside the panel callbacks are EXPECT and not ASSERT, because ASSERT expands to a
    // plain `return;`, which does not compile in a lambda that returns bool. Where a missing
    // widget would be dereferenced, the lambda therefore tests the pointer itself and returns
    // false.
    act = [&](QFileDialog& panel) {
        ran = true;
        EXPECT_EQ(panel.windowTitle(), localizedString("PTSoundSavePanelTitle"));
        EXPECT_FALSE(panel.windowTitle().isEmpty());
        EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
        // Both sides are made canonical so that a temporary folder reached through a symbolic link
        // still compares equal.
        EXPECT_EQ(QDir(panel.directory()).canonicalPath(), QDir(home.path()).canonicalPath());
        auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
        EXPECT_TRUE(name && name->text() == localizedString("PTUntitledAudioFileName"));
        // The pop-up: one entry per type in the library's order, titled as the library names it.
        auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
        EXPECT_TRUE(popUp);
        if (!popUp) return false;
        EXPECT_EQ(size_t(popUp->count()), types.size());
        // The second bound keeps `types` from being indexed past its end if the pop-up holds too
        // many entries; the count check above reports that case without stopping.
        for (int i = 0; i < popUp->count() && size_t(i) < types.size(); ++i)
            EXPECT_EQ(popUp->itemText(i).toStdString(), nameAndExtensions(*types[size_t(i)]));
        EXPECT_EQ(popUp->currentIndex(), 0);
        EXPECT_EQ(panel.defaultSuffix().toStdString(), types.front()->extensions().front());
        return false; // cancel
    };
    EXPECT_TRUE(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()).isEmpty());
    // An empty path would also come back if the panel had not been shown at all, so this proves
    // that the checks in the callback were run.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(homeFiles().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SoundSavePanelTest, ChosenEntryRequiresItsExtensionAndTheWholeClipIsWritten) {
    const auto types = SRAudioFileType::encodableFileTypes();
    // The rows cover a name without an extension, which gets the first extension of its type (a
    // becomes a.aiff), and a matching extension in capitals, which is kept as typed and not
    // doubled to Loud.WAV.wav. The written names differ, so no row meets a file from an earlier
    // one.
    struct Case {
        std::string type;  // the entry chosen
        QString typedName; // what the user typed
        QString written;   // the file that must appear
    } cases[] = {
        {"FLAC", "sound", "sound.flac"},
        {"WAVE", "Loud.WAV", "Loud.WAV"},
        {"AIFF", "a", "a.aiff"},
    };
    for (const Case& c : cases) {
        QString suffixShown;
        act = [&](QFileDialog& panel) {
            // The user picks the type's entry in the pop-up with the keyboard.
            auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
            if (!popUp) return false;
            // Home goes to the first entry, then Down is pressed once per type that precedes the
            // wanted one, so a type at index 3 takes three presses. This works because the pop-up
            // lists the types in the library's order.
            QTest::keyClick(popUp, Qt::Key_Home);
            for (size_t i = 0; i < types.size() && types[i]->name() != c.type; ++i) QTest::keyClick(popUp, Qt::Key_Down);
            // Read after the entry was picked and before the panel is accepted, so it shows that
            // the selection itself changed the required extension.
            suffixShown = panel.defaultSuffix();
            panel.selectFile(QDir(home.path()).filePath(c.typedName));
            return true;
        };
        const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
        EXPECT_EQ(path.toStdString(), QDir(home.path()).filePath(c.written).toStdString()) << c.type;
        const auto type = std::find_if(types.begin(), types.end(), [&](auto& t) { return t->name() == c.type; });
        // The iterator is dereferenced in the next check, so a type name that the library does not
        // list has to end the test here.
        ASSERT_NE(type, types.end());
        EXPECT_EQ(suffixShown.toStdString(), (*type)->extensions().front());
        // Reading the file back through the library shows that its header is valid and that the
        // end of the clip was flushed: 88200 frames in one channel, as in the clip.
        SRAudioFile file(path.toStdString());
        EXPECT_EQ(file.frameLength(), 88200) << c.type;
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(SoundSavePanelTest, FailureIsShownWithItsReason) {
    act = [&](QFileDialog& panel) {
        // Neither missing nor folder exists under the scratch home, so the file cannot be created
        // there. The export is expected to return an empty path and report once, not to create the
        // folders.
        panel.selectFile(QDir(home.path()).filePath("missing/folder/x"));
        return true;
    };
    EXPECT_TRUE(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()).isEmpty());
    // This has to be an ASSERT, since first() on an empty list is invalid. It also catches a
    // failure that is reported twice.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("File not Found or invalid")) << messages.first().toStdString();
    // and, first, in words
    EXPECT_TRUE(messages.first().contains("cannot find the file or folder (No such file or directory)"))
        << messages.first().toStdString();
    EXPECT_TRUE(homeFiles().isEmpty());
}

TEST_F(SoundSavePanelTest, SoundBlocksSaveButtonWritesItsClip) {
    PTSoundBlock block(PTBlockArray{std::make_shared<PTSineBlock>(0.0, 1.0), std::make_shared<PTSineBlock>(1.0, 0.0)},
                       PTBlockArray{std::make_shared<PTLineBlock>(1.0, 0.2)}, PTBlockArray{}, 440.0, 44100.0, 88200);
    act = [&](QFileDialog& panel) {
        // The 64-bit float entry is not offered; the first type's deepest format up to 32 bits is.
        panel.selectFile(QDir(home.path()).filePath("button"));
        return true;
    };
    // click() is expected to return with the export finished, as the folder is listed directly
    // afterwards.
    block.saveButton()->click();
    // The wildcard leaves open which type comes first in the library, and thus which extension the
    // name button receives.
    const QStringList written = QDir(home.path()).entryList({"button.*"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const ReadBackSound back = readAudioFileAsDoubles(QDir(home.path()).filePath(written.first()).toStdString());
    // The loop below uses the same index for the file's samples and the clip's, so the length must
    // be right before it starts.
    ASSERT_EQ(back.samples.size(), 88200u);
    double worst = 0;
    for (size_t i = 0; i < back.samples.size(); ++i)
        worst = std::max(worst, std::fabs(back.samples[i] - block.audioClip()->data()->samples()[i]));
    // The bound is 2^-31, about 4.7e-10, one step of a 32-bit integer sample on a scale of -1 to
    // 1. A 24-bit file, with steps of about 1.2e-7, would not pass.
    EXPECT_LE(worst, 1.0 / 2147483648.0);
    EXPECT_TRUE(messages.isEmpty());
}

namespace {

// Picks the pop-up entry of the type with the keyboard, as a user would.
void chooseType(QFileDialog& panel, const std::string& name) {
    const auto types = SRAudioFileType::encodableFileTypes();
    auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(popUp);
    QTest::keyClick(popUp, Qt::Key_Home);
    for (size_t i = 0; i < types.size() && types[i]->name() != name; ++i)
        QTest::keyClick(popUp, Qt::Key_Down);
    ASSERT_EQ(popUp->currentText().toStdString(), nameAndExtensions(*types[size_t(popUp->currentIndex())]));
}

// Chooses the menu entry whose data is `value`, as a click on it would.
void choose(QComboBox* box, const QVariant& value) {
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value.toString().toStdString();
    box->setCurrentIndex(index);
    // QComboBox emits activated for user actions and not for setCurrentIndex, so it is emitted by
    // hand to reach code that listens for a real choice.
    emit box->activated(index);
}

// Keeps the menu's order, so comparing the result with a list checks the order of the entries as
// well as their values.
QList<int> itemData(const QComboBox* box) {
    QList<int> list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemData(i).toInt();
    return list;
}

// A file that cannot be opened gives the same empty result as an empty file. Callers that compare
// contents must first make sure that the bytes are not empty.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(SoundSavePanelTest, StartsBesideASavedProjectNamedAfterIt) {
    const QString folder = QDir(home.path()).filePath("projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Just the last suffix is dropped from the project's name, so two.dots.pebbletone gives
    // two.dots and not two. An empty project path falls back to the home folder and the untitled
    // name. The project files are not created, only their folder, so the suggestion has to come
    // from the path alone.
    struct Case {
        QString project;
        QString folder, name;
    } cases[] = {
        {QDir(folder).filePath("Bells.pebbletone"), folder, "Bells"},
        {QDir(folder).filePath("two.dots.pebbletone"), folder, "two.dots"},
        {QString(), home.path(), localizedString("PTUntitledAudioFileName")},
    };
    for (const Case& c : cases) {
        act = [&](QFileDialog& panel) {
            EXPECT_EQ(QDir(panel.directory()).canonicalPath(), QDir(c.folder).canonicalPath());
            auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
            EXPECT_TRUE(name && name->text() == c.name)
                << (name ? name->text().toStdString() : "no name field");
            return false;
        };
        PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip(), c.project);
    }
}

TEST_F(SoundSavePanelTest, ReplacingIsAskedAboutThePathReallyWritten) {
    const QString typed = QDir(home.path()).filePath("x");
    const QString written = typed + ".wav";
    QFile other(typed);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another sound");
    other.close();
    QStringList asked;
    bool answer = false;
    // `answer` is captured by reference, so changing it later in the test changes the reply
    // without installing the hook again.
    PTSoundSavePanel::setReplaceQuestion([&](QWidget*, const QString& path) {
        asked << path;
        return answer;
    });
    int shown = 0;
    act = [&](QFileDialog& panel) {
        // With `answer` false, the first showing accepts the name, the question is declined, and
        // the second showing cancels, which leaves `shown` at 2. Without this cancel, a declined
        // question would lead back to the panel endlessly. With `answer` true the condition does
        // not apply.
        if (++shown > 1 && !answer) return false; // declined: back in the panel, then cancelled
        chooseType(panel, "WAVE");
        panel.selectFile(typed);
        return true;
    };
    // x exists but is not what is written: no question, and it stays.
    EXPECT_EQ(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()), written);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(fileBytes(typed), "another sound");
    // Kept to prove later that a declined question leaves the file byte for byte as it was. The
    // check for emptiness matters because two unreadable files would also compare equal.
    const QByteArray first = fileBytes(written);
    ASSERT_FALSE(first.isEmpty());

    // x.wav exists now: asked about it; declining returns to the panel and writes nothing.
    shown = 0;
    EXPECT_TRUE(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()).isEmpty());
    EXPECT_EQ(asked, QStringList{written});
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(fileBytes(written), first);

    // Accepting replaces it.
    answer = true;
    shown = 0;
    auto quiet =
        PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(std::vector<double>(100)));
    EXPECT_EQ(PTSoundSavePanel::saveAudioFile(nullptr, quiet), written);
    // 100 frames instead of the earlier 88200 shows that the new clip took the place of the old
    // one and that nothing of the longer file remains.
    EXPECT_EQ(SRAudioFile(written.toStdString()).frameLength(), 100);
    EXPECT_EQ(fileBytes(typed), "another sound");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(SoundSavePanelTest, OptionsOfferOnlyWhatTheTypeTakes) {
    act = [&](QFileDialog& panel) {
        auto* area = panel.findChild<QWidget*>("exportOptions");
        EXPECT_TRUE(area);
        if (!area) return false;
        auto* rate = area->findChild<QComboBox*>("sampleRate");
        auto* depth = area->findChild<QComboBox*>("depth");
        auto* dither = area->findChild<QCheckBox*>("dither");
        auto* level = area->findChild<QComboBox*>("level");
        auto* loudness = area->findChild<QDoubleSpinBox*>("loudness");
        auto* ceiling = area->findChild<QDoubleSpinBox*>("ceiling");
        auto* fade = area->findChild<QSpinBox*>("fade");
        EXPECT_TRUE(rate && depth && dither && level && loudness && ceiling && fade);
        if (!(rate && depth && dither && level && loudness && ceiling && fade)) return false;

        // The rates are compared as whole ordered lists. An empty depth list means the menu must
        // be disabled, and its texts are then not compared. The Ogg Opus row has to stay last,
        // because the check after the loop reads the rate that this type leaves selected when
        // 44100 is not in its list.
        struct Case {
            std::string type;
            QList<int> rates;
            QStringList depths; // empty: the codec sets it
        } cases[] = {
            {"WAVE",
             {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000},
             {"8-bit", "16-bit", "24-bit", "32-bit", "32-bit float", "64-bit float"}},
            {"FLAC",
             {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000},
             {"8-bit", "16-bit", "24-bit"}},
            {"MPEG Layer 3", {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}, {}},
            {"Ogg Opus", {8000, 12000, 16000, 24000, 48000}, {}},
        };
        for (const Case& c : cases) {
            chooseType(panel, c.type);
            EXPECT_EQ(itemData(rate), c.rates) << c.type;
            QStringList depths;
            for (int i = 0; i < depth->count(); ++i)
                depths << depth->itemText(i);
            EXPECT_EQ(depth->isEnabled(), !c.depths.isEmpty()) << c.type;
            if (!c.depths.isEmpty()) EXPECT_EQ(depths, c.depths) << c.type;
        }
        // Opus cannot take 44100 Hz: the next rate it takes is shown.
        EXPECT_EQ(rate->currentData().toInt(), 48000);

        // Loops only where readers find them; elsewhere the switch is off and says why.
        auto* loop = area->findChild<QCheckBox*>("loop");
        EXPECT_TRUE(loop);
        if (!loop) return false;
        for (const auto& [type, enabled] :
             {std::pair{"WAVE", true}, {"AIFF", true}, {"Wave64", false}, {"FLAC", false}}) {
            chooseType(panel, type);
            EXPECT_EQ(loop->isEnabled(), enabled) << type;
            // The tool tip must begin with the type's name exactly when the switch is off, so this
            // checks both that a reason is given for Wave64 and FLAC and that it disappears for
            // WAVE and AIFF.
            EXPECT_EQ(loop->toolTip().startsWith(QLatin1String(type)), !enabled) << loop->toolTip().toStdString();
        }

        // Dither only where samples lose bits to 16 or fewer.
        chooseType(panel, "WAVE");
        for (const auto& [title, enabled] :
             {std::pair{"16-bit", true}, {"8-bit", true}, {"24-bit", false}, {"32-bit float", false}}) {
            // Here activated is not emitted, so the dither switch has to follow the change of
            // index itself.
            depth->setCurrentIndex(depth->findText(title));
            EXPECT_EQ(dither->isEnabled(), enabled) << title;
        }
        // Level fields follow the level chosen; typed values outside the range cannot be entered.
        choose(level, int(PTExportOptions::Level::None));
        EXPECT_FALSE(loudness->isEnabled() || ceiling->isEnabled());
        choose(level, int(PTExportOptions::Level::Peak));
        EXPECT_TRUE(ceiling->isEnabled() && !loudness->isEnabled());
        choose(level, int(PTExportOptions::Level::Loudness));
        EXPECT_TRUE(ceiling->isEnabled() && loudness->isEnabled());
        struct Typed {
            QAbstractSpinBox* box;
            const char* text;
        } typed[] = {{loudness, "-99"}, {loudness, "12"}, {ceiling, "6"},
                     {ceiling, "-75"},  {fade, "5000"},   {fade, "-5"}};
        // Selecting the old text first makes the typed characters replace it. interpretText
        // commits what was typed even if Tab did not move the focus, which can happen while the
        // window is not active. The checks below ask for a value in range and leave open which one
        // the box settles on.
        for (const Typed& t : typed) {
            t.box->setFocus();
            t.box->selectAll();
            QTest::keyClicks(t.box, t.text);
            QTest::keyClick(t.box, Qt::Key_Tab);
            t.box->interpretText();
        }
        EXPECT_GE(loudness->value(), PTExportOptions::minLoudness);
        EXPECT_LE(loudness->value(), PTExportOptions::maxLoudness);
        EXPECT_GE(ceiling->value(), PTExportOptions::minCeiling);
        EXPECT_LE(ceiling->value(), PTExportOptions::maxCeiling);
        EXPECT_GE(fade->value(), 0);
        EXPECT_LE(fade->value(), int(PTExportOptions::maxFade));
        return false;
    };
    PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
}

TEST_F(SoundSavePanelTest, ChosenOptionsAreWrittenAndRemembered) {
    act = [&](QFileDialog& panel) {
        chooseType(panel, "WAVE");
        auto* area = panel.findChild<QWidget*>("exportOptions");
        if (!area) return false;
        choose(area->findChild<QComboBox*>("sampleRate"), 48000);
        choose(area->findChild<QComboBox*>("channels"), 2);
        auto* depth = area->findChild<QComboBox*>("depth");
        const int sixteen = depth->findText("16-bit");
        depth->setCurrentIndex(sixteen);
        emit depth->activated(sixteen);
        choose(area->findChild<QComboBox*>("level"), int(PTExportOptions::Level::Peak));
        area->findChild<QDoubleSpinBox*>("ceiling")->setValue(-3);
        area->findChild<QSpinBox*>("fade")->setValue(5);
        panel.selectFile(QDir(home.path()).filePath("chosen"));
        return true;
    };
    const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
    ASSERT_EQ(path, QDir(home.path()).filePath("chosen.wav")) << messages.join('\n').toStdString();
    {
        SRAudioFile file(path.toStdString());
        EXPECT_EQ(file.format()->samplingRate(), 48000);
        EXPECT_EQ(file.format()->channelsPerFrame(), 2u);
        EXPECT_EQ(file.format()->bitsPerChannel(), 16u);
        // The 2 seconds stay 2 seconds: 88200 × 48000 / 44100 = 96000 frames. Neither the second
        // channel nor the fade adds frames.
        EXPECT_EQ(file.frameLength(), 96000);
    }

    // The next export starts with the same options, also after another type was shown.
    act = [&](QFileDialog& panel) {
        auto* area = panel.findChild<QWidget*>("exportOptions");
        if (!area) return false;
        // MP3 has no depth to choose, so the detour passes through a state without the 16-bit
        // entry. Coming back to WAVE must restore the remembered depth and not a default.
        chooseType(panel, "MPEG Layer 3");
        chooseType(panel, "WAVE");
        EXPECT_EQ(area->findChild<QComboBox*>("sampleRate")->currentData().toInt(), 48000);
        EXPECT_EQ(area->findChild<QComboBox*>("channels")->currentData().toInt(), 2);
        EXPECT_EQ(area->findChild<QComboBox*>("depth")->currentText(), "16-bit");
        // The test does not touch the dither switch, so this expects it to be on by itself for a
        // 16-bit export.
        EXPECT_TRUE(area->findChild<QCheckBox*>("dither")->isChecked());
        EXPECT_EQ(area->findChild<QComboBox*>("level")->currentData().toInt(),
                  int(PTExportOptions::Level::Peak));
        EXPECT_EQ(area->findChild<QDoubleSpinBox*>("ceiling")->value(), -3.0);
        EXPECT_EQ(area->findChild<QSpinBox*>("fade")->value(), 5);
        return false;
    };
    PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A loudness target for a sound too quiet to be measured: the file is written at its own level and
// the user is told.
TEST_F(SoundSavePanelTest, ASoundBelowTheLoudnessGateIsWrittenAndTold) {
    std::vector<double> samples(88200);
    // A sine of peak 0.0002 has a mean square of 2e-8, about -77 dB, which lies below the absolute
    // gate of -70 LUFS. No block passes the gate, so there is no measured loudness from which a
    // gain could be derived.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.0002 * std::sin(double(i) * 0.05);
    const auto faint = PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(samples));
    QStringList told;
    PTSoundSavePanel::setLevelReporter([&](const QString& message) { told << message; });
    act = [&](QFileDialog& panel) {
        chooseType(panel, "WAVE");
        auto* area = panel.findChild<QWidget*>("exportOptions");
        if (!area) return false;
        choose(area->findChild<QComboBox*>("level"), int(PTExportOptions::Level::Loudness));
        panel.selectFile(QDir(home.path()).filePath("faint"));
        return true;
    };
    const QString path = PTSoundSavePanel::saveAudioFile(nullptr, faint);
    ASSERT_EQ(path, QDir(home.path()).filePath("faint.wav")) << messages.join('\n').toStdString();
    ASSERT_EQ(told.size(), 1);
    // The message has to name both the file and the threshold, so that the user learns which
    // export missed its target and why.
    EXPECT_TRUE(told.front().contains("faint.wav") && told.front().contains("-70 LUFS")) << told.front().toStdString();
    const ReadBackSound back = readAudioFileAsDoubles(path.toStdString());
    ASSERT_EQ(back.samples.size(), samples.size());
    // Checks 89 samples, spaced 997 apart so that they fall on different phases of the sine, whose
    // period is about 126 samples. The tolerance of 1e-9 rules out a changed level and also shows
    // that the depth used when none is chosen is finer than 24 bits.
    for (size_t i = 0; i < samples.size(); i += 997) EXPECT_NEAR(back.samples[i], samples[i], 1e-9);
}

namespace {

// The first four bytes tell the container apart whatever the file is called: RIFF for WAVE, FORM
// for AIFF, fLaC for FLAC. An unreadable file gives an empty result.
QByteArray magicOf(const QString& path) { return fileBytes(path).left(4); }

QString entryShown(QFileDialog& panel) {
    auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
    return popUp ? popUp->currentText() : QString();
}

// Gives the pop-up title for a type's name, or an empty string if the library does not list that
// name.
QString titleOf(const std::string& typeName) {
    for (const auto& t : SRAudioFileType::encodableFileTypes())
        if (t->name() == typeName) return QString::fromStdString(nameAndExtensions(*t));
    return {};
}

} // namespace

// A typed extension of a listed type chooses the type and the name stays as typed; a name without
// one gets the entry's; an unknown one asks. The type written is where the next panel starts.
TEST_F(SoundSavePanelTest, TypedExtensionChoosesTheTypeAndAnUnknownOneAsks) {
    using Answer = PTSoundSavePanel::UnknownExtensionAnswer;
    // The order of the rows matters, since the type written by one is where the next panel starts.
    // The last row writes nothing, so the panel after it still starts on WAVE from the row before,
    // although AIFF was picked. Take 1.5 shows that .5 counts as part of the name: the extension
    // is added without a question. With KeepName the contents are WAVE under the name keep.xyz. In
    // rows with `asked` 0 the answer is not used.
    struct Case {
        std::string entry;          // the entry left as shown
        QString typed;              // the name typed
        Answer answer;              // to the question, when asked
        QString written;            // empty: nothing is written
        QByteArray magic;           // the file's first bytes
        std::string typeAfter;      // the entry the next panel starts on
        int asked;                  // how many times the question came
    } cases[] = {
        {"AIFF", "x.wav", Answer::AddExtension, "x.wav", "RIFF", "WAVE", 0},
        {"WAVE", "a.aif", Answer::AddExtension, "a.aif", "FORM", "AIFF", 0},
        {"AIFF", "b.flac", Answer::AddExtension, "b.flac", "fLaC", "FLAC", 0},
        {"FLAC", "Take 1.5", Answer::AddExtension, "Take 1.5.flac", "fLaC", "FLAC", 0},
        {"WAVE", "bell.xyz", Answer::AddExtension, "bell.xyz.wav", "RIFF", "WAVE", 1},
        {"WAVE", "keep.xyz", Answer::KeepName, "keep.xyz", "RIFF", "WAVE", 1},
        {"AIFF", "again.xyz", Answer::ChooseAgain, "", "", "WAVE", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        int asked = 0, shown = 0;
        QString askedType;
        // Installed anew for each row because it refers to that row's counters and answer.
        PTSoundSavePanel::setUnknownExtensionQuestion([&](QWidget*, const QString&, const QString& type, const QString&) {
            ++asked;
            askedType = type;
            return c.answer;
        });
        act = [&](QFileDialog& panel) {
            // ChooseAgain leads back to the panel, so a second showing is expected in that row
            // alone. Cancelling it ends the export.
            if (++shown > 1) return false; // back in the panel after "choose again": cancelled
            chooseType(panel, c.entry);
            panel.selectFile(QDir(home.path()).filePath(c.typed));
            return true;
        };
        const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
        EXPECT_EQ(asked, c.asked);
        if (c.asked) EXPECT_EQ(askedType.toStdString(), c.entry);
        if (c.written.isEmpty()) {
            EXPECT_TRUE(path.isEmpty());
            EXPECT_EQ(shown, 2);
            EXPECT_FALSE(QFileInfo::exists(QDir(home.path()).filePath(c.typed)));
        } else {
            EXPECT_EQ(path, QDir(home.path()).filePath(c.written));
            EXPECT_EQ(magicOf(path), c.magic);
            EXPECT_EQ(SRAudioFile(path.toStdString()).frameLength(), 88200);
        }
        // A second export is opened just to read the entry it starts on, then cancelled so that it
        // writes nothing and leaves the remembered type alone.
        act = [&](QFileDialog& panel) {
            EXPECT_EQ(entryShown(panel), titleOf(c.typeAfter));
            return false;
        };
        PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// Typing a listed extension into the name shows that type's entry and options at once, and the
// name stays as typed.
TEST_F(SoundSavePanelTest, TypingAnExtensionShowsItsEntryAndKeepsTheName) {
    act = [&](QFileDialog& panel) {
        auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
        auto* depth = panel.findChild<QComboBox*>("depth");
        EXPECT_TRUE(name && depth);
        if (!name || !depth) return false;
        chooseType(panel, "WAVE");
        // The rows build on each other: tone.xyz has no listed type, so the entry must stay on
        // FLAC from the row before. The extension aif is not the one AIFF adds by itself, which is
        // aiff, so that row would show a name being rewritten when the entry changes.
        struct Typed {
            const char* text;
            std::string entry;
            bool depthChosen; // whether the type has depths to choose
        } typed[] = {{"tone.mp3", "MPEG Layer 3", false}, {"tone.aif", "AIFF", true}, {"tone.flac", "FLAC", true},
                     {"tone.xyz", "FLAC", true}};
        for (const Typed& t : typed) {
            name->setFocus();
            name->selectAll();
            // The keys arrive one by one, so the panel also sees unfinished names such as tone.f.
            // Reacting to these must not alter the field, or the following characters would land
            // in a changed text.
            QTest::keyClicks(name, t.text);
            EXPECT_EQ(name->text(), QString::fromLatin1(t.text));
            EXPECT_EQ(entryShown(panel), titleOf(t.entry)) << t.text;
            EXPECT_EQ(depth->isEnabled(), t.depthChosen) << t.text;
        }
        name->selectAll();
        // The name is typed and selectFile is not called, so the path written comes from the name
        // field and the panel's current folder.
        QTest::keyClicks(name, "tone.aif");
        return true;
    };
    const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
    EXPECT_EQ(path, QDir(home.path()).filePath("tone.aif"));
    EXPECT_EQ(magicOf(path), "FORM");
}

// The depth menu shows its whole entry after the type changes to one whose codec sets the depth.
TEST_F(SoundSavePanelTest, TheDepthMenuShowsItsWholeEntry) {
    act = [&](QFileDialog& panel) {
        auto* depth = panel.findChild<QComboBox*>("depth");
        EXPECT_TRUE(depth);
        if (!depth) return false;
        chooseType(panel, "WAVE");
        // The widths are real only after the panel has been shown and the pending layout events
        // have run, which is also why events are processed again after each change of type.
        panel.show();
        QCoreApplication::processEvents();
        for (const std::string type : {"MPEG Layer 3", "WAVE", "Ogg Opus"}) {
            chooseType(panel, type);
            QCoreApplication::processEvents();
            // The option is filled by hand because QComboBox::initStyleOption is protected. The
            // style then reports the part of the box left for text once the frame and arrow are
            // taken off.
            QStyleOptionComboBox option;
            option.initFrom(depth);
            option.currentText = depth->currentText();
            option.editable = false;
            option.rect = depth->rect();
            const QRect field = depth->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, depth);
            // Compares pixels with pixels: the room for the text against the width of the text in
            // the menu's own font. A menu that kept the width of shorter entries would cut off a
            // longer one here.
            EXPECT_GE(field.width(), depth->fontMetrics().horizontalAdvance(depth->currentText()))
                << type << ": " << depth->currentText().toStdString();
        }
        return false;
    };
    PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
}

// WAV files hold their tags in a LIST INFO chunk, so the panel offers Tags for them and writes them
// when asked; AIFF holds none that the panel writes.
TEST_F(SoundSavePanelTest, WavFilesTakeTagsWhenAsked) {
    // Both rounds write tagged.wav, so the second one meets the first one's file and needs the
    // question answered with yes.
    PTSoundSavePanel::setReplaceQuestion([](QWidget*, const QString&) { return true; });
    // The round with tags comes first, so the round without them also proves that no tag bytes of
    // the replaced file survive.
    for (const bool wanted : {true, false}) {
        act = [&](QFileDialog& panel) {
            auto* tags = panel.findChild<QCheckBox*>("tags");
            auto* comment = panel.findChild<QLineEdit*>("comment");
            EXPECT_TRUE(tags && comment);
            if (!tags || !comment) return false;
            chooseType(panel, "AIFF");
            EXPECT_FALSE(tags->isEnabled());
            chooseType(panel, "WAVE");
            EXPECT_TRUE(tags->isEnabled());
            tags->setChecked(wanted);
            // The comment is filled in for both rounds. With the switch off it must stay out of
            // the file even though the field has text.
            comment->setText("a bell");
            panel.selectFile(QDir(home.path()).filePath("tagged"));
            return true;
        };
        const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
        ASSERT_EQ(path, QDir(home.path()).filePath("tagged.wav")) << messages.join('\n').toStdString();
        const QByteArray bytes = fileBytes(path);
        EXPECT_EQ(bytes.contains("INAM"), wanted);
        EXPECT_EQ(bytes.contains("LIST"), wanted);
        EXPECT_EQ(bytes.contains("ICMT"), wanted);
        EXPECT_EQ(bytes.contains("a bell"), wanted);
        EXPECT_EQ(bytes.contains("Pebbletone"), wanted);
        // The tag chunk must not be counted as sound, so the length is the same with and without
        // it.
        EXPECT_EQ(SRAudioFile(path.toStdString()).frameLength(), 88200);
    }
}
