#pragma once

// SonarithNodeConnection: a record of one connection of a graph (it connects nothing itself):
// the source node and its output bus, the destination node and its input bus.

#include <memory>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SonarithGraph;
class SonarithNode;

class SONARITH_EXPORT SonarithNodeConnection {
public:
    SonarithNodeConnection(std::shared_ptr<SonarithNode> source, detail::UInt32 sourceOutput,
                           std::shared_ptr<SonarithNode> destination, detail::UInt32 destinationInput);

    static std::shared_ptr<SonarithNodeConnection>
    connectionWithSource(std::shared_ptr<SonarithNode> source, detail::UInt32 sourceOutput,
                         std::shared_ptr<SonarithNode> destination, detail::UInt32 destinationInput);
    /// New node objects for the record's two node numbers, in the given graph.
    static std::shared_ptr<SonarithNodeConnection>
    connectionWithCoreAudioConnection(const detail::AudioUnitNodeConnection& connection,
                                      const std::shared_ptr<SonarithGraph>& parentGraph);

    const std::shared_ptr<SonarithNode>& source() const { return _source; }
    detail::UInt32 sourceOutput() const { return _output; }
    const std::shared_ptr<SonarithNode>& destination() const { return _destination; }
    detail::UInt32 destinationInput() const { return _input; }

private:
    std::shared_ptr<SonarithNode> _source;
    detail::UInt32 _output;
    std::shared_ptr<SonarithNode> _destination;
    detail::UInt32 _input;
};

} // namespace sonarith
