// pebbletone.lv2 loaded from the build tree by lilv, as a host loads it: the project set through a
// patch:Set message and through state, notes played, the output measured. The host's worker runs
// between run() calls on the test's thread, so every step happens in a known order.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument/PTInstrumentSound.h"
#include "model/PTProjectModel.h"
#include "support/GoldenProjects.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PT_COUNTS_ALLOCATIONS 1
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtime has the hooks but ships no header declaring them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#endif

namespace {

constexpr const char* pluginUri = "https://pebbletone.org/lv2/pebbletone";
constexpr const char* projectUri = "https://pebbletone.org/lv2/pebbletone#project";
constexpr double rate = 48000;
constexpr uint32_t blockSize = 256;

// Allocations made on this thread while counting is on (the sanitizers' allocator hooks see every
// malloc, new and their kin, in the plugin as in the host).
thread_local bool counting = false;
std::atomic<int> allocations{0};
#ifdef PT_COUNTS_ALLOCATIONS
void onMalloc(const volatile void*, size_t) {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
void onFree(const volatile void*) {}
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#endif

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
    LV2_URID_Map map{
        this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->id(uri); }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) {
                             auto self = static_cast<UridMap*>(h);
                             return id && id <= self->names.size() ? self->names[id - 1].c_str() : nullptr;
                         }};
    LV2_URID id(const char* uri) {
        auto [it, added] = ids.emplace(uri, LV2_URID(names.size() + 1));
        if (added) names.emplace_back(uri);
        return it->second;
    }
};

// The worker's queue: fixed entries, filled on the audio thread without allocating.
struct WorkQueue {
    struct Slot {
        uint32_t size;
        alignas(8) uint8_t data[8192];
    };
    std::unique_ptr<std::array<Slot, 32>> entries = std::make_unique<std::array<Slot, 32>>();
    size_t count = 0;
    LV2_Worker_Status push(uint32_t size, const void* data) {
        if (count == entries->size() || size > sizeof(Slot::data)) return LV2_WORKER_ERR_NO_SPACE;
        (*entries)[count].size = size;
        std::memcpy((*entries)[count].data, data, size);
        ++count;
        return LV2_WORKER_SUCCESS;
    }
};

std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> loadWorld() {
    setenv("LV2_PATH", PT_LV2_DIR, 1);
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world(lilv_world_new(), lilv_world_free);
    lilv_world_load_all(world.get());
    return world;
}

// One instance of the plugin with its ports connected to buffers of the host's.
class Host {
public:
    Host(LilvWorld* world, UridMap& urids) : world(world), urids(urids) {
        LilvNode* uri = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) return;
        instance = lilv_plugin_instantiate(plugin, rate, features);
        if (!instance) return;
        auto index = [&](const char* symbol) {
            LilvNode* s = lilv_new_string(world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
            lilv_node_free(s);
            return port ? lilv_port_get_index(plugin, port) : UINT32_MAX;
        };
        for (auto& [symbol, value] : controls) {
            const uint32_t i = index(symbol.c_str());
            EXPECT_NE(i, UINT32_MAX) << symbol;
            lilv_instance_connect_port(instance, i, &value);
        }
        lilv_instance_connect_port(instance, index("control"), input.data());
        lilv_instance_connect_port(instance, index("notify"), notify.data());
        lilv_instance_connect_port(instance, index("out_l"), left.data());
        lilv_instance_connect_port(instance, index("out_r"), right.data());
        const auto* worker = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        workerInterface = worker;
        lv2_atom_forge_init(&forge, &urids.map);
        lilv_instance_activate(instance);
    }
    ~Host() {
        if (!instance) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    bool ok() const { return instance && workerInterface; }

    // Events of the next block, at frames within it.
    void midi(uint32_t frame, std::initializer_list<uint8_t> bytes) {
        events.push_back({frame, Midi, {bytes}, {}});
    }
    void setProject(uint32_t frame, const std::string& path) { events.push_back({frame, Set, {}, path}); }
    void getProject(uint32_t frame) { events.push_back({frame, Get, {}, {}}); }

    // One block: the events forged into the control port, run(), then the worker's jobs and their
    // responses, as a host's worker thread would do them between two blocks.
    void runBlock() {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()),
                                  input.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& e : events) {
            lv2_atom_forge_frame_time(&forge, e.frame);
            if (e.kind == Midi) {
                lv2_atom_forge_atom(&forge, uint32_t(e.midi.size()), urids.id(LV2_MIDI__MidiEvent));
                lv2_atom_forge_write(&forge, e.midi.data(), uint32_t(e.midi.size()));
            } else if (e.kind == Get) {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, urids.id(LV2_PATCH__Get));
                lv2_atom_forge_key(&forge, urids.id(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge, urids.id(projectUri));
                lv2_atom_forge_pop(&forge, &object);
            } else {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, urids.id(LV2_PATCH__Set));
                lv2_atom_forge_key(&forge, urids.id(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge, urids.id(projectUri));
                lv2_atom_forge_key(&forge, urids.id(LV2_PATCH__value));
                lv2_atom_forge_path(&forge, e.path.c_str(), uint32_t(e.path.size()));
                lv2_atom_forge_pop(&forge, &object);
            }
        }
        lv2_atom_forge_pop(&forge, &sequence);
        events.clear();
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
        out->atom.size = uint32_t(notify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        out->atom.type = 0;

        counting = true;
        lilv_instance_run(instance, blockSize);
        counting = false;
        readNotify();
        runWorker();
    }

    // The output of frames frames (whole blocks), both channels.
    void play(uint32_t frames, std::vector<float>& l, std::vector<float>& r) {
        for (uint32_t done = 0; done < frames; done += blockSize) {
            runBlock();
            l.insert(l.end(), left.begin(), left.end());
            r.insert(r.end(), right.begin(), right.end());
        }
    }

    std::map<std::string, float> controls = {{"gain", 0.f},     {"tuning", 440.f}, {"fixed_pitch", 0.f},
                                             {"one_shot", 0.f}, {"release", 30.f}, {"polyphony", 16.f}};
    std::vector<std::string> announcedPaths; // the paths the plugin told the host, in order
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;

private:
    enum Kind { Midi, Set, Get };
    struct Event {
        uint32_t frame;
        Kind kind;
        std::vector<uint8_t> midi;
        std::string path;
    };

    void readNotify() {
        auto* out = reinterpret_cast<const LV2_Atom_Sequence*>(notify.data());
        if (out->atom.type != urids.id(LV2_ATOM__Sequence)) return;
        LV2_ATOM_SEQUENCE_FOREACH(out, event) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != urids.id(LV2_PATCH__Set)) continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, urids.id(LV2_PATCH__property), &property, urids.id(LV2_PATCH__value),
                                &value, 0);
            if (property && reinterpret_cast<const LV2_Atom_URID*>(property)->body == urids.id(projectUri) &&
                value && value->type == urids.id(LV2_ATOM__Path))
                announcedPaths.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
        }
    }

    void runWorker() {
        // Jobs may schedule more (a response hands back the sound it replaced): until none is left.
        while (jobs.count) {
            WorkQueue current;
            std::swap(current, jobs);
            for (size_t i = 0; i < current.count; ++i) {
                const auto& slot = (*current.entries)[i];
                workerInterface->work(instance->lv2_handle, respond, this, slot.size, slot.data);
            }
            for (size_t i = 0; i < responses.count; ++i) {
                const auto& slot = (*responses.entries)[i];
                counting = true;
                workerInterface->work_response(instance->lv2_handle, slot.size, slot.data);
                counting = false;
            }
            responses.count = 0;
        }
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
        return static_cast<Host*>(handle)->responses.push(size, data);
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
        return static_cast<Host*>(handle)->jobs.push(size, data);
    }

    LilvWorld* world;
    UridMap& urids;
    WorkQueue jobs, responses;
    LV2_Worker_Schedule scheduleFeature{this, schedule};
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &urids.unmap};
    LV2_Feature workerFeature{LV2_WORKER__schedule, &scheduleFeature};

public:
    const LV2_Feature* features[4] = {&mapFeature, &unmapFeature, &workerFeature, nullptr};

private:
    const LV2_Worker_Interface* workerInterface = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<uint64_t> input = std::vector<uint64_t>(8192 / 8);
    std::vector<uint64_t> notify = std::vector<uint64_t>(8192 / 8);
    std::vector<float> left = std::vector<float>(blockSize), right = std::vector<float>(blockSize);
    std::vector<Event> events;
};

// A steady sine: one period of quarter sines, full loudness, no pitch curve, middle frequency
// 80 × 2^2 = 320 Hz, one second long.
PTProjectModel sineProject() {
    PTProjectModel project;
    project.duration = 1.0;
    project.frequency = 2.0;
    project.waveFormBlocks = golden::period();
    project.amplitudeBlocks = {golden::line(1, 1, golden::upper, 100)};
    return project;
}

// A sound with a shape of its own: a lopsided wave, a swell and a pitch bend, 0.2 s long.
PTProjectModel shapedProject() {
    PTProjectModel project;
    project.duration = 0.2;
    project.frequency = 2.5;
    project.waveFormBlocks = {golden::sine(0, 1, golden::upper, 30),
                              golden::line(0.8, -0.2, golden::upper, 20),
                              golden::sine(1, 0, golden::lower, 30)};
    project.amplitudeBlocks = {golden::line(0.2, 1, golden::upper, 40),
                               golden::line(1, 0.6, golden::upper, 60)};
    project.frequencyBlocks = {golden::line(0, 0.3, golden::upper, 100)};
    return project;
}

std::string writeProject(const QTemporaryDir& dir, const QString& name, const PTProjectModel& project) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(project.encodeProject());
    return path.toStdString();
}

// The frequency of a steady tone from its rising zero crossings (each placed between its two
// samples), over the stretch [from, to).
double measureFrequency(const std::vector<float>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double cents(double frequency, double target) {
    return 1200 * std::log2(frequency / target);
}

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host = std::make_unique<Host>(world.get(), urids);
        ASSERT_NE(host->plugin, nullptr) << "no " << pluginUri << " under " << PT_LV2_DIR;
        ASSERT_TRUE(host->ok());
    }
    // A note held from frame `at` of the first block, for frames frames.
    std::vector<float> playNote(Host& h, int key, int velocity, uint32_t frames, uint32_t at = 0) {
        h.midi(at, {0x90, uint8_t(key), uint8_t(velocity)});
        std::vector<float> l, r;
        h.play(frames, l, r);
        EXPECT_EQ(l, r);
        h.midi(0, {0x80, uint8_t(key), 0});
        h.midi(1, {0xB0, 120, 0}); // all sound off: the next note starts in silence
        std::vector<float> tail, tailRight;
        h.play(4 * blockSize, tail, tailRight);
        return l;
    }

    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world = loadWorld();
    UridMap urids;
    QTemporaryDir dir;
    std::unique_ptr<Host> host;
};

TEST_F(PluginHostTest, NotesPlayAtTheirKeysPitchWithinACent) {
    const std::string path = writeProject(dir, "sine.pebbletone", sineProject());
    host->setProject(0, path);
    host->runBlock();
    ASSERT_EQ(host->announcedPaths.size(), 0u); // told in the block after the sound arrived
    host->runBlock();
    EXPECT_EQ(host->announcedPaths, std::vector<std::string>{path});

    struct Case {
        int key;
        float tuning;
    } cases[] = {{69, 440}, {60, 440}, {45, 440}, {84, 440}, {57, 432}, {100, 440}};
    for (const Case& c : cases) {
        host->controls["tuning"] = c.tuning;
        std::vector<float> out = playNote(*host, c.key, 100, 24000);
        const double target = c.tuning * std::pow(2.0, (c.key - 69) / 12.0);
        const double measured = measureFrequency(out, 2400, 24000);
        EXPECT_LT(std::abs(cents(measured, target)), 1.0)
            << "key " << c.key << " at A4 = " << c.tuning << ": " << measured << " Hz, not " << target;
    }
}

TEST_F(PluginHostTest, FixedPitchPlaysCreatesSoundSampleForSample) {
    const PTProjectModel project = shapedProject();
    host->setProject(0, writeProject(dir, "shaped.pebbletone", project));
    host->runBlock();
    host->controls["fixed_pitch"] = 1;

    const uint32_t frames = PTInstrumentSound::frameCountAtRate(project.duration, rate);
    const auto created = project.createSound(rate, frames);
    ASSERT_EQ(created->sampleCount(), frames);
    const double* samples = created->data()->samples();
    constexpr uint32_t at = 37; // within the block: the note starts at that frame, not at the block's start
    for (int key : {60, 30, 90}) {
        std::vector<float> out = playNote(*host, key, 127, frames + 2 * blockSize, at);
        for (uint32_t i = 0; i < at; ++i)
            ASSERT_EQ(out[i], 0.f) << "before the note, frame " << i;
        uint32_t differing = 0;
        for (uint32_t i = 0; i < frames; ++i)
            differing += out[at + i] != float(samples[i]);
        EXPECT_EQ(differing, 0u) << "key " << key << ": samples unlike the created sound";
        for (size_t i = at + frames; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.f) << "after the sound, frame " << i;
    }
}

TEST_F(PluginHostTest, SavedStatePlaysTheSameWithoutTheFile) {
    const std::string path = writeProject(dir, "shaped.pebbletone", shapedProject());
    host->setProject(0, path);
    host->runBlock();
    const std::vector<float> before = playNote(*host, 64, 90, 12000, 5);

    // The folders jalv gives: files the plugin made go to a scratch folder, links and copies into
    // the state's own. (Without a scratch folder lilv takes every file for one and moves it.)
    const std::string stateDir = dir.filePath("state").toStdString();
    const std::string scratchDir = dir.filePath("scratch").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(scratchDir)));
    LilvState* state = lilv_state_new_from_instance(
        host->plugin, host->instance, &urids.map, scratchDir.c_str(), stateDir.c_str(), stateDir.c_str(),
        stateDir.c_str(), nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host->features);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(
        lilv_state_save(world.get(), &urids.map, &urids.unmap, state, nullptr, stateDir.c_str(), "state.ttl"),
        0);
    lilv_state_free(state);
    host.reset();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));

    // Restored as an instance's first step (nothing runs: the sound is put in place at once), and
    // beside a running instance (the worker's schedule given to restore(): the sound comes through
    // the worker, ready from the next block on).
    for (bool threadSafe : {false, true}) {
        Host fresh(world.get(), urids);
        ASSERT_TRUE(fresh.ok());
        LilvState* saved =
            lilv_state_new_from_file(world.get(), &urids.map, nullptr, (stateDir + "/state.ttl").c_str());
        ASSERT_NE(saved, nullptr);
        const LV2_Feature* mapOnly[] = {fresh.features[0], nullptr};
        lilv_state_restore(saved, fresh.instance, nullptr, nullptr, 0, threadSafe ? fresh.features : mapOnly);
        lilv_state_free(saved);
        if (threadSafe) fresh.runBlock();
        const std::vector<float> after = playNote(fresh, 64, 90, 12000, 5);
        EXPECT_EQ(after, before) << (threadSafe ? "through the worker" : "in place");
        EXPECT_EQ(fresh.announcedPaths.size(), 1u); // the restored project's name for the host's display
    }
}

TEST_F(PluginHostTest, AFileThatCannotBePlayedKeepsTheSound) {
    const std::string path = writeProject(dir, "sine.pebbletone", sineProject());
    host->setProject(0, path);
    host->runBlock();
    const std::vector<float> expected = playNote(*host, 69, 100, 4096);

    QFile junk(dir.filePath("junk.pebbletone"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a project at all");
    junk.close();
    PTProjectModel silent = sineProject();
    silent.duration = 0;
    for (const std::string& bad :
         {dir.filePath("missing.pebbletone").toStdString(), junk.fileName().toStdString(),
          writeProject(dir, "empty.pebbletone", silent), dir.path().toStdString()}) {
        host->setProject(0, bad);
        host->runBlock();
        host->runBlock();
        EXPECT_EQ(playNote(*host, 69, 100, 4096), expected) << bad;
        EXPECT_EQ(host->announcedPaths, std::vector<std::string>{path}) << bad;
    }
}

TEST_F(PluginHostTest, RunAndWorkResponsesAllocateNothing) {
#ifndef PT_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the allocation count needs the sanitizers' allocator hooks (the asan build)";
#else
    ASSERT_TRUE(hooksInstalled);
    counting = true;
    delete new int(1); // the hooks do see allocations: a zero below means none, not a blind counter
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);
    host->setProject(0, writeProject(dir, "sine.pebbletone", sineProject()));
    host->runBlock();
    const std::string second = writeProject(dir, "shaped.pebbletone", shapedProject());
    std::vector<float> l, r;
    host->play(blockSize, l, r); // the first block after instantiating is counted as well

    allocations = 0;
    host->controls["polyphony"] = 4;
    host->controls["gain"] = -6;
    for (int key = 40; key < 60; ++key)
        host->midi(uint32_t(key - 40) * 10, {0x90, uint8_t(key), 100});
    host->midi(210, {0xB0, 64, 127});
    host->play(4 * blockSize, l, r);
    host->midi(3, {0x80, 59, 0});
    host->midi(4, {0xB0, 64, 0});
    host->setProject(100, second); // its sound arrives through work_response, which is counted too
    host->play(4 * blockSize, l, r);
    host->controls["fixed_pitch"] = 1;
    host->controls["one_shot"] = 1;
    host->midi(0, {0x90, 60, 127});
    host->midi(50, {0xB0, 123, 0});
    host->midi(60, {0xB0, 120, 0});
    host->getProject(70); // answered on the notify port, as the load was
    host->play(4 * blockSize, l, r);
    EXPECT_EQ(allocations.load(), 0);
    ASSERT_GE(host->announcedPaths.size(), 3u);
    EXPECT_EQ(host->announcedPaths[host->announcedPaths.size() - 2], second);
    EXPECT_EQ(host->announcedPaths.back(), second);
#endif
}

} // namespace
