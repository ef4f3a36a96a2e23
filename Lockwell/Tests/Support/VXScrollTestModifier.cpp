/*
 * Puts the search for the scroll view off to a later main-queue turn: from the modifier's own node
 * the code climbs to the root, then searches down from there.
 */
#include "Lockwell/Tests/Support/VXScrollTestModifier.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/ViewGraph.h"

using namespace outside::ui;

Element VXScrollTestModifier::body(Context& cx) const {
    std::weak_ptr<Node> self = cx.node().self();
    ViewGraph* graph = &cx.graph();  // lives as long as its nodes
    return perf::scenarioHandler(content, perf::ScenarioName(scenarioName), [self, graph](const std::shared_ptr<perf::ScenarioHandle>& handle) {
        outside::dispatch::Queue::main()->async([self, graph, handle] {
            auto node = self.lock();
            // The node is held weakly, so a tree torn down before this turn ends the run here,
            // before graph is used.
            if (!node || !node->isAlive()) return;
            const Node* window = node.get();
            while (window->parent) window = window->parent;
            if (const Node* scrollView = perf::firstScrollView(*window))
                perf::runScrollPerformanceTest(handle, *graph, *scrollView, 2000, 5);
        });
    });
}
