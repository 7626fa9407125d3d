/*
 * Answers questions about one graph node and changes its connections by passing the parent's graph
 * handle and the node number to the graph service. The object holds no other state, so each query
 * reflects the graph at that moment. Units, connections and sub-graphs come back as new wrapper
 * objects, and the shared parent pointer keeps the handle valid for as long as the node object
 * exists.
 */
#include "sonarith/units/SonarithNode.h"

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNodeConnection.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/platform/AudioGraph.h"

namespace sonarith {

using namespace detail;

SonarithNode::SonarithNode(AUNode node, std::shared_ptr<SonarithGraph> parentGraph)
    : _parentGraph(std::move(parentGraph)), _node(node) {}

ComponentDescription SonarithNode::componentDescription() {
    // Zeroed first because the status of the next call is dropped: if it writes nothing, the
    // caller gets zeros and not stray memory.
    ComponentDescription description{};
    AUGraphGetNodeInfo(_parentGraph->coreAudioGraph(), _node, &description, nullptr, nullptr,
                       nullptr);
    return description;
}

std::shared_ptr<Sonarith> SonarithNode::audioUnit() {
    ComponentDescription description{};
    AudioUnit unit = nullptr;
    CheckGraphStatus(AUGraphGetNodeInfo(_parentGraph->coreAudioGraph(), _node, &description,
                                        nullptr, nullptr, &unit));
    // The service can report success and still have no unit to give, as before the graph is
    // opened. The status check lets that case through, so null is caught here before it is
    // wrapped.
    if (!unit) SonarithRaise(kSonarithNodeExceptionName, kNodeUnitUnavailableReason);
    return Sonarith::audioUnitWithCoreAudioUnit(unit, description);
}

UInt32 SonarithNode::numberOfConnections() {
    UInt32 count = 0;
    CheckGraphStatus(AUGraphCountNodeConnections(_parentGraph->coreAudioGraph(), _node, &count));
    return count;
}

std::vector<std::shared_ptr<SonarithNodeConnection>> SonarithNode::connections() {
    UInt32 count = numberOfConnections();
    std::vector<AudioUnitNodeConnection> records(count);
    // count goes in as the room in records and comes back as the number written. The loop below
    // heeds both limits: with room for 3, an answer of 2 yields two connections and an answer of 4
    // yields three.
    CheckGraphStatus(AUGraphGetNodeConnections(_parentGraph->coreAudioGraph(), _node,
                                               records.data(), &count));
    std::vector<std::shared_ptr<SonarithNodeConnection>> result;
    for (UInt32 i = 0; i < count && i < records.size(); ++i)
        result.push_back(
            SonarithNodeConnection::connectionWithCoreAudioConnection(records[i], _parentGraph));
    return result;
}

void SonarithNode::connectOutput(UInt32 output, const std::shared_ptr<SonarithNode>& node,
                                 UInt32 input) {
    // A node of another graph is not in this one.
    const AUNode destination =
        node && node->_parentGraph->coreAudioGraph() == _parentGraph->coreAudioGraph()
            ? node->coreAudioNode()
            : 0;
    // Graph handles are compared above, not graph objects, because several objects from subGraph()
    // may stand for one graph.
    CheckGraphStatus(AUGraphConnectNodeInput(_parentGraph->coreAudioGraph(), _node, output,
                                             destination, input));
}

void SonarithNode::disconnectInput(UInt32 input) {
    CheckGraphStatus(AUGraphDisconnectNodeInput(_parentGraph->coreAudioGraph(), _node, input));
}

bool SonarithNode::isSubGraph() {
    Boolean flag = 0;
    CheckGraphStatus(AUGraphIsNodeSubGraph(_parentGraph->coreAudioGraph(), _node, &flag));
    return flag;
}

std::shared_ptr<SonarithGraph> SonarithNode::subGraph() {
    AUGraph graph = nullptr;
    CheckGraphStatus(AUGraphGetNodeInfoSubGraph(_parentGraph->coreAudioGraph(), _node, &graph));
    // The constructor is private and open to this class as a friend, which std::make_shared could
    // not use. Passing the parent as owner keeps it alive and stops the new object from disposing
    // of the handle.
    return std::shared_ptr<SonarithGraph>(new SonarithGraph(graph, _parentGraph));
}

} // namespace sonarith
