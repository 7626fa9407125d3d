// pebbletone.lv2: a Pebbletone project played as an instrument in any LV2 host.
//
// The project is the plugin's one writable property (a file path). Loading it reads the file and
// builds the sound in the host's worker; the finished sound is handed to run() whole and the one it
// replaces goes back to the worker to be freed. The project's bytes live in the plugin's state, so
// a saved session plays again without the file.
//
// Threads (LV2's classes): instantiate/cleanup/activate/deactivate on the host's instantiation
// thread; run() and work_response() on the audio thread, which allocates nothing, takes no lock and
// throws nothing; work() on the host's worker thread; save() possibly beside run(); restore() beside
// nothing (or, with state:threadSafeRestore, beside run(), in which case the sound goes through the
// worker as a loaded file does). No entry point lets an exception out.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "instrument/PTInstrumentSound.h"
#include "instrument/PTVoiceEngine.h"
#include "model/PTProjectModel.h"

#define PT_LV2_URI "https://pebbletone.org/lv2/pebbletone"

namespace {

constexpr const char* projectUri = PT_LV2_URI "#project";
constexpr const char* projectDataUri = PT_LV2_URI "#projectData";

enum Port : uint32_t {
    ControlPort = 0,
    NotifyPort,
    LeftPort,
    RightPort,
    GainPort,
    TuningPort,
    FixedPitchPort,
    OneShotPort,
    ReleasePort,
    PolyphonyPort,
    PortCount
};

struct Uris {
    LV2_URID atomPath, atomChunk, atomSequence, atomURID, atomEventTransfer, midiEvent;
    LV2_URID patchSet, patchGet, patchProperty, patchValue;
    LV2_URID project, projectData;

    explicit Uris(const LV2_URID_Map* map) {
        auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        atomPath = m(LV2_ATOM__Path);
        atomChunk = m(LV2_ATOM__Chunk);
        atomSequence = m(LV2_ATOM__Sequence);
        atomURID = m(LV2_ATOM__URID);
        atomEventTransfer = m(LV2_ATOM__eventTransfer);
        midiEvent = m(LV2_MIDI__MidiEvent);
        patchSet = m(LV2_PATCH__Set);
        patchGet = m(LV2_PATCH__Get);
        patchProperty = m(LV2_PATCH__property);
        patchValue = m(LV2_PATCH__value);
        project = m(projectUri);
        projectData = m(projectDataUri);
    }
};

// A loaded project: its sound at the host's rate, the file it came from (for display) and its bytes
// (for the state). Made and freed off the audio thread; immutable between.
struct LoadedProject {
    std::shared_ptr<const PTInstrumentSound> sound;
    std::string path;
    QByteArray bytes;
};

// What run() and restore() ask of the worker; copied through the host's ring as plain bytes.
struct WorkMessage {
    enum Kind : uint32_t { LoadFile, Install, Free } kind;
    LoadedProject* project; // Install, Free
    uint32_t pathSize;      // LoadFile: the path's bytes follow the message
};

struct Plugin {
    const LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* schedule = nullptr;
    LV2_Log_Logger logger{};
    Uris uris;
    LV2_Atom_Forge forge{};
    double rate;
    PTVoiceEngine engine;

    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    const float* controls[PortCount] = {};

    PTVoiceSettings settings;
    bool activated = false;
    bool announce = false; // tell the host the project's path at the next run()

    // The project the engine plays. Written by the audio thread (or by restore() when nothing runs);
    // save() reads it under freeLock, which the worker also holds while it frees a replaced one.
    std::atomic<LoadedProject*> current{nullptr};
    std::mutex freeLock;
    // Replaced projects that could not be sent to the worker yet (its ring was full).
    static constexpr int pendingSlots = 8;
    LoadedProject* pending[pendingSlots] = {};

    Plugin(const LV2_URID_Map* map, double rate) : map(map), uris(map), rate(rate), engine(rate) {}
};

void freeProject(Plugin* self, LoadedProject* project) {
    std::lock_guard<std::mutex> lock(self->freeLock);
    delete project;
}

// Audio thread: sends a replaced project to the worker; keeps it for a later try when the ring is full.
void retire(Plugin* self, LoadedProject* project) {
    if (!project) return;
    WorkMessage message{WorkMessage::Free, project, 0};
    if (self->schedule->schedule_work(self->schedule->handle, sizeof message, &message) == LV2_WORKER_SUCCESS)
        return;
    for (auto& slot : self->pending) {
        if (!slot) {
            slot = project;
            return;
        }
    }
    // Every slot taken and the worker unreachable: leaking beats freeing on the audio thread.
}

void retryPending(Plugin* self) {
    for (auto& slot : self->pending) {
        if (!slot) continue;
        WorkMessage message{WorkMessage::Free, slot, 0};
        if (self->schedule->schedule_work(self->schedule->handle, sizeof message, &message) !=
            LV2_WORKER_SUCCESS)
            return;
        slot = nullptr;
    }
}

// Audio thread (or restore() with nothing running): the engine plays the project from now on.
void install(Plugin* self, LoadedProject* project) {
    LoadedProject* old = self->current.exchange(project, std::memory_order_acq_rel);
    self->engine.setSound(project->sound.get());
    self->announce = true;
    retire(self, old);
}

// Worker (or restore()): a project made ready to play from its bytes; nullptr with a logged reason.
LoadedProject* makeProject(Plugin* self, QByteArray bytes, std::string path) {
    QString error;
    try {
        PTProjectModel model = PTProjectModel::fromData(bytes);
        auto sound = PTInstrumentSound::fromProject(model, self->rate, &error);
        if (sound) return new LoadedProject{std::move(sound), std::move(path), std::move(bytes)};
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    lv2_log_error(&self->logger, "Pebbletone: cannot play %s: %s\n",
                  path.empty() ? "the saved project" : path.c_str(), error.toUtf8().constData());
    return nullptr;
}

LoadedProject* loadFile(Plugin* self, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        lv2_log_error(&self->logger, "Pebbletone: cannot open %s: %s\n", path.c_str(),
                      file.errorString().toUtf8().constData());
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        lv2_log_error(&self->logger, "Pebbletone: cannot read %s: %s\n", path.c_str(),
                      file.errorString().toUtf8().constData());
        return nullptr;
    }
    return makeProject(self, std::move(bytes), path);
}

void readSettings(Plugin* self) {
    auto value = [self](Port port, float fallback) {
        const float* p = self->controls[port];
        return p && std::isfinite(*p) ? *p : fallback;
    };
    PTVoiceSettings s;
    s.gainDb = std::clamp(double(value(GainPort, 0.f)), -60.0, 12.0);
    s.tuningA4 = std::clamp(double(value(TuningPort, 440.f)), 400.0, 480.0);
    s.fixedPitch = value(FixedPitchPort, 0.f) > 0.5f;
    s.oneShot = value(OneShotPort, 0.f) > 0.5f;
    s.releaseMs = std::clamp(double(value(ReleasePort, 30.f)), 0.0, 5000.0);
    s.polyphony = std::clamp(int(std::lround(value(PolyphonyPort, 16.f))), 1, PTVoiceEngine::maxVoices);
    if (s.gainDb != self->settings.gainDb || s.tuningA4 != self->settings.tuningA4 ||
        s.fixedPitch != self->settings.fixedPitch || s.oneShot != self->settings.oneShot ||
        s.releaseMs != self->settings.releaseMs || s.polyphony != self->settings.polyphony) {
        self->settings = s;
        self->engine.setSettings(s);
    }
}

// Audio thread: a patch:Set of the project's path for the host, on the notify port.
void writeProjectPath(Plugin* self, uint32_t frame) {
    const LoadedProject* project = self->current.load(std::memory_order_acquire);
    if (!project) return;
    LV2_Atom_Forge* forge = &self->forge;
    LV2_Atom_Forge_Frame frameObject;
    if (!lv2_atom_forge_frame_time(forge, frame)) return;
    if (!lv2_atom_forge_object(forge, &frameObject, 0, self->uris.patchSet)) return;
    lv2_atom_forge_key(forge, self->uris.patchProperty);
    lv2_atom_forge_urid(forge, self->uris.project);
    lv2_atom_forge_key(forge, self->uris.patchValue);
    lv2_atom_forge_path(forge, project->path.c_str(), uint32_t(project->path.size()));
    lv2_atom_forge_pop(forge, &frameObject);
}

// Audio thread: a patch message on the control port. patch:Set of the project sends its path to the
// worker; patch:Get (of the project or of everything) answers with the path.
void handlePatch(Plugin* self, const LV2_Atom_Object* object, uint32_t frame) {
    if (object->body.otype == self->uris.patchGet) {
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(object, self->uris.patchProperty, &property, 0);
        if (!property || (property->type == self->uris.atomURID &&
                          reinterpret_cast<const LV2_Atom_URID*>(property)->body == self->uris.project))
            writeProjectPath(self, frame);
        return;
    }
    if (object->body.otype != self->uris.patchSet) return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, self->uris.patchProperty, &property, self->uris.patchValue, &value, 0);
    if (!property || property->type != self->uris.atomURID ||
        reinterpret_cast<const LV2_Atom_URID*>(property)->body != self->uris.project)
        return;
    // Nothing is logged here: a host's log need not be safe on the audio thread.
    if (!value || value->type != self->uris.atomPath || value->size == 0) return;
    // The message and the path travel together through the worker's ring, copied by the host.
    constexpr uint32_t maxPath = 4096;
    const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    uint32_t size = uint32_t(strnlen(path, value->size));
    if (size == 0 || size > maxPath) return;
    alignas(WorkMessage) char buffer[sizeof(WorkMessage) + maxPath];
    WorkMessage message{WorkMessage::LoadFile, nullptr, size};
    std::memcpy(buffer, &message, sizeof message);
    std::memcpy(buffer + sizeof message, path, size);
    self->schedule->schedule_work(self->schedule->handle, uint32_t(sizeof message + size), buffer);
}

// --- LV2 entry points ---------------------------------------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    try {
        const LV2_URID_Map* map = nullptr;
        LV2_Worker_Schedule* schedule = nullptr;
        LV2_Log_Log* log = nullptr;
        const char* missing = lv2_features_query(features, LV2_LOG__log, &log, false, LV2_URID__map, &map,
                                                 true, LV2_WORKER__schedule, &schedule, true, nullptr);
        if (missing || !(rate > 0)) return nullptr;
        auto self = std::make_unique<Plugin>(map, rate);
        self->schedule = schedule;
        lv2_log_logger_init(&self->logger, const_cast<LV2_URID_Map*>(map), log);
        lv2_atom_forge_init(&self->forge, const_cast<LV2_URID_Map*>(map));
        self->engine.setSettings(self->settings);
        return self.release();
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    auto self = static_cast<Plugin*>(instance);
    switch (port) {
    case ControlPort:
        self->control = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case NotifyPort:
        self->notify = static_cast<LV2_Atom_Sequence*>(data);
        break;
    case LeftPort:
        self->left = static_cast<float*>(data);
        break;
    case RightPort:
        self->right = static_cast<float*>(data);
        break;
    default:
        if (port < PortCount) self->controls[port] = static_cast<const float*>(data);
        break;
    }
}

void activate(LV2_Handle instance) {
    auto self = static_cast<Plugin*>(instance);
    self->engine.allSoundOff();
    self->activated = true;
}

void deactivate(LV2_Handle instance) {
    static_cast<Plugin*>(instance)->activated = false;
}

void run(LV2_Handle instance, uint32_t frames) {
    auto self = static_cast<Plugin*>(instance);
    if (!self->left || !self->right) return;
    readSettings(self);
    retryPending(self);

    // Without a notify buffer the forge has no room, and every write to it fails harmlessly.
    // The sequence's frame stays open for the whole run: replies to patch:Get go into it too.
    lv2_atom_forge_set_buffer(&self->forge, nullptr, 0);
    LV2_Atom_Forge_Frame sequence;
    bool notifying = false;
    if (self->notify) {
        lv2_atom_forge_set_buffer(&self->forge, reinterpret_cast<uint8_t*>(self->notify),
                                  self->notify->atom.size);
        notifying = lv2_atom_forge_sequence_head(&self->forge, &sequence, 0) != 0;
        if (notifying && self->announce) {
            writeProjectPath(self, 0);
            self->announce = false;
        }
    }

    uint32_t done = 0;
    if (self->control) {
        LV2_ATOM_SEQUENCE_FOREACH(self->control, event) {
            uint32_t at = uint32_t(std::clamp<int64_t>(event->time.frames, done, frames));
            if (at > done) {
                self->engine.render(self->left + done, self->right + done, at - done);
                done = at;
            }
            if (event->body.type == self->uris.midiEvent) {
                self->engine.handleMidi(static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body)),
                                        event->body.size);
            } else if (lv2_atom_forge_is_object_type(&self->forge, event->body.type)) {
                handlePatch(self, reinterpret_cast<const LV2_Atom_Object*>(&event->body), at);
            }
        }
    }
    if (done < frames) self->engine.render(self->left + done, self->right + done, frames - done);
    if (notifying) lv2_atom_forge_pop(&self->forge, &sequence);
}

void cleanup(LV2_Handle instance) {
    auto self = static_cast<Plugin*>(instance);
    self->engine.setSound(nullptr);
    delete self->current.exchange(nullptr);
    for (auto* p : self->pending)
        delete p;
    delete self;
}

// Worker thread.
LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto self = static_cast<Plugin*>(instance);
    if (size < sizeof(WorkMessage)) return LV2_WORKER_ERR_UNKNOWN;
    WorkMessage message;
    std::memcpy(&message, data, sizeof message);
    try {
        switch (message.kind) {
        case WorkMessage::Free:
            freeProject(self, message.project);
            return LV2_WORKER_SUCCESS;
        case WorkMessage::Install:
            break;
        case WorkMessage::LoadFile: {
            if (size < sizeof message + message.pathSize) return LV2_WORKER_ERR_UNKNOWN;
            std::string path(static_cast<const char*>(data) + sizeof message, message.pathSize);
            message.project = loadFile(self, path);
            if (!message.project) return LV2_WORKER_ERR_UNKNOWN;
            break;
        }
        default:
            return LV2_WORKER_ERR_UNKNOWN;
        }
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    LoadedProject* project = message.project;
    if (respond(handle, sizeof project, &project) != LV2_WORKER_SUCCESS) {
        freeProject(self, project);
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return LV2_WORKER_SUCCESS;
}

// Audio thread, after run(): a project the worker made ready.
LV2_Worker_Status workResponse(LV2_Handle instance, uint32_t size, const void* data) {
    if (size != sizeof(LoadedProject*)) return LV2_WORKER_ERR_UNKNOWN;
    LoadedProject* project;
    std::memcpy(&project, data, sizeof project);
    install(static_cast<Plugin*>(instance), project);
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const* features) {
    auto self = static_cast<Plugin*>(instance);
    try {
        std::lock_guard<std::mutex> lock(self->freeLock);
        const LoadedProject* project = self->current.load(std::memory_order_acquire);
        if (!project) return LV2_STATE_SUCCESS;
        const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        LV2_State_Status status = store(handle, self->uris.projectData, project->bytes.constData(),
                                        size_t(project->bytes.size()), self->uris.atomChunk, flags);
        if (status != LV2_STATE_SUCCESS) return status;
        if (project->path.empty()) return LV2_STATE_SUCCESS;
        // The path only names the file for the host's display; the bytes above carry the sound.
        const LV2_State_Map_Path* mapPath = nullptr;
        const LV2_State_Free_Path* freePath = nullptr;
        lv2_features_query(features, LV2_STATE__mapPath, &mapPath, false, LV2_STATE__freePath, &freePath,
                           false, nullptr);
        char* abstract = mapPath ? mapPath->abstract_path(mapPath->handle, project->path.c_str()) : nullptr;
        const char* stored = abstract ? abstract : project->path.c_str();
        store(handle, self->uris.project, stored, std::strlen(stored) + 1, self->uris.atomPath, flags);
        if (abstract) {
            if (freePath)
                freePath->free_path(freePath->handle, abstract);
            else
                std::free(abstract);
        }
        return LV2_STATE_SUCCESS;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t, const LV2_Feature* const* features) {
    auto self = static_cast<Plugin*>(instance);
    try {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        std::string path;
        if (const void* value = retrieve(handle, self->uris.project, &size, &type, &flags);
            value && type == self->uris.atomPath) {
            const LV2_State_Map_Path* mapPath = nullptr;
            const LV2_State_Free_Path* freePath = nullptr;
            lv2_features_query(features, LV2_STATE__mapPath, &mapPath, false, LV2_STATE__freePath, &freePath,
                               false, nullptr);
            std::string stored(static_cast<const char*>(value),
                               strnlen(static_cast<const char*>(value), size));
            char* absolute = mapPath ? mapPath->absolute_path(mapPath->handle, stored.c_str()) : nullptr;
            path = absolute ? absolute : stored;
            if (absolute) {
                if (freePath)
                    freePath->free_path(freePath->handle, absolute);
                else
                    std::free(absolute);
            }
        }
        LoadedProject* project = nullptr;
        if (const void* value = retrieve(handle, self->uris.projectData, &size, &type, &flags);
            value && type == self->uris.atomChunk) {
            project = makeProject(self, QByteArray(static_cast<const char*>(value), qsizetype(size)), path);
        } else if (!path.empty()) {
            // A state written without the bytes (by hand, or by an older session) names the file alone.
            project = loadFile(self, path);
        } else {
            return LV2_STATE_ERR_NO_PROPERTY;
        }
        if (!project) return LV2_STATE_ERR_UNKNOWN;

        // With state:threadSafeRestore the host may be running the plugin now: the sound goes to
        // run() through the worker. Otherwise nothing runs and it can be put in place here.
        LV2_Worker_Schedule* schedule = nullptr;
        lv2_features_query(features, LV2_WORKER__schedule, &schedule, false, nullptr);
        if (schedule && self->activated) {
            WorkMessage message{WorkMessage::Install, project, 0};
            if (schedule->schedule_work(schedule->handle, sizeof message, &message) != LV2_WORKER_SUCCESS) {
                freeProject(self, project);
                return LV2_STATE_ERR_UNKNOWN;
            }
            return LV2_STATE_SUCCESS;
        }
        LoadedProject* old = self->current.exchange(project, std::memory_order_acq_rel);
        self->engine.setSound(project->sound.get());
        self->announce = true;
        freeProject(self, old);
        return LV2_STATE_SUCCESS;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
    static const LV2_State_Interface state = {save, restore};
    if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
    if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
    return nullptr;
}

const LV2_Descriptor descriptor = {PT_LV2_URI, instantiate, connectPort, activate,
                                   run,        deactivate,  cleanup,     extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
