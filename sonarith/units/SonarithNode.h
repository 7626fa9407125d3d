#pragma once

// SonarithNode: a handle to one node of a SonarithGraph. Several objects may stand for the same
// node (every query that returns a node makes a new one); destroying one leaves the node in its
// graph. The node keeps its graph alive.
//
// Failures raise "AudioUnitGraphException"; audioUnit() before the graph is open raises
// "SonarithNodeException" ("Could not get audio unit from graph node. Open the graph first.").

#include <memory>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class Sonarith;
class SonarithGraph;
class SonarithNodeConnection;

class SONARITH_EXPORT SonarithNode {
public:
    SonarithNode(detail::AUNode node, std::shared_ptr<SonarithGraph> parentGraph);

    detail::AUNode coreAudioNode() const { return _node; }
    const std::shared_ptr<SonarithGraph>& parentGraph() const { return _parentGraph; }

    /// The node's description; raises nothing (zeros for a node the graph does not hold).
    detail::ComponentDescription componentDescription();
    /// A wrapper of the node's unit, which the graph owns: destroying it leaves the unit open, and
    /// ends the renderers registered through it. Keep it while its renderers are to play.
    std::shared_ptr<Sonarith> audioUnit();
    /// Connections in which the node takes part, as source or destination.
    detail::UInt32 numberOfConnections();
    std::vector<std::shared_ptr<SonarithNodeConnection>> connections();
    void connectOutput(detail::UInt32 output, const std::shared_ptr<SonarithNode>& node, detail::UInt32 input);
    void disconnectInput(detail::UInt32 input);
    bool isSubGraph();
    std::shared_ptr<SonarithGraph> subGraph();

private:
    std::shared_ptr<SonarithGraph> _parentGraph;
    detail::AUNode _node;
};

} // namespace sonarith
