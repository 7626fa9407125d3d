#include "blocks/PTSoundSavePanel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTSoundExport.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "synthesis/PTAudioClip.h"

namespace {

PTSoundSavePanel::Runner& runner() {
    static PTSoundSavePanel::Runner r;
    return r;
}

QString firstExtension(const SRAudioFileType& type) {
    const std::vector<std::string> extensions = type.extensions();
    return extensions.empty() ? QString() : QString::fromStdString(extensions.front());
}

// "WAVE    [wav ,wave](*.wav *.wave)": the title as the entry shows it (the dialog hides the
// patterns), then the patterns that filter the folder's files.
QString nameFilter(const SRAudioFileType& type) {
    QStringList patterns;
    for (const std::string& e : type.extensions()) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return QString::fromStdString(nameAndExtensions(type)) + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace

void PTSoundSavePanel::setRunner(Runner r) { runner() = std::move(r); }

QString PTSoundSavePanel::pathWithRequiredExtension(const QString& path, const QString& extension) {
    if (extension.isEmpty() || QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) == 0) return path;
    return path + QLatin1Char('.') + extension;
}

QString PTSoundSavePanel::saveAudioFile(QWidget* parent, const std::shared_ptr<PTAudioClip>& clip) {
    QString written;
    runReportingExceptions(parent, QObject::tr("The sound could not be saved."), [&] {
        // Read anew every time: the list follows what the library can encode now.
        const auto types = SRAudioFileType::encodableFileTypes();
        if (!clip || types.empty()) return;

        QFileDialog panel(parent, localizedString("PTSoundSavePanelTitle"));
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        panel.setOption(QFileDialog::HideNameFilterDetails, true);
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        QStringList filters;
        for (const auto& type : types) filters << nameFilter(*type);
        panel.setNameFilters(filters);
        // The dialog squeezes runs of spaces in its filters; its pop-up shows the titles as they are.
        filters = panel.nameFilters();
        auto* popUp = panel.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (popUp && size_t(popUp->count()) == types.size())
            for (size_t i = 0; i < types.size(); ++i)
                popUp->setItemText(int(i), QString::fromStdString(nameAndExtensions(*types[i])));
        auto typeAt = [&](qsizetype index) { return types[size_t(std::clamp<qsizetype>(index, 0, qsizetype(types.size()) - 1))]; };
        // Choosing an entry requires its type's first extension.
        if (popUp)
            QObject::connect(popUp, &QComboBox::currentIndexChanged, &panel,
                             [&](int index) { panel.setDefaultSuffix(firstExtension(*typeAt(index))); });
        else
            QObject::connect(&panel, &QFileDialog::filterSelected, &panel, [&](const QString& filter) {
                panel.setDefaultSuffix(firstExtension(*typeAt(filters.indexOf(filter))));
            });
        panel.setDefaultSuffix(firstExtension(*types.front()));
        panel.setDirectory(QDir::homePath());
        panel.selectFile(localizedString("PTUntitledAudioFileName"));

        const bool confirmed = runner() ? runner()(panel) : panel.exec() == QDialog::Accepted;
        if (!confirmed || panel.selectedFiles().isEmpty()) return;

        const auto type = typeAt(popUp ? popUp->currentIndex() : filters.indexOf(panel.selectedNameFilter()));
        const QString path = pathWithRequiredExtension(panel.selectedFiles().first(), firstExtension(*type));
        PTSoundExport::writeAudioClip(*clip, QFile::encodeName(path).toStdString(), *type);
        written = path;
    });
    return written;
}
