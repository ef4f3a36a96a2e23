// The performance harness: handler registrations, the preparing and measuring handlers of a
// scenario, the handle's reports, the headless scroll runner, scroll tests asked for by views
// and post-commit handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/Transaction.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using perf::ScenarioHandle;
using perf::ScenarioName;

namespace {

// Shows a plain text until "Scroll" is prepared, then a list whose own handler measures.
struct Pane {
    // The test and both handlers share this log, so entries written by a handler can still be read
    // after the pane that made it has been replaced.
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto prepared = cx.state<bool>("prepared", false);
        // The handlers outlive this call, so they capture a copy of the shared pointer rather than
        // the pane itself.
        auto log = this->log;
        Element content = Text("Idle");
        if (prepared.get()) {
            std::vector<Element> rows;
            for (int i = 0; i < 5; ++i) rows.push_back(Text("Row " + std::to_string(i)));
            // This inner registration exists only once the list is shown. It uses the same name as
            // the outer one on purpose, so a single start has to reach both.
            content = perf::scenarioHandler(List(std::move(rows)), ScenarioName("Scroll"), [log](const auto& handle) {
                log->push_back("measure");
                // Starting and finishing at once is enough here: the test looks at the outcome and
                // the order of the log, not at a duration.
                handle->start();
                handle->finish();
            });
        }
        // The outer handler wraps whichever content was chosen, so it is registered from the first
        // evaluation on. Setting the state brings in the list, and with it the handler that
        // measures. If this one were attached to the idle text alone, it would vanish with that
        // text.
        return perf::scenarioHandler(std::move(content), ScenarioName("Scroll"), [log, prepared](const auto&) {
            log->push_back("prepare");
            prepared.set(true);
        });
    }
};

}  // namespace

// One start has to run the outer handler, evaluate the views again and then run the handler that
// this evaluation added. The log is read straight after start with no update in between, so all of
// it must happen before start returns.
TEST(PerformanceHarness, PreparesWithTheOuterHandlerThenMeasuresWithTheInnerOne) {
    auto harness = perf::Harness::make();
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector inspector(Element(Pane{log}), EnvironmentValues().with(perf::harness, harness));
    inspector.update();
    // While the idle text is shown, the inner handler is not there yet and the name is listed
    // once.
    EXPECT_EQ(harness->registeredNames(), std::vector<std::string>{"Scroll"});

    auto handle = harness->start(ScenarioName("Scroll"), inspector.graph());
    EXPECT_EQ(*log, (std::vector<std::string>{"prepare", "measure"}));
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished);
    // Names are listed per registration and not merged: the outer handler and the list's own one
    // both appear.
    EXPECT_EQ(harness->registeredNames(), (std::vector<std::string>{"Scroll", "Scroll"}));

    // A name nobody registered: no handler runs and the handle stays unstarted.
    auto other = harness->start(ScenarioName("Other"), inspector.graph());
    EXPECT_EQ(other->outcome(), ScenarioHandle::Outcome::notStarted);
    // The log still holds the two entries of the first start, which shows that starting another
    // name reached neither handler.
    EXPECT_EQ(log->size(), 2u);
}

// No harness is put in the environment here, so the handler wrapper has nowhere to register and
// must simply let its content through.
TEST(PerformanceHarness, RegistrationsWithoutAHarnessDoNothing) {
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector inspector{Element(Pane{log})};
    EXPECT_TRUE(inspector.byText("Idle"));
}

// The handle is driven directly, without a harness or views, so what is checked here are its own
// rules on order: nothing is recorded before start, and the first end is final.
TEST(PerformanceHarness, TheHandleKeepsTheFirstEndAndMeasuresSubScenarios) {
    ScenarioHandle handle(ScenarioName("Selection test"));
    int ends = 0;
    handle.onEnd([&] { ++ends; });
    handle.finish();  // never started: measures nothing
    handle.startSubScenario(ScenarioName("Selection"));
    EXPECT_EQ(handle.outcome(), ScenarioHandle::Outcome::notStarted);
    EXPECT_TRUE(handle.events().empty());

    handle.start();
    // Running the same sub-scenario twice must add a second duration, not replace the first.
    for (int i = 0; i < 2; ++i) {
        handle.startSubScenario(ScenarioName("Selection"));
        handle.finishSubScenario(ScenarioName("Selection"));
    }
    handle.finishSubScenario(ScenarioName("Other"));  // not running: ignored
    handle.finish();
    // The handle has already finished, so this failure changes neither the outcome nor the count
    // of ends.
    handle.fail("too late");
    EXPECT_EQ(handle.outcome(), ScenarioHandle::Outcome::finished);
    EXPECT_EQ(handle.subScenarioDurations(ScenarioName("Selection")).size(), 2u);
    // One start, two sub-scenarios with a start and a finish each, and one finish: 1 + 2 * 2 + 1 =
    // 6. The calls made before start and the unmatched finish add nothing.
    EXPECT_EQ(handle.events().size(), 6u);
    // The finish before the start was not reported as an end either, or this would be 2.
    EXPECT_EQ(ends, 1);

    ScenarioHandle failing(ScenarioName("Failing"));
    failing.fail("Not enough accounts");  // may fail before starting
    EXPECT_EQ(failing.outcome(), ScenarioHandle::Outcome::failed);
    EXPECT_EQ(failing.failureReason(), "Not enough accounts");
    // Without a start there is no interval to measure, so the duration is zero although the handle
    // has ended.
    EXPECT_EQ(failing.duration(), std::chrono::nanoseconds(0));
}

TEST(PerformanceHarness, TheScrollRunnerFindsTheFirstListAndReportsOneInterval) {
    Inspector inspector(VStack({Text("Header"), List({Text("A"), Text("B")})}));
    // The search has to go past the header and down into the stack, since the root itself is no
    // list.
    const Node* list = perf::firstScrollView(*inspector.root().shared());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, Kind::list);
    auto handle = std::make_shared<ScenarioHandle>(ScenarioName("Scroll"));
    // The runner starts and finishes the handle itself; the test calls neither.
    perf::runScrollPerformanceTest(handle, *list, 2000, 5);
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished);
    EXPECT_EQ(perf::firstScrollView(*Inspector(Text("No list")).root().shared()), nullptr);
}

TEST(PerformanceHarness, AScrollTestRunsForTheRunningScenarioOfItsName) {
    auto harness = perf::Harness::make();
    int completions = 0;
    // Each call builds fresh parameters whose completion counts into the local above, so the
    // counter has to outlive the runs.
    const auto parametersFor = [&completions](std::string name) {
        perf::ScrollViewTestParameters parameters(std::move(name), ViewRect{10, 20, 300, 400}, 2000, 1, [&completions] { ++completions; });
        parameters.amplitudeFactor = 5;
        return parameters;
    };
    // The handler holds the harness weakly, so the views do not keep it alive. Locking it succeeds
    // here because the local harness outlives both inspectors.
    std::weak_ptr<perf::Harness> runner = harness;
    const auto content = [&](Element shown) {
        return perf::scenarioHandler(std::move(shown), ScenarioName("Scroll"), [runner, parametersFor](const auto&) {
            runner.lock()->runScrollingTest(parametersFor("Scroll"));
        });
    };
    // With nothing to scroll the scenario must still end: the same two events and one completion
    // are expected, so a caller waiting for the completion is not left hanging.
    for (const bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "a list to scroll" : "nothing to scroll");
        completions = 0;
        Inspector inspector(content(withList ? List({Text("A"), Text("B")}) : Text("No list")), EnvironmentValues().with(perf::harness, harness));
        auto handle = harness->start(ScenarioName("Scroll"), inspector.graph());
        EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished);
        ASSERT_EQ(handle->events().size(), 2u) << "one interval, started and finished";
        ASSERT_TRUE(handle->scrollTestParameters());
        EXPECT_EQ(handle->scrollTestParameters()->scrollBounds, (ViewRect{10, 20, 300, 400}));
        EXPECT_EQ(handle->scrollTestParameters()->amplitudeFactor, 5);
        EXPECT_EQ(completions, 1);
    }

    // No running scenario of that name (another name, or one that has ended): nothing runs.
    completions = 0;
    harness->runScrollingTest(parametersFor("Other"));
    harness->runScrollingTest(parametersFor("Scroll"));
    EXPECT_EQ(completions, 0);
}

// The handler is added through a static call and names no inspector. It waits for the next
// evaluation, runs once, and is gone by the second update, which is why the order holds a single
// entry.
TEST(Transaction, PostCommitHandlersRunAfterTheNextEvaluationOnly) {
    Inspector inspector(Text("Frame"));
    std::vector<std::string> order;
    Transaction::addPostCommitHandler([&] { order.push_back("committed"); });
    EXPECT_TRUE(order.empty());
    inspector.update();
    inspector.update();
    EXPECT_EQ(order, std::vector<std::string>{"committed"});
}
