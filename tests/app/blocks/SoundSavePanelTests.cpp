// The sound block's export dialog: its entries and titles, the required extension, cancelling, the
// written file, and failures shown instead of crashing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTSoundBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "export/PTAudioFileTypeNames.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "sonarith/files/SRAudioFile.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTAudioClip.h"

namespace {

std::shared_ptr<PTAudioClip> twoSecondClip() {
    std::vector<double> samples(88200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5 * std::sin(double(i) * 0.05);
    return PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(samples));
}

// Runs each test with the home folder in a scratch folder, the panel answered by `act` and failure
// messages collected.
class SoundSavePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        PTSoundSavePanel::setRunner([this](QFileDialog& panel) { return act(panel); });
        setErrorReporter([this](QWidget*, const QString& text, const QString& details) { messages << text + " " + details; });
    }
    void TearDown() override {
        PTSoundSavePanel::setRunner({});
        setErrorReporter({});
        qputenv("HOME", oldHome);
    }
    QStringList homeFiles() const { return QDir(home.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir home;
    QByteArray oldHome;
    std::function<bool(QFileDialog&)> act;
    QStringList messages;
};

} // namespace

TEST_F(SoundSavePanelTest, OffersEveryEncodableTypeAndCancelWritesNothing) {
    const auto types = SRAudioFileType::encodableFileTypes();
    bool ran = false;
    act = [&](QFileDialog& panel) {
        ran = true;
        EXPECT_EQ(panel.windowTitle(), localizedString("PTSoundSavePanelTitle"));
        EXPECT_FALSE(panel.windowTitle().isEmpty());
        EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QDir(panel.directory()).canonicalPath(), QDir(home.path()).canonicalPath());
        auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
        EXPECT_TRUE(name && name->text() == localizedString("PTUntitledAudioFileName"));
        // The pop-up: one entry per type in the library's order, titled as the library names it.
        auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
        EXPECT_TRUE(popUp);
        if (!popUp) return false;
        EXPECT_EQ(size_t(popUp->count()), types.size());
        for (int i = 0; i < popUp->count() && size_t(i) < types.size(); ++i)
            EXPECT_EQ(popUp->itemText(i).toStdString(), nameAndExtensions(*types[size_t(i)]));
        EXPECT_EQ(popUp->currentIndex(), 0);
        EXPECT_EQ(panel.defaultSuffix().toStdString(), types.front()->extensions().front());
        return false; // cancel
    };
    EXPECT_TRUE(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()).isEmpty());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(homeFiles().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SoundSavePanelTest, ChosenEntryRequiresItsExtensionAndTheWholeClipIsWritten) {
    const auto types = SRAudioFileType::encodableFileTypes();
    struct Case {
        std::string type;  // the entry chosen
        QString typedName; // what the user typed
        QString written;   // the file that must appear
    } cases[] = {
        {"FLAC", "sound", "sound.flac"},
        {"WAVE", "typed.mp3", "typed.mp3.wav"},
        {"WAVE", "Loud.WAV", "Loud.WAV"},
        {"AIFF", "a", "a.aiff"},
    };
    for (const Case& c : cases) {
        QString suffixShown;
        act = [&](QFileDialog& panel) {
            // The user picks the type's entry in the pop-up with the keyboard.
            auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
            if (!popUp) return false;
            for (size_t i = 0; i < types.size() && types[i]->name() != c.type; ++i) QTest::keyClick(popUp, Qt::Key_Down);
            suffixShown = panel.defaultSuffix();
            panel.selectFile(QDir(home.path()).filePath(c.typedName));
            return true;
        };
        const QString path = PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip());
        EXPECT_EQ(path.toStdString(), QDir(home.path()).filePath(c.written).toStdString()) << c.type;
        const auto type = std::find_if(types.begin(), types.end(), [&](auto& t) { return t->name() == c.type; });
        ASSERT_NE(type, types.end());
        EXPECT_EQ(suffixShown.toStdString(), (*type)->extensions().front());
        SRAudioFile file(path.toStdString());
        EXPECT_EQ(file.frameLength(), 88200) << c.type;
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(SoundSavePanelTest, FailureIsShownWithItsReason) {
    act = [&](QFileDialog& panel) {
        panel.selectFile(QDir(home.path()).filePath("missing/folder/x"));
        return true;
    };
    EXPECT_TRUE(PTSoundSavePanel::saveAudioFile(nullptr, twoSecondClip()).isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("File not Found or invalid")) << messages.first().toStdString();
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
    block.saveButton()->click();
    const QStringList written = QDir(home.path()).entryList({"button.*"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const ReadBackSound back = readAudioFileAsDoubles(QDir(home.path()).filePath(written.first()).toStdString());
    ASSERT_EQ(back.samples.size(), 88200u);
    double worst = 0;
    for (size_t i = 0; i < back.samples.size(); ++i)
        worst = std::max(worst, std::fabs(back.samples[i] - block.audioClip()->data()->samples()[i]));
    EXPECT_LE(worst, 1.0 / 2147483648.0);
    EXPECT_TRUE(messages.isEmpty());
}
