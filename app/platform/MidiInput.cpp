#include "platform/MidiInput.h"

#include <QRegularExpression>
#include <QStringList>

#include <rtmidi/RtMidi.h>

#include <string>
#include <vector>

// RtMidi tells its failures here instead of printing them or throwing on its own thread; the first
// one is kept. Written on the opening thread only: once the port is open nobody reads it.
struct MidiInput::Errors {
    bool failed = false;
    std::string text;

    static void note(RtMidiError::Type type, const std::string& text, void* userData) {
        if (type == RtMidiError::DEBUG_WARNING) return;
        auto* errors = static_cast<Errors*>(userData);
        if (errors->failed) return;
        errors->text = text;
        errors->failed = true;
    }
};

MidiInput::MidiInput() = default;

MidiInput::~MidiInput() {
    close();
}

QString MidiInput::open(Handler handler, void* userData) {
    close();
    _handler = handler;
    _userData = userData;
    QStringList reasons;
    const std::pair<RtMidi::Api, const char*> systems[] = {{RtMidi::LINUX_ALSA, "ALSA"},
                                                           {RtMidi::UNIX_JACK, "JACK"}};
    for (const auto& [api, name] : systems) {
        auto errors = std::make_unique<Errors>();
        Errors& failure = *errors;
        std::unique_ptr<RtMidiIn> in;
        try {
            in = std::make_unique<RtMidiIn>(api, clientName);
            in->setErrorCallback(&Errors::note, errors.get());
            in->ignoreTypes(true, true, true);
            in->setCallback(
                [](double, std::vector<unsigned char>* message, void* self) {
                    auto* input = static_cast<MidiInput*>(self);
                    if (message && !message->empty())
                        input->_handler(message->data(), message->size(), input->_userData);
                },
                this);
            // A JACK client that could not reach a server says so here (its first word went out
            // before the error callback was set); opening a port without one would be refused anyway.
            in->getPortCount();
            if (!failure.failed) in->openVirtualPort(portName);
        } catch (const RtMidiError& e) {
            failure.failed = true;
            failure.text = e.getMessage();
        }
        if (!failure.failed) {
            _in = std::move(in);
            _errors = std::move(errors);
            _system = QString::fromLatin1(name);
            return {};
        }
        // RtMidi's words without the name of its function ("MidiInJack::initialize: ").
        QString text = QString::fromStdString(failure.text);
        text.remove(QRegularExpression(QStringLiteral("^\\w+::\\w+: ")));
        reasons << QStringLiteral("%1: %2").arg(QString::fromLatin1(name), text);
    }
    return reasons.join(QStringLiteral("; "));
}

void MidiInput::close() {
    if (!_in) return;
    try {
        _in->cancelCallback();
        _in->closePort();
    } catch (const RtMidiError&) {
        // Closing a port whose system went away: it is let go all the same.
    }
    _in.reset(); // the JACK client or sequencer client closes, and with it RtMidi's thread
    _errors.reset();
    _system.clear();
}
