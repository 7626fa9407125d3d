#pragma once

// The processing-graph service: nodes that stand for audio units (or for nested graphs),
// connections from a node's output bus to another node's input bus, and a lifecycle for the whole
// network (open: the units are made; initialize; start; and back). A graph holds at most one
// output unit; rendering is pulled from it, through the connections, and every node renders once
// per buffer however many nodes read it. Start starts the graph's device input units (InputUnit.h)
// before its output unit, and stop stops them after it.
//
// Threading: every call belongs to one controlling thread at a time. The audio thread (the output
// unit's device, or whoever pulls the generic output) only renders: it takes no lock and
// allocates nothing. Changes made while the graph is initialized wait for AUGraphUpdate, which
// publishes them to the audio thread with atomic swaps; what the audio thread may still be using
// is freed only once it has finished the buffer it was rendering.

#include <cstdint>

#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {

OSStatus NewAUGraph(AUGraph* outGraph);
OSStatus DisposeAUGraph(AUGraph graph);

OSStatus AUGraphOpen(AUGraph graph);
OSStatus AUGraphClose(AUGraph graph);
OSStatus AUGraphIsOpen(AUGraph graph, Boolean* outIsOpen);
OSStatus AUGraphInitialize(AUGraph graph);
OSStatus AUGraphUninitialize(AUGraph graph);
OSStatus AUGraphIsInitialized(AUGraph graph, Boolean* outIsInitialized);
OSStatus AUGraphStart(AUGraph graph);
OSStatus AUGraphStop(AUGraph graph);
OSStatus AUGraphIsRunning(AUGraph graph, Boolean* outIsRunning);
// The share of the buffer period spent rendering, averaged over recent buffers (0 to 1 and
// beyond when rendering cannot keep up).
OSStatus AUGraphGetCPULoad(AUGraph graph, Float32* outAverageCPULoad);
// Applies the changes made since the graph was initialized. With outIsUpdated the call never
// waits and says whether the changes were applied; without it, it applies them as well (the
// service never needs to wait for the audio thread to do so).
OSStatus AUGraphUpdate(AUGraph graph, Boolean* outIsUpdated);

OSStatus AUGraphNewNode(AUGraph graph, const ComponentDescription* description,
                        UInt32 classDataSize, const void* classData, AUNode* outNode);
OSStatus AUGraphNewNodeSubGraph(AUGraph graph, AUNode* outNode);
OSStatus AUGraphRemoveNode(AUGraph graph, AUNode node);
OSStatus AUGraphGetNodeCount(AUGraph graph, UInt32* outNumberOfNodes);
OSStatus AUGraphGetIndNode(AUGraph graph, UInt32 index, AUNode* outNode);
// Fills what is asked for: the description, and the unit (null while the graph is closed). A
// sub-graph node has neither and answers kAUGraphErr_InvalidAudioUnit.
OSStatus AUGraphGetNodeInfo(AUGraph graph, AUNode node, ComponentDescription* outDescription,
                            UInt32* outClassDataSize, void** outClassData,
                            AudioUnit* outAudioUnit);
OSStatus AUGraphIsNodeSubGraph(AUGraph graph, AUNode node, Boolean* outFlag);
// The nested graph of a sub-graph node; it belongs to the parent graph.
OSStatus AUGraphGetNodeInfoSubGraph(AUGraph graph, AUNode node, AUGraph* outSubGraph);

// Connections: a destination input takes one connection; a connection that would close a cycle,
// or that touches a sub-graph node or a bus the units do not have, is refused with
// kAUGraphErr_InvalidConnection.
OSStatus AUGraphConnectNodeInput(AUGraph graph, AUNode sourceNode, UInt32 sourceOutputNumber,
                                 AUNode destNode, UInt32 destInputNumber);
OSStatus AUGraphDisconnectNodeInput(AUGraph graph, AUNode destNode, UInt32 destInputNumber);
OSStatus AUGraphClearConnections(AUGraph graph);
OSStatus AUGraphGetNumberOfConnections(AUGraph graph, UInt32* outNumberOfConnections);
OSStatus AUGraphGetConnectionInfo(AUGraph graph, UInt32 index, AUNode* outSourceNode,
                                  UInt32* outSourceOutputNumber, AUNode* outDestNode,
                                  UInt32* outDestInputNumber);
// Connections in which the node takes part, as source or destination.
OSStatus AUGraphCountNodeConnections(AUGraph graph, AUNode node, UInt32* outNumConnections);
OSStatus AUGraphGetNodeConnections(AUGraph graph, AUNode node,
                                   AudioUnitNodeConnection* outConnections,
                                   UInt32* ioNumConnections);

} // namespace sonarith::detail
