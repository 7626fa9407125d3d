#pragma once

/// @file
/// SonarithNode, one node of a processing graph.

#include <memory>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class Sonarith;
class SonarithGraph;
class SonarithNodeConnection;

/// A handle to one node of a SonarithGraph. Several objects may stand for the same node (every
/// query that returns a node makes a new one); destroying one leaves the node in its graph.
///
/// Ownership: the node object keeps its graph alive.
///
/// Threading: the graph's controlling thread, as for SonarithGraph.
///
/// Failures raise "AudioUnitGraphException"; audioUnit() before the graph is open raises
/// "SonarithNodeException" ("Could not get audio unit from graph node. Open the graph first.").
class SONARITH_EXPORT SonarithNode {
public:
    /// A handle to the node numbered `node` in `parentGraph`, which it keeps alive.
    SonarithNode(detail::AUNode node, std::shared_ptr<SonarithGraph> parentGraph);

    /// The node's number in its graph.
    detail::AUNode coreAudioNode() const { return _node; }
    /// The graph the node belongs to.
    const std::shared_ptr<SonarithGraph>& parentGraph() const { return _parentGraph; }

    /// The node's description; raises nothing (zeros for a node the graph does not hold).
    detail::ComponentDescription componentDescription();
    /// A wrapper of the node's unit, which the graph owns: destroying it leaves the unit open, and
    /// ends the renderers registered through it. Keep it while its renderers are to play.
    std::shared_ptr<Sonarith> audioUnit();
    /// Connections in which the node takes part, as source or destination.
    detail::UInt32 numberOfConnections();
    /// Records of those connections (empty when there are none).
    std::vector<std::shared_ptr<SonarithNodeConnection>> connections();
    /// Connects this node's output bus to an input bus of `node`. "Invalid Connection" for a bus
    /// the unit does not have, an input already fed, a sub-graph node or a connection that would
    /// close a cycle; "Node Not Found" for a node the graph does not hold.
    void connectOutput(detail::UInt32 output, const std::shared_ptr<SonarithNode>& node, detail::UInt32 input);
    /// Ends the connection that feeds this node's input bus, if any.
    void disconnectInput(detail::UInt32 input);
    /// Whether the node holds a sub-graph.
    bool isSubGraph();
    /// A graph object for the node's sub-graph, which the parent graph owns (see SonarithGraph).
    std::shared_ptr<SonarithGraph> subGraph();

private:
    std::shared_ptr<SonarithGraph> _parentGraph;
    detail::AUNode _node;
};

} // namespace sonarith
