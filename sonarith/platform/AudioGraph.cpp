/*
 * Keeps a graph of audio units that a controlling thread edits and the output unit renders by
 * pulling. Connections are declared in a list; publish turns them into one Routes table per node,
 * which the audio thread reads through an atomic pointer. A unit asks its GraphNode for input, and
 * the node renders the source directly, or through a cache when several inputs share a bus. Once
 * the graph is initialized, edits wait for update. Replaced tables and removed nodes are retired
 * with a buffer count and freed when the audio thread has moved past them. The calling order is
 * open, initialize, start.
 */
#include "sonarith/platform/AudioGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

struct GraphNode;

// Where one input bus of a node takes its audio from, as the audio thread sees it.
struct Route {
    // Null for a bus without a connection, which the router then reports as not routed.
    GraphNode* source = nullptr;
    UInt32 bus = 0;
    // More than one input reads the source's bus: it renders once into its cache.
    bool shared = false;
};

// The routes of all input buses of one node; replaced whole, never changed in place.
struct Routes {
    // Indexed by input bus and only as long as the highest connected bus needs; a bus beyond the
    // end counts as not routed.
    std::vector<Route> byBus;
};

// Rendered audio of one output bus, kept for the other readers of the same buffer.
struct RenderCache {
    std::vector<float> storage;
    // Kept as bytes because the list ends in a variable number of buffers, so its size depends on
    // the format.
    std::vector<unsigned char> list; // an AudioBufferList over storage
    UInt32 buffers = 0;
    UInt32 bytesPerBuffer = 0;
    // Starts at a value the cycle counter does not reach in practice, so the first reader renders
    // instead of being served the empty storage.
    uint64_t cycle = UINT64_MAX;
    Float64 sampleTime = -1;
    UInt32 frames = 0;
    OSStatus status = noErr;
};

// Compares the whole struct byte for byte, so formats that differ in a single flag count as
// different.
bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class AudioGraph {
public:
    ~AudioGraph();

    OSStatus open();
    OSStatus close();
    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus start();
    OSStatus stop();
    OSStatus update(Boolean* outIsUpdated);

    OSStatus newNode(const ComponentDescription& description, AUNode* outNode);
    OSStatus newSubGraph(AUNode* outNode);
    OSStatus removeNode(AUNode node);
    OSStatus connect(AUNode source, UInt32 output, AUNode dest, UInt32 input);
    OSStatus disconnect(AUNode dest, UInt32 input);
    OSStatus clearConnections();

    GraphNode* find(AUNode node) const;

    // The audio thread's side, called by the output node around each buffer.
    void beginCycle();
    void endCycle(UInt32 frames, Float64 rate, std::chrono::steady_clock::duration elapsed);
    uint64_t cycle() const { return _cycle.load(std::memory_order_relaxed); }

    // The three states build on each other: initialize refuses a graph that is not open, start
    // refuses one that is not initialized, and close undoes the later two first.
    bool _open = false;
    bool _initialized = false;
    bool _running = false;
    std::vector<std::unique_ptr<GraphNode>> _nodes;
    // The declared wiring, which the query functions report. While an edit is pending it can
    // differ from the routes the audio thread follows.
    std::vector<AudioUnitNodeConnection> _connections;
    std::atomic<float> _load{0.0f};

private:
    OSStatus prepare(GraphNode& node);
    // Brings the connections' formats to their destinations and initializes, in dependency
    // order, the units not yet initialized. Initialized destinations must already match.
    OSStatus initializeUnits();
    std::vector<GraphNode*> dependencyOrder() const;
    bool reaches(AUNode from, AUNode to) const;
    GraphNode* outputNode() const;
    static bool isDeviceInput(const GraphNode& node);
    void stopDeviceInputs();
    // Gives the audio thread the declared connections.
    void publish();
    void retire(std::unique_ptr<const Routes> routes);
    void retire(std::unique_ptr<GraphNode> node);
    void collect(bool all);
    void changed();

    // Node numbers are unique across graphs, so a node of one graph is never found in another.
    static inline std::atomic<AUNode> _nextNode{1};
    // Names the current buffer for the render caches, which compare it to tell fresh audio from
    // old.
    std::atomic<uint64_t> _cycle{0};
    // Buffers the output node has begun, against those it has ended in _finished. The two are
    // equal while no buffer is being rendered, and retire and collect rely on the difference.
    std::atomic<uint64_t> _entered{0};
    std::atomic<uint64_t> _finished{0};
    // Set by edits to an initialized graph, and cleared once initialize or update has published
    // them.
    bool _pending = false;
    // Removed nodes the audio thread may still reach until the next publish.
    std::vector<std::unique_ptr<GraphNode>> _removed;
    // Holds either a table or a node, the other pointer being null, with the value of _entered at
    // the time it was retired.
    struct Retired {
        uint64_t epoch;
        std::unique_ptr<const Routes> routes;
        std::unique_ptr<GraphNode> node;
    };
    std::vector<Retired> _retired;
    // Nested graphs of removed sub-graph nodes: handles to them may still be held.
    std::vector<std::unique_ptr<AudioGraph>> _formerSubGraphs;
};

namespace {

// A node carries either a unit with its routes and caches, or a nested graph, in which case unit
// stays null. It serves as the unit's input router, so the unit refers back to it and that link
// has to be cut before the node goes away.
struct GraphNode final : AudioUnitInputRouter {
    GraphNode(AudioGraph* g, AUNode n) : graph(g), id(n) {}
    ~GraphNode() override { closeUnit(); }

    void closeUnit() {
        if (!unit) return;
        // The link is cut first, so that the unit cannot ask this node for input while it is being
        // closed.
        unit->setInputRouter(nullptr);
        CloseComponent(unit);
        unit = nullptr;
        caches.clear();
    }

    bool routesInput(UInt32 bus) const override {
        const Routes* r = routes.load(std::memory_order_acquire);
        return r && bus < r->byBus.size() && r->byBus[bus].source;
    }

    bool pullRoutedInput(UInt32 bus, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                         UInt32 frames, AudioBufferList* ioData, OSStatus* outStatus) override {
        const bool head = isOutput;
        std::chrono::steady_clock::time_point begin;
        if (head) {
            // The output node's pull marks the start of a buffer for the whole graph. It is
            // counted before the routes are loaded; the other way round, a table could be retired
            // and freed between the load and the count.
            graph->beginCycle();
            begin = std::chrono::steady_clock::now();
        }
        // Loaded once for both the test and the use below, so a publish in between cannot switch
        // tables halfway through.
        const Routes* r = routes.load(std::memory_order_acquire);
        const bool routed = r && bus < r->byBus.size() && r->byBus[bus].source;
        if (routed) {
            const Route& route = r->byBus[bus];
            *outStatus = route.shared
                             ? route.source->renderCached(route.bus, flags, ts, frames, ioData)
                             : AudioUnitRender(route.source->unit, flags, ts, route.bus, frames,
                                               ioData);
        }
        // Ends the buffer even when nothing was routed. Otherwise _finished would stay behind
        // _entered and hold back what collect(false) may free.
        if (head)
            graph->endCycle(frames, unit->inputFormat(bus).mSampleRate,
                            std::chrono::steady_clock::now() - begin);
        return routed;
    }

    // The first reader in a cycle renders the bus into the cache, and later readers with the same
    // cycle, sample time and frame count only copy from it. With two inputs on one bus the unit
    // thus renders once and is copied twice; rendering for each reader would advance the source
    // twice per buffer.
    OSStatus renderCached(UInt32 bus, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                          UInt32 frames, AudioBufferList* ioData) {
        if (bus >= caches.size()) return AudioUnitRender(unit, flags, ts, bus, frames, ioData);
        RenderCache& c = caches[bus];
        const UInt32 bytes = frames * unit->outputFormat(bus).mBytesPerFrame;
        if (bytes > c.bytesPerBuffer || ioData->mNumberBuffers != c.buffers)
            return AudioUnitRender(unit, flags, ts, bus, frames, ioData); // cannot cache this
        auto* list = reinterpret_cast<AudioBufferList*>(c.list.data());
        if (c.cycle != graph->cycle() || c.sampleTime != ts->mSampleTime || c.frames != frames) {
            // An earlier render may have left smaller byte sizes in the list, so they are set
            // again for this request.
            for (UInt32 b = 0; b < c.buffers; ++b) {
                list->mBuffers[b].mNumberChannels = ioData->mBuffers[b].mNumberChannels;
                list->mBuffers[b].mDataByteSize = bytes;
            }
            c.status = AudioUnitRender(unit, flags, ts, bus, frames, list);
            c.cycle = graph->cycle();
            c.sampleTime = ts->mSampleTime;
            c.frames = frames;
        }
        // A failed render is remembered too: the other readers of this cycle get the same error
        // instead of rendering again.
        if (c.status != noErr) return c.status;
        for (UInt32 b = 0; b < c.buffers; ++b) {
            // A render may deliver less than asked, so only what the cache holds is copied, and
            // the reader is told that size.
            const UInt32 n = std::min(list->mBuffers[b].mDataByteSize, bytes);
            if (ioData->mBuffers[b].mData) std::memcpy(ioData->mBuffers[b].mData, list->mBuffers[b].mData, n);
            ioData->mBuffers[b].mDataByteSize = n;
        }
        return noErr;
    }

    // Sizes the caches for the unit's output formats and its largest buffer.
    void makeCaches() {
        caches.clear();
        caches.resize(unit->outputBusCount());
        for (UInt32 bus = 0; bus < caches.size(); ++bus) {
            const auto& f = unit->outputFormat(bus);
            RenderCache& c = caches[bus];
            // A non-interleaved format has one buffer per channel, and its bytes per frame count a
            // single channel. At 512 frames, stereo floats take two buffers of 2048 bytes, while
            // the interleaved form takes one of 4096.
            const bool nonInterleaved = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
            c.buffers = nonInterleaved ? f.mChannelsPerFrame : 1;
            c.bytesPerBuffer = unit->maximumFramesPerSlice() * f.mBytesPerFrame;
            // Rounds up to whole floats, so 6 bytes take (6 + 3) / 4 = 2 floats and each buffer
            // starts on a float boundary.
            const std::size_t floatsPerBuffer = (c.bytesPerBuffer + 3) / 4;
            c.storage.assign(floatsPerBuffer * c.buffers, 0.0f);
            c.list.assign(AudioBufferListSize(c.buffers), 0);
            auto* list = reinterpret_cast<AudioBufferList*>(c.list.data());
            list->mNumberBuffers = c.buffers;
            for (UInt32 b = 0; b < c.buffers; ++b) {
                list->mBuffers[b].mNumberChannels = nonInterleaved ? 1 : f.mChannelsPerFrame;
                list->mBuffers[b].mDataByteSize = c.bytesPerBuffer;
                // The list points into storage, so storage must not be resized after this.
                list->mBuffers[b].mData = c.storage.data() + b * floatsPerBuffer;
            }
        }
    }

    AudioGraph* graph;
    AUNode id;
    ComponentDescription description{};
    Component component = nullptr;
    std::unique_ptr<AudioGraph> subGraph;
    // Null until the graph is opened, and again after it is closed.
    AudioUnit unit = nullptr;
    bool isOutput = false;
    // What the audio thread reads. It points at the table held by ownedRoutes, and publish
    // replaces the two together, the pointer first.
    std::atomic<const Routes*> routes{nullptr};
    std::unique_ptr<const Routes> ownedRoutes;
    std::vector<RenderCache> caches;
};

} // namespace

// ---- The graph -------------------------------------------------------------------------------

AudioGraph::~AudioGraph() {
    // Closing stops the output first, before the tables and nodes it renders from are freed.
    if (_open) close();
    for (auto& n : _nodes) n->ownedRoutes.reset();
    _retired.clear();
    _removed.clear();
    _nodes.clear();
}

GraphNode* AudioGraph::find(AUNode node) const {
    for (const auto& n : _nodes)
        if (n->id == node) return n.get();
    return nullptr;
}

GraphNode* AudioGraph::outputNode() const {
    for (const auto& n : _nodes)
        if (n->isOutput) return n.get();
    return nullptr;
}

// Opens the node's unit and makes the node its input router. Nested graphs and units already open
// are passed over, so calling it again does no harm.
OSStatus AudioGraph::prepare(GraphNode& node) {
    if (node.subGraph || node.unit) return noErr;
    AudioUnit unit = nullptr;
    if (OSStatus s = OpenAComponent(node.component, &unit)) return s;
    node.unit = unit;
    node.unit->setInputRouter(&node);
    return noErr;
}

OSStatus AudioGraph::open() {
    if (_open) return noErr;
    for (auto& n : _nodes) {
        OSStatus s = n->subGraph ? n->subGraph->open() : prepare(*n);
        if (s != noErr) {
            // Takes back the units opened before the failure; closeUnit does nothing for nodes
            // that have none.
            for (auto& m : _nodes) m->closeUnit();
            return s;
        }
    }
    _open = true;
    return noErr;
}

OSStatus AudioGraph::close() {
    if (!_open) return noErr;
    if (_initialized) uninitialize();
    // Edits to a graph that is not initialized retire tables and nodes as well, so some can be
    // waiting here even when uninitialize did not run.
    collect(true);
    _removed.clear();
    for (auto& n : _nodes) {
        if (n->subGraph)
            n->subGraph->close();
        else
            n->closeUnit();
    }
    _open = false;
    return noErr;
}

std::vector<GraphNode*> AudioGraph::dependencyOrder() const {
    // Kahn's algorithm over the declared connections: sources before the nodes they feed.
    std::vector<GraphNode*> order;
    std::vector<GraphNode*> rest;
    for (const auto& n : _nodes) rest.push_back(n.get());
    while (!rest.empty()) {
        // A node is ready when none of its sources is still in rest. With nodes A, B, C and
        // connections C to A and A to B, the scan skips A and B and takes C, then A, then B.
        const auto ready = std::find_if(rest.begin(), rest.end(), [&](GraphNode* n) {
            return std::none_of(_connections.begin(), _connections.end(), [&](const auto& c) {
                return c.destNode == n->id &&
                       std::any_of(rest.begin(), rest.end(),
                                   [&](GraphNode* m) { return m->id == c.sourceNode; });
            });
        });
        if (ready == rest.end()) break; // cannot happen: cycles are refused
        order.push_back(*ready);
        rest.erase(ready);
    }
    return order;
}

OSStatus AudioGraph::initializeUnits() {
    // In this order a source has had its own input formats set, and has been initialized, before
    // its output format is handed on.
    for (GraphNode* n : dependencyOrder()) {
        if (n->subGraph) continue;
        AudioUnit unit = n->unit;
        for (const auto& c : _connections) {
            if (c.destNode != n->id) continue;
            GraphNode* source = find(c.sourceNode);
            // Connections made before the units were open could not have their bus numbers checked
            // by connect, so they are checked here.
            if (!source || !source->unit || c.sourceOutputNumber >= source->unit->outputBusCount() ||
                c.destInputNumber >= unit->inputBusCount())
                return kAUGraphErr_InvalidConnection;
            const auto& format = source->unit->outputFormat(c.sourceOutputNumber);
            if (sameFormat(format, unit->inputFormat(c.destInputNumber))) continue;
            // A format is set only on a unit that is not yet initialized. An initialized
            // destination whose format differs makes the connection fail rather than being changed
            // while it may be rendering.
            if (unit->isInitialized() ||
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                     c.destInputNumber, &format, sizeof format) != noErr)
                return kAUGraphErr_InvalidConnection;
        }
        // Caches are built only for units initialized just now. During an update the audio thread
        // may be reading the caches of the others, and rebuilding those would free memory in use.
        if (!unit->isInitialized()) {
            if (OSStatus s = AudioUnitInitialize(unit)) return s;
            n->makeCaches();
        }
    }
    return noErr;
}

OSStatus AudioGraph::initialize() {
    if (_initialized) return noErr;
    if (!_open) return kAUGraphErr_CannotDoInCurrentContext;
    for (auto& n : _nodes)
        if (n->subGraph)
            if (OSStatus s = n->subGraph->initialize()) return s;
    if (OSStatus s = initializeUnits()) return s;
    publish();
    _pending = false;
    _initialized = true;
    return noErr;
}

OSStatus AudioGraph::uninitialize() {
    if (!_initialized) return noErr;
    if (_running) stop();
    for (auto& n : _nodes) {
        if (n->subGraph) {
            n->subGraph->uninitialize();
        } else if (n->unit) {
            AudioUnitUninitialize(n->unit);
        }
    }
    // Changes waiting for an update take effect now: nothing renders any more.
    _initialized = false;
    publish();
    collect(true);
    return noErr;
}

OSStatus AudioGraph::start() {
    if (_running) return noErr;
    if (!_initialized) return kAUGraphErr_CannotDoInCurrentContext;
    GraphNode* out = outputNode();
    // The output unit's pulls drive all rendering, so a graph without an open one cannot start.
    if (!out || !out->unit) return kAUGraphErr_CannotDoInCurrentContext;
    // Device inputs record before the output pulls them, and stop after it.
    for (auto& n : _nodes)
        if (isDeviceInput(*n))
            if (OSStatus s = AudioOutputUnitStart(n->unit)) {
                // Undoes a partial start; the inputs that this loop had not reached yet are told
                // to stop as well.
                stopDeviceInputs();
                return s;
            }
    if (OSStatus s = AudioOutputUnitStart(out->unit)) {
        stopDeviceInputs();
        return s;
    }
    _running = true;
    return noErr;
}

bool AudioGraph::isDeviceInput(const GraphNode& node) {
    return node.unit && node.description.componentType == kAudioUnitType_Generator &&
           node.description.componentSubType == kAudioUnitSubType_DeviceInput;
}

void AudioGraph::stopDeviceInputs() {
    for (auto& n : _nodes)
        if (isDeviceInput(*n)) AudioOutputUnitStop(n->unit);
}

OSStatus AudioGraph::stop() {
    if (!_running) return noErr;
    if (GraphNode* out = outputNode(); out && out->unit) AudioOutputUnitStop(out->unit);
    stopDeviceInputs();
    _running = false;
    collect(false);
    return noErr;
}

// Hands pending edits to the audio thread: units are initialized and formats set before publish
// makes them reachable. On failure _pending stays set and the published routes stay as they were,
// so update can be called again. With nothing pending it still frees what it can and reports 1.
OSStatus AudioGraph::update(Boolean* outIsUpdated) {
    if (_initialized && _pending) {
        if (OSStatus s = initializeUnits()) return s;
        publish();
        _pending = false;
    }
    collect(false);
    if (outIsUpdated) *outIsUpdated = 1;
    return noErr;
}

// Called after an edit to the connections or the removal of a node. A graph that is not
// initialized cannot be started, so its tables may follow at once.
void AudioGraph::changed() {
    if (_initialized)
        _pending = true; // the audio thread keeps the old wiring until update
    else
        publish();
}

// ---- Nodes -----------------------------------------------------------------------------------

OSStatus AudioGraph::newNode(const ComponentDescription& description, AUNode* outNode) {
    Component component = FindNextComponent(nullptr, &description);
    if (!component) return kAUGraphErr_InvalidAudioUnit;
    ComponentDescription actual{};
    GetComponentInfo(component, &actual, nullptr, nullptr, nullptr);
    // Judged by the component that was found, not by the request, so the limit of one output node
    // holds whatever description the caller passed.
    const bool isOutput = actual.componentType == kAudioUnitType_Output;
    if (isOutput && outputNode()) return kAUGraphErr_OutputNodeErr;
    auto node = std::make_unique<GraphNode>(this, _nextNode.fetch_add(1));
    node->description = actual;
    node->component = component;
    node->isOutput = isOutput;
    // A node joining an open graph needs its unit now, because open returns early for a graph that
    // is already open.
    if (_open)
        if (OSStatus s = prepare(*node)) return s;
    if (_initialized) _pending = true; // it is initialized by the update
    *outNode = node->id;
    _nodes.push_back(std::move(node));
    return noErr;
}

OSStatus AudioGraph::newSubGraph(AUNode* outNode) {
    auto node = std::make_unique<GraphNode>(this, _nextNode.fetch_add(1));
    node->subGraph = std::make_unique<AudioGraph>();
    if (_open) node->subGraph->open();
    if (_initialized) node->subGraph->initialize();
    *outNode = node->id;
    _nodes.push_back(std::move(node));
    return noErr;
}

OSStatus AudioGraph::removeNode(AUNode id) {
    const auto it = std::find_if(_nodes.begin(), _nodes.end(),
                                 [&](const auto& n) { return n->id == id; });
    if (it == _nodes.end()) return kAUGraphErr_NodeNotFound;
    // Its connections go with the node, so the next publish builds no route that leads to it.
    std::erase_if(_connections, [&](const AudioUnitNodeConnection& c) {
        return c.sourceNode == id || c.destNode == id;
    });
    // Moved out of the list rather than destroyed, because the audio thread may still render
    // through the node under the old routes.
    std::unique_ptr<GraphNode> node = std::move(*it);
    _nodes.erase(it);
    if (node->isOutput && _running) {
        AudioOutputUnitStop(node->unit);
        _running = false;
    }
    node->isOutput = false;
    if (node->subGraph) _formerSubGraphs.push_back(std::move(node->subGraph));
    _removed.push_back(std::move(node));
    changed();
    return noErr;
}

// ---- Connections -----------------------------------------------------------------------------

bool AudioGraph::reaches(AUNode from, AUNode to) const {
    // A node reaches itself, which makes connect refuse a node as its own source. Given
    // connections 1 to 2 and 2 to 3, connecting 3 to 1 asks whether 1 reaches 3; the walk goes 1,
    // 2, 3 and the connection is refused.
    if (from == to) return true;
    std::vector<AUNode> stack{from};
    std::vector<AUNode> seen;
    while (!stack.empty()) {
        const AUNode n = stack.back();
        stack.pop_back();
        if (n == to) return true;
        // A node fed along two paths is put on the stack twice but expanded once.
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        for (const auto& c : _connections)
            if (c.sourceNode == n) stack.push_back(c.destNode);
    }
    return false;
}

OSStatus AudioGraph::connect(AUNode sourceId, UInt32 output, AUNode destId, UInt32 input) {
    GraphNode* source = find(sourceId);
    GraphNode* dest = find(destId);
    if (!source || !dest) return kAUGraphErr_NodeNotFound;
    if (source->subGraph || dest->subGraph) return kAUGraphErr_InvalidConnection;
    // Bus numbers can be checked only against open units; for a graph not yet opened,
    // initializeUnits does it later.
    if ((source->unit && output >= source->unit->outputBusCount()) ||
        (dest->unit && input >= dest->unit->inputBusCount()))
        return kAUGraphErr_InvalidConnection;
    // An input takes one source at most, so it has to be disconnected before it is connected anew.
    // An output may feed several inputs.
    for (const auto& c : _connections)
        if (c.destNode == destId && c.destInputNumber == input) return kAUGraphErr_InvalidConnection;
    // The new connection would close a cycle when its destination already feeds its source.
    if (reaches(destId, sourceId)) return kAUGraphErr_InvalidConnection;
    _connections.push_back({sourceId, output, destId, input});
    changed();
    return noErr;
}

OSStatus AudioGraph::disconnect(AUNode destId, UInt32 input) {
    if (!find(destId)) return kAUGraphErr_NodeNotFound;
    const auto removed = std::erase_if(_connections, [&](const AudioUnitNodeConnection& c) {
        return c.destNode == destId && c.destInputNumber == input;
    });
    // An input without a connection leaves the tables alone and still counts as success.
    if (removed) changed();
    return noErr;
}

OSStatus AudioGraph::clearConnections() {
    _connections.clear();
    changed();
    return noErr;
}

// ---- Handing the wiring to the audio thread ----------------------------------------------------

void AudioGraph::publish() {
    for (auto& n : _nodes) {
        if (n->subGraph) continue;
        auto routes = std::make_unique<Routes>();
        for (const auto& c : _connections) {
            if (c.destNode != n->id) continue;
            GraphNode* source = find(c.sourceNode);
            // A source whose unit is not open gets no route yet; initialize publishes again once
            // the units exist.
            if (!source || !source->unit) continue;
            // Input numbers may leave gaps: with only input 2 connected the table has three
            // entries, and 0 and 1 keep a null source.
            if (routes->byBus.size() <= c.destInputNumber) routes->byBus.resize(c.destInputNumber + 1);
            // Counts the inputs fed by this output bus, the current one included, so two or more
            // send each of them through the cache.
            const auto readers = std::count_if(_connections.begin(), _connections.end(), [&](const auto& o) {
                return o.sourceNode == c.sourceNode && o.sourceOutputNumber == c.sourceOutputNumber;
            });
            routes->byBus[c.destInputNumber] = {source, c.sourceOutputNumber, readers > 1};
        }
        // The new table is stored before retire reads _entered. In the reverse order a buffer
        // could begin after the count was taken, pick up the old table and lose it too early.
        n->routes.store(routes.get(), std::memory_order_seq_cst);
        retire(std::move(n->ownedRoutes));
        n->ownedRoutes = std::move(routes);
    }
    for (auto& node : _removed) {
        // Removed nodes are retired after the tables above are replaced, so no current table leads
        // to them when their epoch is taken.
        if (node->unit) node->unit->setInputRouter(nullptr);
        retire(std::move(node));
    }
    _removed.clear();
}

void AudioGraph::retire(std::unique_ptr<const Routes> routes) {
    if (routes) _retired.push_back({_entered.load(), std::move(routes), nullptr});
}

void AudioGraph::retire(std::unique_ptr<GraphNode> node) {
    if (node) _retired.push_back({_entered.load(), nullptr, std::move(node)});
}

// Frees what the audio thread can no longer reach: everything retired before the buffer it was
// rendering (if any) has finished.
void AudioGraph::collect(bool all) {
    // If _entered is 8 and _finished is 7 when a table is retired, its epoch is 8 and it stays
    // until the buffer in progress raises _finished to 8. With no buffer in progress the counts
    // are equal and the next collect frees it. Callers pass all only once the output has been
    // stopped or was never started.
    const uint64_t finished = _finished.load();
    std::erase_if(_retired, [&](const Retired& r) { return all || r.epoch <= finished; });
}

void AudioGraph::beginCycle() {
    _entered.fetch_add(1);
    _cycle.fetch_add(1, std::memory_order_relaxed);
}

void AudioGraph::endCycle(UInt32 frames, Float64 rate, std::chrono::steady_clock::duration elapsed) {
    if (rate > 0 && frames > 0) {
        const double period = double(frames) / rate;
        // Time spent as a share of the time the buffer lasts: 480 frames at 48000 Hz last 10 ms,
        // so 5 ms of work is a load of 0.5. Starting from an average of 0, the stored value
        // becomes 0.5 / 16 = 0.03125.
        const double load = std::chrono::duration<double>(elapsed).count() / period;
        const float old = _load.load(std::memory_order_relaxed);
        // An average over about the last 16 buffers.
        _load.store(old + (float(load) - old) / 16.0f, std::memory_order_relaxed);
    }
    // Counted last, when the render no longer uses its routes and nodes; from here on, collect may
    // free what was retired during this buffer.
    _finished.fetch_add(1);
}

// ---- The service -----------------------------------------------------------------------------

#define GRAPH_OR_FAIL(g) \
    if (!(g)) return kAUGraphErr_InvalidAudioUnit

OSStatus NewAUGraph(AUGraph* outGraph) {
    if (!outGraph) return paramErr;
    *outGraph = new AudioGraph;
    return noErr;
}

OSStatus DisposeAUGraph(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    // The destructor closes an open graph, which also stops and uninitializes it, so the caller
    // need not do so first.
    delete graph;
    return noErr;
}

OSStatus AUGraphOpen(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->open();
}

OSStatus AUGraphClose(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->close();
}

OSStatus AUGraphIsOpen(AUGraph graph, Boolean* outIsOpen) {
    GRAPH_OR_FAIL(graph);
    if (!outIsOpen) return paramErr;
    *outIsOpen = graph->_open;
    return noErr;
}

OSStatus AUGraphInitialize(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->initialize();
}

OSStatus AUGraphUninitialize(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->uninitialize();
}

OSStatus AUGraphIsInitialized(AUGraph graph, Boolean* outIsInitialized) {
    GRAPH_OR_FAIL(graph);
    if (!outIsInitialized) return paramErr;
    *outIsInitialized = graph->_initialized;
    return noErr;
}

OSStatus AUGraphStart(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->start();
}

OSStatus AUGraphStop(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->stop();
}

OSStatus AUGraphIsRunning(AUGraph graph, Boolean* outIsRunning) {
    GRAPH_OR_FAIL(graph);
    if (!outIsRunning) return paramErr;
    *outIsRunning = graph->_running;
    return noErr;
}

// The value is a fraction, where 1.0 means rendering takes as long as the audio lasts. It is not
// reset by stop, so a stopped graph reports its last average.
OSStatus AUGraphGetCPULoad(AUGraph graph, Float32* outAverageCPULoad) {
    GRAPH_OR_FAIL(graph);
    if (!outAverageCPULoad) return paramErr;
    *outAverageCPULoad = graph->_load.load(std::memory_order_relaxed);
    return noErr;
}

OSStatus AUGraphUpdate(AUGraph graph, Boolean* outIsUpdated) {
    GRAPH_OR_FAIL(graph);
    return graph->update(outIsUpdated);
}

// The two unnamed class data arguments are ignored, and AUGraphGetNodeInfo accordingly reports a
// size of 0 and a null pointer.
OSStatus AUGraphNewNode(AUGraph graph, const ComponentDescription* description, UInt32,
                        const void*, AUNode* outNode) {
    GRAPH_OR_FAIL(graph);
    if (!description || !outNode) return paramErr;
    return graph->newNode(*description, outNode);
}

OSStatus AUGraphNewNodeSubGraph(AUGraph graph, AUNode* outNode) {
    GRAPH_OR_FAIL(graph);
    if (!outNode) return paramErr;
    return graph->newSubGraph(outNode);
}

OSStatus AUGraphRemoveNode(AUGraph graph, AUNode node) {
    GRAPH_OR_FAIL(graph);
    return graph->removeNode(node);
}

OSStatus AUGraphGetNodeCount(AUGraph graph, UInt32* outNumberOfNodes) {
    GRAPH_OR_FAIL(graph);
    if (!outNumberOfNodes) return paramErr;
    *outNumberOfNodes = UInt32(graph->_nodes.size());
    return noErr;
}

// Indices follow the order in which nodes were added, and removing a node moves those behind it
// down by one.
OSStatus AUGraphGetIndNode(AUGraph graph, UInt32 index, AUNode* outNode) {
    GRAPH_OR_FAIL(graph);
    if (!outNode) return paramErr;
    if (index >= graph->_nodes.size()) return kAUGraphErr_NodeNotFound;
    *outNode = graph->_nodes[index]->id;
    return noErr;
}

// Each out pointer may be null. The unit comes back as null while the graph is not open, and a
// node holding a nested graph is refused because it has no unit.
OSStatus AUGraphGetNodeInfo(AUGraph graph, AUNode node, ComponentDescription* outDescription,
                            UInt32* outClassDataSize, void** outClassData,
                            AudioUnit* outAudioUnit) {
    GRAPH_OR_FAIL(graph);
    GraphNode* n = graph->find(node);
    if (!n) return kAUGraphErr_NodeNotFound;
    if (n->subGraph) return kAUGraphErr_InvalidAudioUnit;
    if (outDescription) *outDescription = n->description;
    if (outClassDataSize) *outClassDataSize = 0;
    if (outClassData) *outClassData = nullptr;
    if (outAudioUnit) *outAudioUnit = n->unit;
    return noErr;
}

OSStatus AUGraphIsNodeSubGraph(AUGraph graph, AUNode node, Boolean* outFlag) {
    GRAPH_OR_FAIL(graph);
    if (!outFlag) return paramErr;
    GraphNode* n = graph->find(node);
    if (!n) return kAUGraphErr_NodeNotFound;
    *outFlag = n->subGraph ? 1 : 0;
    return noErr;
}

OSStatus AUGraphGetNodeInfoSubGraph(AUGraph graph, AUNode node, AUGraph* outSubGraph) {
    GRAPH_OR_FAIL(graph);
    if (!outSubGraph) return paramErr;
    GraphNode* n = graph->find(node);
    if (!n) return kAUGraphErr_NodeNotFound;
    // The nested graph stays owned by its node, or by the outer graph once the node is removed, so
    // the caller must not dispose of this handle.
    if (!n->subGraph) return kAUGraphErr_InvalidAudioUnit;
    *outSubGraph = n->subGraph.get();
    return noErr;
}

OSStatus AUGraphConnectNodeInput(AUGraph graph, AUNode sourceNode, UInt32 sourceOutputNumber,
                                 AUNode destNode, UInt32 destInputNumber) {
    GRAPH_OR_FAIL(graph);
    return graph->connect(sourceNode, sourceOutputNumber, destNode, destInputNumber);
}

OSStatus AUGraphDisconnectNodeInput(AUGraph graph, AUNode destNode, UInt32 destInputNumber) {
    GRAPH_OR_FAIL(graph);
    return graph->disconnect(destNode, destInputNumber);
}

OSStatus AUGraphClearConnections(AUGraph graph) {
    GRAPH_OR_FAIL(graph);
    return graph->clearConnections();
}

OSStatus AUGraphGetNumberOfConnections(AUGraph graph, UInt32* outNumberOfConnections) {
    GRAPH_OR_FAIL(graph);
    if (!outNumberOfConnections) return paramErr;
    *outNumberOfConnections = UInt32(graph->_connections.size());
    return noErr;
}

// Reads the declared list, so a connection shows up as soon as connect accepts it, even while it
// waits for an update.
OSStatus AUGraphGetConnectionInfo(AUGraph graph, UInt32 index, AUNode* outSourceNode,
                                  UInt32* outSourceOutputNumber, AUNode* outDestNode,
                                  UInt32* outDestInputNumber) {
    GRAPH_OR_FAIL(graph);
    if (!outSourceNode || !outSourceOutputNumber || !outDestNode || !outDestInputNumber)
        return paramErr;
    if (index >= graph->_connections.size()) return kAUGraphErr_InvalidConnection;
    const auto& c = graph->_connections[index];
    *outSourceNode = c.sourceNode;
    *outSourceOutputNumber = c.sourceOutputNumber;
    *outDestNode = c.destNode;
    *outDestInputNumber = c.destInputNumber;
    return noErr;
}

// Counts connections on either side of the node, which is the room AUGraphGetNodeConnections needs
// to return them all.
OSStatus AUGraphCountNodeConnections(AUGraph graph, AUNode node, UInt32* outNumConnections) {
    GRAPH_OR_FAIL(graph);
    if (!outNumConnections) return paramErr;
    if (!graph->find(node)) return kAUGraphErr_NodeNotFound;
    *outNumConnections = UInt32(std::count_if(
        graph->_connections.begin(), graph->_connections.end(),
        [&](const auto& c) { return c.sourceNode == node || c.destNode == node; }));
    return noErr;
}

// The count is the room in entries on entry and the number written on return. With three
// connections and room for two, the first two declared are copied and the count becomes 2.
OSStatus AUGraphGetNodeConnections(AUGraph graph, AUNode node,
                                   AudioUnitNodeConnection* outConnections,
                                   UInt32* ioNumConnections) {
    GRAPH_OR_FAIL(graph);
    if (!ioNumConnections || (*ioNumConnections > 0 && !outConnections)) return paramErr;
    if (!graph->find(node)) return kAUGraphErr_NodeNotFound;
    UInt32 n = 0;
    for (const auto& c : graph->_connections) {
        if (c.sourceNode != node && c.destNode != node) continue;
        if (n == *ioNumConnections) break;
        outConnections[n++] = c;
    }
    *ioNumConnections = n;
    return noErr;
}

} // namespace sonarith::detail
