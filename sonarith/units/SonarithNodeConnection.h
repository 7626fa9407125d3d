#pragma once

/// @file
/// SonarithNodeConnection, a record of one connection of a graph.

#include <memory>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SonarithGraph;
class SonarithNode;

/// A record of one connection of a graph (it connects nothing itself): the source node and its
/// output bus, the destination node and its input bus. It keeps both node objects, and so their
/// graph, alive.
class SONARITH_EXPORT SonarithNodeConnection {
public:
    /// A record of the source's output bus feeding the destination's input bus.
    SonarithNodeConnection(std::shared_ptr<SonarithNode> source, detail::UInt32 sourceOutput,
                           std::shared_ptr<SonarithNode> destination, detail::UInt32 destinationInput);

    /// A new record, as the constructor makes it.
    static std::shared_ptr<SonarithNodeConnection>
    connectionWithSource(std::shared_ptr<SonarithNode> source, detail::UInt32 sourceOutput,
                         std::shared_ptr<SonarithNode> destination, detail::UInt32 destinationInput);
    /// New node objects for the record's two node numbers, in the given graph.
    static std::shared_ptr<SonarithNodeConnection>
    connectionWithCoreAudioConnection(const detail::AudioUnitNodeConnection& connection,
                                      const std::shared_ptr<SonarithGraph>& parentGraph);

    /// The node whose output is connected.
    const std::shared_ptr<SonarithNode>& source() const { return _source; }
    /// Its output bus.
    detail::UInt32 sourceOutput() const { return _output; }
    /// The node whose input it feeds.
    const std::shared_ptr<SonarithNode>& destination() const { return _destination; }
    /// That input bus.
    detail::UInt32 destinationInput() const { return _input; }

private:
    std::shared_ptr<SonarithNode> _source;
    detail::UInt32 _output;
    std::shared_ptr<SonarithNode> _destination;
    detail::UInt32 _input;
};

} // namespace sonarith
