// Processing graphs: nodes, connections and their records, the lifecycle, failures, sub-graphs
// and changes while the graph renders.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "sonarith/units/SonarithNodeConnection.h"
#include "sonarith/units/SonarithStatus.h"
#include "tests/sonarith/units/GraphFixtures.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace pt_test;

namespace {

template <class F>
void expectRaises(F&& f, const std::string& name, const std::string& reason) {
    try {
        f();
        ADD_FAILURE() << "nothing raised; expected " << reason;
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

const char* const kGraphException = "AudioUnitGraphException";

} // namespace

TEST(SonarithGraph, NodeQueriesAndConnectionRecords) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto filter = graph->addNodeWithComponentDescription(kLowPass);
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto output = graph->addNodeWithComponentDescription(kGenericOutput);
    auto lonely = graph->addNodeWithComponentDescription(kDelay);
    EXPECT_EQ(graph->nodeCount(), 4u);

    // Every query makes a new object for the same node.
    auto a = graph->nodeAtIndex(1), b = graph->nodeAtIndex(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->coreAudioNode(), mixer->coreAudioNode());
    EXPECT_EQ(b->coreAudioNode(), mixer->coreAudioNode());
    EXPECT_EQ(a->componentDescription().componentSubType, kAudioUnitSubType_MultiChannelMixer);

    filter->connectOutput(0, mixer, 3);
    mixer->connectOutput(0, output, 0);
    ASSERT_EQ(graph->numberOfConnections(), 2u);
    auto first = graph->connectionAtIndex(0);
    EXPECT_EQ(first->source()->coreAudioNode(), filter->coreAudioNode());
    EXPECT_EQ(first->sourceOutput(), 0u);
    EXPECT_EQ(first->destination()->coreAudioNode(), mixer->coreAudioNode());
    EXPECT_EQ(first->destinationInput(), 3u);

    // A node's connections: those it feeds and those that feed it.
    EXPECT_EQ(mixer->numberOfConnections(), 2u);
    const auto ofMixer = mixer->connections();
    ASSERT_EQ(ofMixer.size(), 2u);
    EXPECT_EQ(ofMixer[1]->source()->coreAudioNode(), mixer->coreAudioNode());
    EXPECT_EQ(ofMixer[1]->destination()->coreAudioNode(), output->coreAudioNode());
    EXPECT_TRUE(lonely->connections().empty());

    mixer->disconnectInput(3);
    EXPECT_EQ(graph->numberOfConnections(), 1u);
    EXPECT_EQ(filter->numberOfConnections(), 0u);
    graph->clearAllConnections();
    EXPECT_EQ(graph->numberOfConnections(), 0u);

    graph->removeNode(lonely);
    EXPECT_EQ(graph->nodeCount(), 3u);
    // The description of a node the graph no longer holds raises nothing.
    EXPECT_EQ(lonely->componentDescription().componentType, 0u);
}

TEST(SonarithGraph, FailuresRaiseTheGraphReasons) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto other = SonarithGraph::audioUnitGraph();
    auto a = graph->addNodeWithComponentDescription(kLowPass);
    auto b = graph->addNodeWithComponentDescription(kHighPass);
    auto c = graph->addNodeWithComponentDescription(kDelay);
    auto output = graph->addNodeWithComponentDescription(kGenericOutput);
    auto stranger = other->addNodeWithComponentDescription(kDelay);
    a->connectOutput(0, b, 0);
    b->connectOutput(0, c, 0);

    struct Case {
        const char* name;
        std::function<void()> action;
        const char* reason;
    };
    const Case cases[] = {
        {"second output unit", [&] { graph->addNodeWithComponentDescription(kSystemOutput); },
         "Second Output Unit Added :Audio Graph can contain only one output unit"},
        {"unknown unit", [&] { graph->addNodeWithComponentDescription(appleUnit(kAudioUnitType_Effect, sonarith::fourcc("none"))); },
         "Invalid AudioUnit"},
        {"remove a node of another graph", [&] { graph->removeNode(stranger); }, "Node Not Found"},
        {"connect to a node of another graph", [&] { a->connectOutput(0, stranger, 0); }, "Node Not Found"},
        {"a cycle", [&] { c->connectOutput(0, a, 0); }, "Invalid Connection"},
        {"a node to itself", [&] { output->connectOutput(0, output, 0); }, "Invalid Connection"},
        {"an input already taken", [&] { a->connectOutput(0, c, 0); }, "Invalid Connection"},
        {"a connection index beyond the last", [&] { graph->connectionAtIndex(2); }, "Invalid Connection"},
        {"a node index beyond the last", [&] { graph->nodeAtIndex(4); }, "Node Not Found"},
        {"start before initialize", [&] { graph->start(); }, "Can Not Do in Current Context"},
        {"initialize before open", [&] { graph->initialize(); }, "Can Not Do in Current Context"},
        {"the unit of a sub-graph node", [&] { graph->addNodeOfSubGraph()->audioUnit(); }, "Invalid AudioUnit"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        expectRaises(k.action, kGraphException, k.reason);
    }
    // Failed changes changed nothing.
    EXPECT_EQ(graph->numberOfConnections(), 2u);

    // Once open, buses the units do not have are refused.
    graph->open();
    expectRaises([&] { c->connectOutput(1, output, 0); }, kGraphException, "Invalid Connection");
    expectRaises([&] { c->connectOutput(0, output, 1); }, kGraphException, "Invalid Connection");
}

TEST(SonarithGraph, WrappersOfAUnitTheGraphDestroyedFailWithAStatus) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto node = graph->addNodeWithComponentDescription(kDelay);
    struct Case {
        const char* what;
        std::function<void()> destroy;
    } cases[] = {
        {"closing the graph", [&] { graph->close(); }},
        // A removed node's unit goes once the audio thread cannot reach it: here at the close.
        {"removing the node", [&] {
             graph->removeNode(node);
             graph->close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graph->open();
        auto wrapper = node->audioUnit();
        auto parameter = wrapper->parameterForID(kDelayParam_DelayTime);
        auto property = wrapper->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
        wrapper->setInputRenderer(sine(440, 0.5), nullptr);
        c.destroy();
        EXPECT_EQ(wrapper->coreAudioUnit(), nullptr);
        EXPECT_EQ(wrapper->renderer(), nullptr);
        const std::string reason = ComponentResultToString(badComponentInstance);
        expectRaises([&] { parameter->value(); }, "AudioUnitPropertyException", reason);
        expectRaises([&] { property->size(); }, "AudioUnitPropertyException", reason);
        expectRaises([&] { wrapper->setInputRenderer(sine(440, 0.5), nullptr); }, "AudioUnitPropertyException",
                     reason);
        wrapper->initialize(); // reports nothing, touches nothing
        // The wrapper, its property and its parameter go after the unit, without reading it.
    }
}

// Parameter values may be set from any thread: one that turns a knob while the controlling
// thread closes or drops the graph must meet either the unit or a failure, never a freed unit.
TEST(SonarithGraph, ParametersSetFromAnotherThreadWhileTheGraphCloses) {
    for (int round = 0; round < 150; ++round) {
        auto graph = SonarithGraph::audioUnitGraph();
        auto delay = graph->addNodeWithComponentDescription(kDelay);
        auto mixer = graph->addNodeWithComponentDescription(kMixer);
        graph->open();
        auto delayTime = delay->audioUnit()->parameterForID(kDelayParam_DelayTime);
        auto volume = mixer->audioUnit()->parameterForID(kMultiChannelMixerParam_Volume,
                                                         kAudioUnitScope_Input, 0);
        std::atomic<int> sets{0};
        std::atomic<bool> failed{false};
        std::thread knob([&] {
            for (int i = 0; !failed.load(); ++i) {
                try {
                    delayTime->setValue(0.01f + 0.001f * float(i % 10));
                    volume->setValue(volume->value() * 0.5f + 0.25f);
                    sets.fetch_add(1);
                } catch (const SonarithException&) {
                    failed.store(true); // the unit has gone: every later call fails too
                }
            }
        });
        while (sets.load() < 3) std::this_thread::yield();
        if (round % 2) {
            graph->close();
        } else {
            // The wrappers outlive the graph that owned their units (nodes keep their graph).
            delay.reset();
            mixer.reset();
            graph.reset();
        }
        knob.join();
        EXPECT_THROW(delayTime->setValue(0.02f), SonarithException);
    }
}

TEST(SonarithGraph, NodeUnitExistsOnlyWhileTheGraphIsOpen) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto node = graph->addNodeWithComponentDescription(kDelay);
    expectRaises([&] { node->audioUnit(); }, "SonarithNodeException",
                 "Could not get audio unit from graph node. Open the graph first.");
    graph->open();
    EXPECT_TRUE(graph->opened());
    AudioUnit unit = nullptr;
    {
        auto wrapper = node->audioUnit();
        ASSERT_TRUE(wrapper);
        unit = wrapper->coreAudioUnit();
        EXPECT_EQ(wrapper->componentDescription().componentSubType, kAudioUnitSubType_Delay);
        wrapper->parameterForID(kDelayParam_DelayTime)->setValue(0.25f);
    }
    // The wrapper is gone; the unit lives on in the graph, with what was set on it.
    auto again = node->audioUnit();
    EXPECT_EQ(again->coreAudioUnit(), unit);
    EXPECT_FLOAT_EQ(again->parameterForID(kDelayParam_DelayTime)->value(), 0.25f);
    graph->close();
    EXPECT_FALSE(graph->opened());
    expectRaises([&] { node->audioUnit(); }, "SonarithNodeException",
                 "Could not get audio unit from graph node. Open the graph first.");
}

TEST(SonarithGraph, LifecycleAndDestructionOrder) {
    LoggingOutputInstalled installed;
    {
        auto graph = SonarithGraph::audioUnitGraph();
        graph->addNodeWithComponentDescription(LoggingOutputInstalled::description);
        EXPECT_FALSE(graph->opened());
        graph->open();
        graph->initialize();
        EXPECT_TRUE(graph->initialized());
        graph->start();
        EXPECT_TRUE(graph->running());
        lifecycleLog().clear();
    }
    // Destroyed while running: stop, uninitialize, close (the unit is closed), then disposed.
    EXPECT_EQ(lifecycleLog(), (std::vector<std::string>{"stop", "uninitialize", "close"}));

    // Walking back step by step.
    auto graph = SonarithGraph::audioUnitGraph();
    graph->addNodeWithComponentDescription(LoggingOutputInstalled::description);
    graph->open();
    graph->initialize();
    graph->start();
    lifecycleLog().clear();
    graph->stop();
    EXPECT_FALSE(graph->running());
    graph->uninitialize();
    EXPECT_FALSE(graph->initialized());
    EXPECT_TRUE(graph->opened());
    graph->close();
    EXPECT_EQ(lifecycleLog(), (std::vector<std::string>{"stop", "uninitialize", "close"}));
}

TEST(SonarithGraph, SubGraphBelongsToItsParent) {
    auto parent = SonarithGraph::audioUnitGraph();
    auto node = parent->addNodeOfSubGraph();
    EXPECT_TRUE(node->isSubGraph());
    EXPECT_FALSE(parent->addNodeWithComponentDescription(kDelay)->isSubGraph());
    {
        auto sub = node->subGraph();
        sub->addNodeWithComponentDescription(kLowPass);
        // Its own output unit: the one-output rule holds per graph.
        sub->addNodeWithComponentDescription(kGenericOutput);
    }
    // Dropping the wrapper left the sub-graph to the parent, with its nodes.
    auto sub = node->subGraph();
    EXPECT_EQ(sub->nodeCount(), 2u);
    parent->open();
    EXPECT_TRUE(sub->opened()); // opening the parent opens its sub-graphs
    parent.reset();
    // The wrapper keeps the parent, and so the sub-graph, alive.
    EXPECT_EQ(sub->nodeCount(), 2u);
    // A node of the sub-graph is no node of the parent.
    expectRaises([&] { node->connectOutput(0, sub->nodeAtIndex(0), 0); }, kGraphException,
                 "Node Not Found");
}

TEST(SonarithGraph, ChangesWhileInitializedWaitForUpdate) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto output = graph->addNodeWithComponentDescription(kGenericOutput);
    mixer->connectOutput(0, output, 0);
    auto low = graph->addNodeWithComponentDescription(kLowPass);
    graph->open();
    auto quiet = sine(441, 0.25), loud = sine(441, 0.5);
    auto lowUnit = low->audioUnit(), mixerUnit = mixer->audioUnit();
    lowUnit->setInputRenderer(quiet, nullptr);
    lowUnit->parameterForID(kLowPassParam_CutoffFrequency)->setValue(20000);
    mixerUnit->setInputRenderer(loud, nullptr, 1);
    graph->initialize();
    graph->start();
    auto out = output->audioUnit();
    auto peak = [&] {
        const auto x = pullOutput(out, 2048)[0];
        return *std::max_element(x.begin() + 1024, x.end());
    };
    EXPECT_NEAR(peak(), 0.5, 0.01);

    // A new node and a new connection: declared at once, heard after the update.
    auto delay = graph->addNodeWithComponentDescription(kDelay);
    auto delayUnit = delay->audioUnit();
    delayUnit->parameterForID(kDelayParam_WetDryMix)->setValue(0);
    low->connectOutput(0, delay, 0);
    delay->connectOutput(0, mixer, 0);
    EXPECT_EQ(graph->numberOfConnections(), 3u);
    EXPECT_NEAR(peak(), 0.5, 0.01);
    EXPECT_TRUE(graph->update());
    EXPECT_NEAR(peak(), 0.75, 0.02);

    // Removing a node takes its connections with it, again at the update.
    graph->removeNode(delay);
    EXPECT_EQ(graph->numberOfConnections(), 1u);
    EXPECT_TRUE(graph->update());
    EXPECT_NEAR(peak(), 0.5, 0.01);
    EXPECT_GT(graph->cpuLoad(), 0.0f);

    // The wrapper through which the renderer was registered is gone; the unit keeps the renderer.
    mixerUnit.reset();
    EXPECT_NEAR(peak(), 0.5, 0.01);
}
