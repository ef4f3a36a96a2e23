// The interface performance harness: named scenarios started inside a running interface.
// Views register, for a scenario name, a handler (`scenarioHandler`); starting a scenario
// hands a ScenarioHandle to the handlers of that name, which report to it when the measured
// work starts and finishes, its sub-scenarios, or a failure with its reason. The harness
// reaches the views through the environment value `perf::harness`; where none is set, the
// registrations do nothing.
//
// Starting a scenario (Harness::start) calls the outermost handler of the name (which may
// prepare the content), brings the view graph up to date, and then calls the innermost
// handler of the same name registered deeper in the content now shown, if there is one:
// that one measures. Handles measure on the real monotonic clock, so a scenario whose pauses
// run on a TestScheduler's virtual clock still reports the real duration of its work.
//
// The scroll runner stands where a platform's scroll performance runner stands: headless,
// it reads every row of a list or scroll view down to the end and back up, as scrolling
// draws each one. A view asks for a scroll test with `Harness::runScrollingTest` and the
// test's parameters (ScrollViewTestParameters: where on the screen the scroll view is, how
// far its content goes, which way and how fast to scroll); the harness runs it for the
// scenario of that name that is running, in the graph the scenario was started in.
//
// Main queue only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/View.h"

namespace outside::ui {
class Node;
class ViewGraph;
}  // namespace outside::ui

namespace outside::ui::perf {

// The name of a scenario or of a sub-scenario.
struct ScenarioName {
    std::string value;
    explicit ScenarioName(std::string name) : value(std::move(name)) {}
    friend bool operator==(const ScenarioName&, const ScenarioName&) = default;
};

// A scroll test as a view asks for it.
struct ScrollViewTestParameters {
    // Which way the test scrolls: 1 is down the content (and back).
    static constexpr int downDirection = 1;

    ScrollViewTestParameters(std::string testName, ViewRect scrollBounds, double scrollingContentLength, int direction,
                             std::function<void()> completionHandler)
        : testName(std::move(testName)), scrollBounds(scrollBounds), scrollingContentLength(scrollingContentLength),
          direction(direction), completionHandler(std::move(completionHandler)) {}

    // The scenario the test measures.
    std::string testName;
    // The scroll view on the screen, its y measured from the top of the screen; zero when the
    // view could not be found.
    ViewRect scrollBounds;
    // How far the content goes, in points.
    double scrollingContentLength = 0;
    int direction = downDirection;
    // Called once the test has run; none calls nothing.
    std::function<void()> completionHandler;
    // How fast it scrolls: a multiple of the runner's own step.
    double amplitudeFactor = 1;
};

class ScenarioHandle {
public:
    using Clock = std::chrono::steady_clock;
    enum class EventKind { started, finished, failed, subScenarioStarted, subScenarioFinished };
    struct Event {
        EventKind kind;
        std::string name;                   // the sub-scenario's name, else the scenario's
        std::optional<std::string> reason;  // of a failure
        Clock::time_point at;
    };
    enum class Outcome { notStarted, running, finished, failed };

    explicit ScenarioHandle(ScenarioName name) : name_(std::move(name)) {}

    const ScenarioName& name() const { return name_; }
    // Reports of the measured work. Once the scenario has finished or failed, later reports
    // are ignored; finishing a scenario that never started, or a sub-scenario that is not
    // running, is ignored too (it measures nothing).
    void start();
    void finish();
    void fail(std::optional<std::string> reason = std::nullopt);
    void startSubScenario(const ScenarioName& name);
    void finishSubScenario(const ScenarioName& name);

    const std::vector<Event>& events() const { return events_; }
    // The scroll test run for this scenario, as it was asked for; none before one runs.
    const std::optional<ScrollViewTestParameters>& scrollTestParameters() const { return scrollTestParameters_; }
    void setScrollTestParameters(ScrollViewTestParameters parameters) { scrollTestParameters_ = std::move(parameters); }
    Outcome outcome() const { return outcome_; }
    const std::optional<std::string>& failureReason() const { return failureReason_; }
    // From start to finish; zero unless finished.
    std::chrono::nanoseconds duration() const;
    // The durations of the finished sub-scenarios of this name, in order.
    std::vector<std::chrono::nanoseconds> subScenarioDurations(const ScenarioName& name) const;
    // Called once when the scenario finishes or fails.
    void onEnd(std::function<void()> handler) { onEnd_ = std::move(handler); }

private:
    void end(Outcome outcome, Event event);

    ScenarioName name_;
    Outcome outcome_ = Outcome::notStarted;
    std::optional<std::string> failureReason_;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, Clock::time_point>> runningSubScenarios_;
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> subScenarioDurations_;
    std::function<void()> onEnd_;
    std::optional<ScrollViewTestParameters> scrollTestParameters_;
};

using ScenarioHandler = std::function<void(const std::shared_ptr<ScenarioHandle>&)>;


class Harness {
public:
    static std::shared_ptr<Harness> make();
    ~Harness();

    // Starts scenario `name` in `graph` (see above) and returns its handle. With no handler of
    // that name the handle is returned unstarted.
    std::shared_ptr<ScenarioHandle> start(const ScenarioName& name, ViewGraph& graph);

    // Runs the scroll test `parameters` asks for, for the running scenario of its name (none:
    // nothing runs): scrolls the first list or scroll view of the graph the scenario was started
    // in `scrollingContentLength` down and back at `amplitudeFactor` rows a frame, and reports
    // to the scenario when the scrolling starts and finishes; without one, the scenario starts
    // and finishes over nothing. The parameters are kept with the scenario's handle, and the
    // completion handler is called last.
    void runScrollingTest(const ScrollViewTestParameters& parameters);

    // Used by the registrations: the entry lives as long as the returned token.
    std::shared_ptr<void> add(ScenarioName name, ScenarioHandler handler, std::size_t depth);
    // The names registered now, outermost first.
    std::vector<std::string> registeredNames() const;

private:
    Harness() = default;
    struct Entry;
    std::shared_ptr<Entry> find(const ScenarioName& name, std::optional<std::size_t> deeperThan) const;
    std::vector<std::weak_ptr<Entry>> entries_;
    std::size_t nextSequence_ = 0;
    // The scenarios started and not ended, with the graph each was started in (used while the
    // graph's root, held weakly, is alive: the graph goes with it).
    struct Started {
        std::weak_ptr<ScenarioHandle> handle;
        ViewGraph* graph = nullptr;
        std::weak_ptr<Node> root;
    };
    std::vector<Started> started_;
};

inline const EnvironmentKey<std::shared_ptr<Harness>> harness{"performanceHarness", nullptr};

// The view operation: `content` with a handler for scenario `name` registered on it.
Element scenarioHandler(Element content, ScenarioName name, ScenarioHandler handler);

// Scrolls headlessly through `scrollView` (a list or a scroll view): starts the scenario,
// reads every row down to the end and back up, and finishes it. `contentLength` and
// `amplitude` say how far and how fast a drawing runner would scroll; here every row is read
// once each way whatever they are. Returns the number of characters read.
std::size_t runScrollPerformanceTest(const std::shared_ptr<ScenarioHandle>& handle, const Node& scrollView,
                              double contentLength, double amplitude);
// The same with the graph holding the view. A list that realises only the rows in view is
// scrolled as a drawing runner scrolls it: `contentLength` points down (a row being
// `nominalRowHeight` high), `amplitude` rows a frame, each frame brought up to date and the
// rows in view read, then back up to where it started; other views are read as above.
inline constexpr double nominalRowHeight = 28;
std::size_t runScrollPerformanceTest(const std::shared_ptr<ScenarioHandle>& handle, ViewGraph& graph,
                              const Node& scrollView, double contentLength, double amplitude);
// The first list or scroll view inside `root`, depth first; null when there is none.
const Node* firstScrollView(const Node& root);

}  // namespace outside::ui::perf
