// The document window's layout: the settings and create button along the top, the three wave
// canvases with their captions, the result area, the toolbox, the trash, all in scroll areas that
// follow the window's size. PTDocument.cpp holds the document's behaviour.
#include "document/PTDocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include "blocks/PTBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTKeys.h"
#include "document/PTLiveAudition.h"
#include "document/PTVariationCommands.h"
#include "extensions/HelpButton.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/LongWork.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSoundOutput.h"
#include "synthesis/PTSoundParameters.h"

namespace {
// A bold title with a short hint in the palette's quiet text colour.
QLabel* caption(const QString& title, const QString& hint, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QColor text = label->palette().color(QPalette::WindowText), back = label->palette().color(QPalette::Window);
    const QString quiet = QColor::fromRgbF(0.55f * text.redF() + 0.45f * back.redF(),
                                           0.55f * text.greenF() + 0.45f * back.greenF(),
                                           0.55f * text.blueF() + 0.45f * back.blueF())
                              .name();
    label->setTextFormat(Qt::RichText);
    label->setText(hint.isEmpty() ? QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped())
                                  : QStringLiteral("<b>%1</b>&nbsp;&nbsp;<span style=\"color:%2\">%3</span>")
                                        .arg(title.toHtmlEscaped(), quiet, hint.toHtmlEscaped()));
    return label;
}

// A number field that lets any number be typed and refuses one outside its range when the user is
// done (Return, or the focus leaves): the range is named in the status bar and beside the field,
// and the field shows the value it had. A spin box alone would drop the keystroke that leaves the
// range, silently turning 1000 into 100.
class RangeCheckedField : public QDoubleSpinBox {
public:
    RangeCheckedField(const QString& what, QWidget* parent) : QDoubleSpinBox(parent), _what(what) {}

    // The note for an entry out of range (or no number at all).
    QString rangeMessage() const {
        const QString unit = suffix().trimmed();
        return QObject::tr("The %1 must be from %2 to %3 %4; it stays at %5.")
            .arg(_what, locale().toString(minimum(), 'g', 6), locale().toString(maximum(), 'g', 6), unit,
                 textFromValue(value()) + suffix());
    }

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QDoubleSpinBox::validate(text, pos);
        if (state != QValidator::Invalid) return state;
        // Any number, or the start of one, may stand while typing.
        static const QRegularExpression partialNumber(QStringLiteral("^[+-]?[0-9]*([.,][0-9]*)?$"));
        return partialNumber.match(typed(text)).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) noteRefusal();
        QDoubleSpinBox::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        if (event->reason() != Qt::PopupFocusReason) noteRefusal();
        QDoubleSpinBox::focusOutEvent(event);
    }

private:
    // The text without the unit.
    QString typed(QString text) const {
        text = text.trimmed();
        const QString unit = suffix().trimmed();
        if (!unit.isEmpty() && text.endsWith(unit)) text.chop(unit.size());
        return text.trimmed();
    }
    // Before the spin box interprets the text: when it will not take it, it shows its value again.
    void noteRefusal() {
        QString text = lineEdit()->displayText();
        int pos = lineEdit()->cursorPosition();
        if (QDoubleSpinBox::validate(text, pos) == QValidator::Acceptable) return;
        const QString copy = text;
        fixup(text);
        if (text != copy && QDoubleSpinBox::validate(text, pos) == QValidator::Acceptable) return;
        showStatusMessage(this, rangeMessage());
    }

    QString _what;
};

// A scroll area that stays where it is when Tab enters or leaves the container it shows: a plain
// one brings the container's middle into view, which for a toolbox or a long canvas is a jump the
// user did not ask for. A control inside a block that Tab reaches is still brought into view; the
// containers bring their focus mark into view themselves.
class StillScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override {
        if (!QWidget::focusNextPrevChild(next)) return false;
        QWidget* now = QApplication::focusWidget();
        if (now && widget() && now != widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now);
        return true;
    }
};

QScrollArea* scrollArea(bool horizontal, const QString& accessibleName, QWidget* parent) {
    auto* area = new StillScrollArea(parent);
    area->setAccessibleName(accessibleName);
    area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    return area;
}
} // namespace

void PTDocument::buildWindow(DocumentWindow* window) {
    auto* central = new QWidget(window);
    central->setObjectName(QStringLiteral("PTDocument"));
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(10);

    // Settings and the create button along the top.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* durationLabel = new QLabel(tr("Duration"), central);
    _durationField = new RangeCheckedField(tr("duration"), central);
    _durationField->setRange(minimumDuration, maximumDuration);
    _durationField->setDecimals(2);
    _durationField->setSingleStep(0.5);
    _durationField->setSuffix(tr(" s"));
    _durationField->setKeyboardTracking(false);
    _durationField->setToolTip(tr("Length of the sound to create, in seconds (0.01 to 600)"));
    // Named as its label; the unit comes after the name, not inside it.
    _durationField->setAccessibleName(durationLabel->text());
    _durationField->setAccessibleDescription(tr("in seconds, 0.01 to 600"));
    durationLabel->setBuddy(_durationField);

    auto* pitchLabel = new QLabel(tr("Pitch"), central);
    _frequencyField = new RangeCheckedField(tr("pitch"), central);
    _frequencyField->setRange(minimumFrequency, maximumFrequency);
    _frequencyField->setDecimals(2);
    _frequencyField->setSingleStep(0.25);
    _frequencyField->setSuffix(tr(" oct"));
    _frequencyField->setKeyboardTracking(false);
    _frequencyField->setToolTip(tr("Base pitch in octaves above 80 Hz (-2 to 7.9); the pitch canvas moves around it"));
    _frequencyField->setAccessibleName(pitchLabel->text());
    _frequencyField->setAccessibleDescription(tr("in octaves above 80 hertz, -2 to 7.9"));
    pitchLabel->setBuddy(_frequencyField);
    _hertzLabel = new QLabel(central);
    _hertzLabel->setMinimumWidth(_hertzLabel->fontMetrics().horizontalAdvance(QStringLiteral("= 19999.9 Hz")));

    auto* create = new QPushButton(central->style()->standardIcon(QStyle::SP_MediaPlay), tr("Create"), central);
    create->setDefault(true);
    create->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    create->setToolTip(tr("Create the sound from the canvases and play it (Ctrl+Return)"));
    create->setMinimumWidth(create->sizeHint().width() + 24);
    _createButton = create;
    _helpButton = helpButtonWithControlSize(RegularControlSize);
    _helpButton->setParent(central);
    _helpButton->setToolTip(tr("Help on the toolboxes and blocks"));
    _helpButton->setAccessibleName(tr("Help"));

    // Ready-made waveforms: a pull-down of actions tagged 0 to 2.
    auto* preset = new QPushButton(tr("Wave Preset"), central);
    preset->setToolTip(tr("Replace the wave with a ready-made one (undoable)"));
    auto* presets = new QMenu(preset);
    const std::pair<QString, QString> presetNames[] = {
        {tr("Whistle"), tr("A smooth, sine-like wave")},
        {tr("Pig"), tr("A square wave at a quarter of full scale")},
        {tr("Mossie"), tr("Two narrow bumps with long pauses: a thin, buzzing wave")},
    };
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = presets->addAction(presetNames[tag].first);
        a->setData(tag);
        a->setToolTip(presetNames[tag].second);
        a->setStatusTip(presetNames[tag].second);
        connect(a, &QAction::triggered, this, [this, a] { setPresetWaveForm(static_cast<const QObject*>(a)); });
    }
    presets->setToolTipsVisible(true);
    preset->setMenu(presets);
    _presetButton = preset;

    bar->addWidget(preset);
    bar->addSpacing(12);
    bar->addWidget(durationLabel);
    bar->addWidget(_durationField);
    bar->addSpacing(12);
    bar->addWidget(pitchLabel);
    bar->addWidget(_frequencyField);
    bar->addWidget(_hertzLabel);
    bar->addStretch(1);
    _soundOutput = std::make_unique<PTSoundOutput>(samplingRate);
    _liveAudition = new PTLiveAudition(this);
    _keys = new PTKeys(this);
    connect(_liveAudition, &PTLiveAudition::soundChanged, _keys, &PTKeys::soundChanged);
    bar->addWidget(_liveAudition->makeSwitchButton(central));
    bar->addWidget(_keys->makeSwitchButton(central));
    bar->addWidget(create);
    bar->addWidget(_helpButton);
    root->addLayout(bar);

    // Toolboxes on the left, the canvases on the right.
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(4);
    const int scroller = central->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Three default-width blocks a row with their gaps: two rows of 50-point blocks show at once.
    const int toolboxWidth = int(3 * PTBlock::defaultWidth() + 4 * PTToolbox::margin) + scroller;
    const int twoRows = int(2 * PTBlock::blockHeight() + 3 * PTToolbox::margin);
    const int oneRow = int(PTBlock::blockHeight() + 2 * PTToolbox::margin);
    auto addToolbox = [&](QPointer<QScrollArea>& field, const QString& title, const QString& tip, int height,
                          int stretch) {
        QLabel* label = caption(title, QString(), central);
        label->setToolTip(tip);
        tools->addWidget(label);
        field = scrollArea(false, title, central);
        field->setFixedWidth(toolboxWidth);
        if (stretch) field->setMinimumHeight(height);
        else field->setFixedHeight(height);
        field->setToolTip(tip);
        tools->addWidget(field, stretch);
        tools->addSpacing(6);
    };
    addToolbox(_sineScrollView, tr("Sine"), tr("Quarter sine waves: drag them onto a canvas"), twoRows, 0);
    addToolbox(_lineScrollView, tr("Line"), tr("Straight lines: drag them onto a canvas"), twoRows, 0);
    addToolbox(_otherScrollView, tr("Other"),
               tr("Random: a rough curve; Loop: repeats the blocks inside it; Fade: fades the blocks inside it"),
               twoRows, 0);
    addToolbox(_toolboxScrollView, tr("My blocks"), tr("Your own blocks: drop blocks here to keep them"), oneRow, 1);
    body->addLayout(tools);

    auto* canvases = new QVBoxLayout;
    canvases->setSpacing(4);
    auto addCanvas = [&](QPointer<QScrollArea>& field, const QString& title, const QString& hint, const QString& tip,
                         int height) {
        QLabel* label = caption(title, hint, central);
        label->setToolTip(tip);
        canvases->addWidget(label);
        field = scrollArea(true, title, central);
        field->setMinimumWidth(420);
        field->setFixedHeight(height + scroller);
        field->setToolTip(tip);
        canvases->addWidget(field);
        canvases->addSpacing(6);
    };
    // Room for a block above and one below the middle line, or for one block standing on it.
    const int twoHigh = int(2 * PTBlock::blockHeight()) + 30, oneHigh = int(PTBlock::blockHeight()) + 20;
    addCanvas(_waveFormScrollView, tr("Wave"), tr("one period; below the line is negative"),
              tr("One period of the waveform; blocks below the line give negative values"), twoHigh);
    addCanvas(_amplitudeScrollView, tr("Loudness"), tr("from the start of the sound to its end"),
              tr("How loud the sound is from its start to its end"), oneHigh);
    addCanvas(_frequencyScrollView, tr("Pitch"), tr("octaves up and down from the base pitch, over the sound"),
              tr("How the pitch moves over the sound; empty keeps the base pitch"), twoHigh);

    // The created sound, stretched across the result area, and the trash beside it.
    {
        QLabel* label = caption(tr("Sound"), tr("the last sound created; drop a kept sound here to go back to it"),
                                central);
        canvases->addWidget(label);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const int resultHeight = int(2 * PTBlock::blockHeight()) + 20;
        _resultContainer = new PTResultContainer(Rect(0, 0, 420, float(resultHeight)));
        _resultContainer->setParent(central);
        _resultContainer->setController(this);
        _resultContainer->setFixedHeight(resultHeight);
        _resultContainer->setMinimumWidth(200);
        _resultContainer->setAccessibleName(tr("Sound"));
        _resultContainer->setToolTip(tr("The created sound: play it, save it, or drag it onto a canvas to keep it"));
        row->addWidget(_resultContainer, 1);
        const int trashSide = 64;
        _trashView = new PTTrashView(Rect(0, 0, float(trashSide), float(trashSide)));
        _trashView->setParent(central);
        _trashView->setFixedSize(trashSide, trashSide);
        _trashView->setAccessibleName(tr("Trash"));
        _trashView->setToolTip(tr("Drop blocks here to delete them"));
        row->addWidget(_trashView, 0, Qt::AlignBottom);
        canvases->addLayout(row);
    }
    canvases->addStretch(1);
    body->addLayout(canvases, 1);
    root->addLayout(body);
    window->setCentralWidget(central);

    // The controls follow the document (undo included) and change it.
    auto showFrequency = [this](double f) {
        _hertzLabel->setText(tr("= %1 Hz").arg(baseFrequency * std::pow(2.0, f), 0, 'f', 1));
    };
    auto syncField = [](QDoubleSpinBox* field, double value) {
        if (!std::isfinite(value) || field->value() == value) return;
        QSignalBlocker block(field);
        field->setValue(value);
    };
    connect(this, &PTDocument::durationChanged, _durationField, [=, this](double d) { syncField(_durationField, d); });
    connect(this, &PTDocument::frequencyChanged, _frequencyField, [=, this](double f) {
        syncField(_frequencyField, f);
        showFrequency(f);
    });
    connect(_durationField, &QDoubleSpinBox::valueChanged, this, [this](double d) { setDuration(d); });
    connect(_frequencyField, &QDoubleSpinBox::valueChanged, this, [this](double f) { setFrequency(f); });
    syncField(_durationField, duration());
    syncField(_frequencyField, frequency());
    showFrequency(frequency());
    create->setEnabled(_readyToCreate);
    connect(this, &PTDocument::readyToCreateChanged, create, &QWidget::setEnabled);
    connect(create, &QAbstractButton::clicked, this, [this] {
        runReportingExceptions(this->window(), tr("The sound could not be created or played."), [this] { createSound(); });
    });
    // Space plays or stops the sound (text fields keep their spaces: they take the key first).
    auto* playOrStop = new QAction(tr("Play or Stop the Sound"), window);
    playOrStop->setShortcut(QKeySequence(Qt::Key_Space));
    connect(playOrStop, &QAction::triggered, this, [this] {
        runReportingExceptions(this->window(), tr("The sound could not be played."), [this] { playOrStopSound(); });
    });
    window->addAction(playOrStop);
    _liveAudition->addSoundMenu(window, create, playOrStop);
    if (auto* menu = window->findChild<QMenu*>(QStringLiteral("soundMenu"))) menu->addAction(_keys->switchAction());
    // F1 belongs to the Help menu's action (the help book's first page).
    connect(_helpButton, &QAbstractButton::clicked, this, [this] { showToolboxHelp(); });
    PTVariationCommands::install(this, window);
}

void PTDocument::orderTabs() {
    // As the eye reads the window: the top bar from left to right, the toolboxes down the left, the
    // canvases (Wave, Loudness, Pitch) and the sound down the right.
    QWidget* playOnChange = _createButton ? _createButton->parentWidget()->findChild<QWidget*>(
                                                QStringLiteral("playOnChange"), Qt::FindDirectChildrenOnly)
                                          : nullptr;
    QWidget* keys = _createButton ? _createButton->parentWidget()->findChild<QWidget*>(QStringLiteral("keys"),
                                                                                       Qt::FindDirectChildrenOnly)
                                  : nullptr;
    QWidget* const order[] = {_presetButton,    _durationField,   _frequencyField,   playOnChange,   keys,
                              _createButton,    _helpButton,      _sineToolbox,      _lineToolbox,
                              _otherToolbox,    _toolboxToolbox,  _waveFormCanvas,   _amplitudeCanvas,
                              _frequencyCanvas, _resultContainer};
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (!w) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
