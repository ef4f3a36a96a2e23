#include "Lockwell/SharedComponents/VXScrollTestModifier.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/ViewGraph.h"

using namespace outside::ui;

double VXScrollTestModifier::contentLength(const Node* scrollView) {
    // A list's rows are its document; a view without rows has none to measure.
    if (scrollView && scrollView->kind == Kind::list && scrollView->listRowCount() > 0)
        return static_cast<double>(scrollView->listRowCount()) * perf::nominalRowHeight;
    return defaultContentLength;
}

Element VXScrollTestModifier::body(Context& cx) const {
    std::weak_ptr<Node> self = cx.node().self();
    ViewGraph* graph = &cx.graph();  // lives as long as its nodes
    return perf::scenarioHandler(content, perf::ScenarioName(scenarioName), [self, graph](const std::shared_ptr<perf::ScenarioHandle>& handle) {
        outside::dispatch::Queue::main()->async([self, graph, handle] {
            auto node = self.lock();
            if (!node || !node->isAlive()) {
                handle->fail("The view of the scroll test has gone");
                return;
            }
            const Node* window = node.get();
            while (window->parent) window = window->parent;
            const Node* scrollView = perf::firstScrollView(*window);
            if (!scrollView) {
                // Nothing to scroll: the test runs over nothing rather than never.
                handle->start();
                handle->finish();
                return;
            }
            perf::runScrollPerformanceTest(handle, *graph, *scrollView, contentLength(scrollView), 5);
        });
    });
}
