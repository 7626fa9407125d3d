/*
 * Wraps an AUGraph handle and forwards each operation to the graph service, turning a failing
 * status into an exception before a result is used. A graph is opened, initialized and started in
 * that order, and the destructor undoes these steps in reverse. Node and connection objects are
 * made on demand from the service's numbers and share ownership of the graph, so it lives until
 * the last of them is gone. Whether _owner is set decides if this object or a parent disposes of
 * the handle.
 */
#include "sonarith/units/SonarithGraph.h"

#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithNodeConnection.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/platform/AudioGraph.h"

namespace sonarith {

using namespace detail;

std::shared_ptr<SonarithGraph> SonarithGraph::audioUnitGraph() {
    return std::make_shared<SonarithGraph>();
}

SonarithGraph::SonarithGraph() {
    try {
        CheckGraphStatus(NewAUGraph(&_audioGraph));
    } catch (...) {
        // Destruction must not dispose of a graph that was never made.
        _audioGraph = nullptr;
        throw;
    }
}

// With _owner left null, the destructor will dispose of this handle, so nobody else may do so.
SonarithGraph::SonarithGraph(AUGraph graph) : _audioGraph(graph) {}

// A non-null owner marks the handle as borrowed. With a null one the destructor would treat the
// sub-graph as its own and dispose of it.
SonarithGraph::SonarithGraph(AUGraph graph, std::shared_ptr<SonarithGraph> owner)
    : _audioGraph(graph), _owner(std::move(owner)) {}

SonarithGraph::~SonarithGraph() {
    // A sub-graph belongs to its parent, which tears it down with itself; tearing it down here
    // would leave the parent a disposed handle.
    if (!_audioGraph || _owner) return;
    // A destructor cannot raise: a failing step is passed over and the next one still runs.
    try {
        // The question can raise as well as the step, so both stand inside the try.
        if (running()) stop();
    } catch (const SonarithException&) {
    }
    try {
        if (initialized()) uninitialize();
    } catch (const SonarithException&) {
    }
    try {
        if (opened()) close();
    } catch (const SonarithException&) {
    }
    DisposeAUGraph(_audioGraph);
    _audioGraph = nullptr;
}

void SonarithGraph::open() { CheckGraphStatus(AUGraphOpen(_audioGraph)); }

void SonarithGraph::close() { CheckGraphStatus(AUGraphClose(_audioGraph)); }

bool SonarithGraph::opened() {
    Boolean flag = 0;
    CheckGraphStatus(AUGraphIsOpen(_audioGraph, &flag));
    return flag;
}

void SonarithGraph::initialize() { CheckGraphStatus(AUGraphInitialize(_audioGraph)); }

void SonarithGraph::uninitialize() { CheckGraphStatus(AUGraphUninitialize(_audioGraph)); }

bool SonarithGraph::initialized() {
    Boolean flag = 0;
    CheckGraphStatus(AUGraphIsInitialized(_audioGraph, &flag));
    return flag;
}

void SonarithGraph::start() { CheckGraphStatus(AUGraphStart(_audioGraph)); }

void SonarithGraph::stop() { CheckGraphStatus(AUGraphStop(_audioGraph)); }

bool SonarithGraph::running() {
    Boolean flag = 0;
    CheckGraphStatus(AUGraphIsRunning(_audioGraph, &flag));
    return flag;
}

Float32 SonarithGraph::cpuLoad() {
    Float32 load = 0;
    CheckGraphStatus(AUGraphGetCPULoad(_audioGraph, &load));
    return load;
}

// False is not an error, since a failing status raises: it tells that the call returned without
// the changes having been applied.
bool SonarithGraph::update() {
    Boolean updated = 0;
    CheckGraphStatus(AUGraphUpdate(_audioGraph, &updated));
    return updated;
}

std::shared_ptr<SonarithNode>
SonarithGraph::addNodeWithComponentDescription(const ComponentDescription& description) {
    AUNode node = 0;
    CheckGraphStatus(AUGraphNewNode(_audioGraph, &description, 0, nullptr, &node));
    // shared_from_this() needs a shared pointer that already holds this graph. Without one it
    // throws, and by then the service has added the node.
    return std::make_shared<SonarithNode>(node, shared_from_this());
}

std::shared_ptr<SonarithNode> SonarithGraph::addNodeOfSubGraph() {
    AUNode node = 0;
    CheckGraphStatus(AUGraphNewNodeSubGraph(_audioGraph, &node));
    return std::make_shared<SonarithNode>(node, shared_from_this());
}

void SonarithGraph::removeNode(const std::shared_ptr<SonarithNode>& node) {
    // A node of another graph is not in this one.
    const bool ours = node && node->parentGraph()->coreAudioGraph() == _audioGraph;
    // A null or foreign node is sent as 0 instead of its own number, because that number may
    // belong to an unrelated node in this graph.
    CheckGraphStatus(AUGraphRemoveNode(_audioGraph, ours ? node->coreAudioNode() : 0));
}

UInt32 SonarithGraph::nodeCount() {
    UInt32 count = 0;
    CheckGraphStatus(AUGraphGetNodeCount(_audioGraph, &count));
    return count;
}

// Two calls with the same index give two objects for one node, so compare coreAudioNode() and not
// the pointers.
std::shared_ptr<SonarithNode> SonarithGraph::nodeAtIndex(UInt32 index) {
    AUNode node = 0;
    CheckGraphStatus(AUGraphGetIndNode(_audioGraph, index, &node));
    return std::make_shared<SonarithNode>(node, shared_from_this());
}

UInt32 SonarithGraph::numberOfConnections() {
    UInt32 count = 0;
    CheckGraphStatus(AUGraphGetNumberOfConnections(_audioGraph, &count));
    return count;
}

std::shared_ptr<SonarithNodeConnection> SonarithGraph::connectionAtIndex(UInt32 index) {
    AudioUnitNodeConnection c{};
    // The service fills the record field by field; the two node numbers become node objects of
    // this graph below.
    CheckGraphStatus(AUGraphGetConnectionInfo(_audioGraph, index, &c.sourceNode,
                                              &c.sourceOutputNumber, &c.destNode,
                                              &c.destInputNumber));
    return SonarithNodeConnection::connectionWithCoreAudioConnection(c, shared_from_this());
}

void SonarithGraph::clearAllConnections() { CheckGraphStatus(AUGraphClearConnections(_audioGraph)); }

} // namespace sonarith
