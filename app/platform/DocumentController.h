#pragma once
// DocumentController: the program's open documents, one window each. New, Open (also from the
// recent files), Save, Save As, Revert to Saved, Close and Quit, with the unsaved-changes prompt
// on close and quit. The program makes one controller at start with a factory of its document
// class; the windows' menus reach it through sharedController().
//
// The interactive pieces (the prompt, the file dialogs, the confirmation of a revert) go through
// replaceable functions so that tests can answer them.
//
// Threads: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QSettings;
class QWidget;
class WindowDocument;

class DocumentController : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<WindowDocument>()>;
    enum class SaveChoice { Save, DontSave, Cancel };
    using SavePrompt = std::function<SaveChoice(WindowDocument* document)>;
    // Answers a path, or an empty string when the user cancels.
    using FileDialog = std::function<QString(QWidget* parent, bool forSaving, const QString& proposedPath)>;
    using Confirmation = std::function<bool(WindowDocument* document)>;

    // typeName and extension name the documents' files ("Pebbletone Project", "pebbletone").
    DocumentController(Factory factory, QString typeName, QString extension, QObject* parent = nullptr);
    ~DocumentController() override;

    // The controller made last (the program has one); null when none exists.
    static DocumentController* sharedController();

    const std::vector<std::unique_ptr<WindowDocument>>& documents() const { return _documents; }
    WindowDocument* documentForFile(const QString& path) const;

    // A new untitled document in a window of its own, shown.
    WindowDocument* newDocument();
    // The file in a new window, or the window that already shows it, raised. On failure answers null
    // and sets error (nothing is shown).
    WindowDocument* openDocument(const QString& path, QString* error);

    // The menu commands; failures are shown in a message box.
    void openDocumentWithDialog(QWidget* parent);
    void openRecentDocument(const QString& path, QWidget* parent);
    // Save without a file asks for one. Answers whether the document was saved.
    bool saveDocument(WindowDocument* document);
    bool saveDocumentAs(WindowDocument* document);
    bool revertDocumentToSaved(WindowDocument* document);
    // Asks about unsaved changes first; answers whether the document was closed.
    bool closeDocument(WindowDocument* document);
    // Closes every document (asking for each modified one); answers false when the user cancelled.
    bool closeAllDocuments();
    // Closes every document and, unless cancelled, quits the application.
    void quit();

    // Recent files, newest first, at most maxRecentFiles.
    static constexpr int maxRecentFiles = 10;
    QStringList recentFiles() const;
    void noteRecentFile(const QString& path);
    void clearRecentFiles();
    // Where the recent files are kept (the program's settings by default; tests give a file).
    void setSettingsFile(const QString& path);

    void setSavePrompt(SavePrompt prompt) { _savePrompt = std::move(prompt); }
    void setFileDialog(FileDialog dialog) { _fileDialog = std::move(dialog); }
    void setRevertConfirmation(Confirmation confirmation) { _confirmRevert = std::move(confirmation); }

    // Called by a document's window when it is asked to close (by the window manager or Close).
    bool windowShouldClose(WindowDocument* document);

signals:
    void recentFilesChanged();
    void documentsChanged();

private:
    WindowDocument* addDocument(std::unique_ptr<WindowDocument> document);
    int nextUntitledNumber() const;
    QSettings& settings() const;
    QString askForPath(WindowDocument* document, bool forSaving);

    bool canCloseDocument(WindowDocument* document);
    void removeDocument(WindowDocument* document, bool closeWindow);

    Factory _factory;
    QString _typeName;
    QString _extension;
    std::vector<std::unique_ptr<WindowDocument>> _documents;
    mutable std::unique_ptr<QSettings> _settings;
    SavePrompt _savePrompt;
    FileDialog _fileDialog;
    Confirmation _confirmRevert;
};
