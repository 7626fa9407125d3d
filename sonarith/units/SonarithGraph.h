#pragma once

/// @file
/// SonarithGraph, a processing graph of audio units.

#include <memory>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SonarithNode;
class SonarithNodeConnection;

/// SonarithGraph: a processing graph of audio units. Nodes (SonarithNode) stand for units or for
/// nested sub-graphs; connections lead a node's output bus to another node's input bus; the graph
/// is opened (its units are made), initialized, started and stopped as a whole. It holds at most
/// one output unit, which pulls the audio through the connections.
///
/// Every failure of the graph service raises "AudioUnitGraphException" with the service's reason
/// ("Node Not Found", "Invalid Connection", "Invalid AudioUnit", the second-output-unit text).
/// opened(), initialized() and running() ask the service each time.
///
/// Ownership: graphs live in shared pointers; a node keeps its graph alive. Destroying a graph
/// stops, uninitializes, closes and disposes of it, in that order, from whatever state it is in.
/// A graph object made by SonarithNode::subGraph() stands for a graph its parent owns: it keeps
/// the parent alive and leaves the sub-graph to it when destroyed.
///
/// Threading: one controlling thread at a time. Changes made while the graph is initialized
/// (nodes, connections) reach the audio thread with update(), which never blocks it.
class SONARITH_EXPORT SonarithGraph : public std::enable_shared_from_this<SonarithGraph> {
public:
    /// A new, empty graph.
    static std::shared_ptr<SonarithGraph> audioUnitGraph();
    /// Hold graphs in shared pointers (audioUnitGraph(), std::make_shared): nodes refer to their
    /// graph through one. A new, empty graph:
    SonarithGraph();
    /// A graph object that takes over an existing handle (and disposes of it when destroyed).
    explicit SonarithGraph(detail::AUGraph graph);

    /// Stops, uninitializes, closes and disposes of the graph, from whatever state it is in (a
    /// sub-graph's object leaves the sub-graph to its parent).
    ~SonarithGraph();
    SonarithGraph(const SonarithGraph&) = delete;
    SonarithGraph& operator=(const SonarithGraph&) = delete;

    /// The graph service's handle.
    detail::AUGraph coreAudioGraph() const { return _audioGraph; }

    /// Makes the nodes' units (SonarithNode::audioUnit() works from here on).
    void open();
    /// Uninitializes if need be and closes the nodes' units.
    void close();
    /// Whether the graph is open.
    bool opened();
    /// Sets the formats along the connections and initializes the units, sources first.
    void initialize();
    /// Stops if need be and uninitializes the units.
    void uninitialize();
    /// Whether the graph is initialized.
    bool initialized();
    /// Starts the output unit (an initialized graph with an output node only).
    void start();
    /// Stops the output unit.
    void stop();
    /// Whether the graph runs.
    bool running();
    /// The share of the buffer period spent rendering, averaged over recent buffers.
    detail::Float32 cpuLoad();
    /// Applies the changes made while initialized; whether they were applied. Never waits.
    bool update();

    /// Adds a node for the first component that matches ("Invalid AudioUnit" when none does; the
    /// second-output-unit text for a second output unit); its unit is made now in an open graph.
    std::shared_ptr<SonarithNode> addNodeWithComponentDescription(const detail::ComponentDescription& description);
    /// Adds a node that holds a new, empty sub-graph.
    std::shared_ptr<SonarithNode> addNodeOfSubGraph();
    /// Removes the node and its connections; "Node Not Found" when the graph does not hold it.
    void removeNode(const std::shared_ptr<SonarithNode>& node);
    /// The number of nodes.
    detail::UInt32 nodeCount();
    /// A new object for the node at an index, in the order the nodes were added.
    std::shared_ptr<SonarithNode> nodeAtIndex(detail::UInt32 index);
    /// The number of connections.
    detail::UInt32 numberOfConnections();
    /// A record of the connection at an index, in the order they were made.
    std::shared_ptr<SonarithNodeConnection> connectionAtIndex(detail::UInt32 index);
    /// Removes every connection.
    void clearAllConnections();

private:
    friend class SonarithNode;
    /// A sub-graph's handle, owned by the parent graph.
    SonarithGraph(detail::AUGraph graph, std::shared_ptr<SonarithGraph> owner);

    detail::AUGraph _audioGraph = nullptr;
    /// For a sub-graph: the graph that owns the handle. Null when this object owns it.
    std::shared_ptr<SonarithGraph> _owner;
};

} // namespace sonarith
