/*
 * Turns the graph service's connection records into objects that hold two nodes and two bus
 * numbers. Graph and node queries enter through connectionWithCoreAudioConnection(), which makes
 * the nodes and hands them to connectionWithSource(). The result is a snapshot: later changes to
 * the graph do not alter it.
 */
#include "sonarith/units/SonarithNodeConnection.h"

#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/platform/AudioGraph.h"

namespace sonarith {

using namespace detail;

SonarithNodeConnection::SonarithNodeConnection(std::shared_ptr<SonarithNode> source,
                                               UInt32 sourceOutput,
                                               std::shared_ptr<SonarithNode> destination,
                                               UInt32 destinationInput)
    : _source(std::move(source)), _output(sourceOutput), _destination(std::move(destination)),
      _input(destinationInput) {}

std::shared_ptr<SonarithNodeConnection>
SonarithNodeConnection::connectionWithSource(std::shared_ptr<SonarithNode> source,
                                             UInt32 sourceOutput,
                                             std::shared_ptr<SonarithNode> destination,
                                             UInt32 destinationInput) {
    return std::make_shared<SonarithNodeConnection>(std::move(source), sourceOutput,
                                                    std::move(destination), destinationInput);
}

std::shared_ptr<SonarithNodeConnection> SonarithNodeConnection::connectionWithCoreAudioConnection(
    const AudioUnitNodeConnection& c, const std::shared_ptr<SonarithGraph>& parentGraph) {
    // Both nodes share parentGraph, so holding a connection keeps the graph alive. They are new
    // objects even when the caller already has one for the same node, so match them by
    // coreAudioNode().
    return connectionWithSource(std::make_shared<SonarithNode>(c.sourceNode, parentGraph),
                                c.sourceOutputNumber,
                                std::make_shared<SonarithNode>(c.destNode, parentGraph),
                                c.destInputNumber);
}

} // namespace sonarith
