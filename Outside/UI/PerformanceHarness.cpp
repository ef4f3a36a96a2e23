/*
 * Runs named scenarios inside a view graph and records timed events for them. A wrapper view
 * registers its handler, with its depth in the node tree, at the harness found in the environment;
 * starting a scenario calls the shallowest handler of the name, updates the graph and then calls
 * the deepest one below it. Handlers report through a shared handle, whose outcome moves forward
 * only. A scroll test finds the running handle by name and either steps a list's viewport or reads
 * the whole view.
 */
#include "Outside/UI/PerformanceHarness.h"

#include <algorithm>

#include "Outside/UI/Context.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/ViewGraph.h"

namespace outside::ui::perf {

void ScenarioHandle::start() {
    // Only the first start counts, so a finished scenario has exactly one started event, at the
    // front.
    if (outcome_ != Outcome::notStarted) return;
    outcome_ = Outcome::running;
    events_.push_back({EventKind::started, name_.value, std::nullopt, Clock::now()});
}

void ScenarioHandle::finish() {
    if (outcome_ != Outcome::running) return;
    end(Outcome::finished, {EventKind::finished, name_.value, std::nullopt, Clock::now()});
}

void ScenarioHandle::fail(std::optional<std::string> reason) {
    // Unlike finish, this is accepted before start, so a handler that cannot prepare its content
    // can still end the scenario.
    if (outcome_ == Outcome::finished || outcome_ == Outcome::failed) return;
    failureReason_ = reason;
    end(Outcome::failed, {EventKind::failed, name_.value, std::move(reason), Clock::now()});
}

void ScenarioHandle::end(Outcome outcome, Event event) {
    outcome_ = outcome;
    events_.push_back(std::move(event));
    // With this list empty, a late finishSubScenario finds nothing, so no event can follow the
    // final one.
    runningSubScenarios_.clear();
    // Runs last, when outcome and events are final. It is moved into a local first, so a handler
    // that installs another does not destroy itself while running.
    if (auto handler = std::move(onEnd_)) handler();
}

void ScenarioHandle::startSubScenario(const ScenarioName& name) {
    if (outcome_ != Outcome::running) return;
    const auto at = Clock::now();
    runningSubScenarios_.emplace_back(name.value, at);
    events_.push_back({EventKind::subScenarioStarted, name.value, std::nullopt, at});
}

void ScenarioHandle::finishSubScenario(const ScenarioName& name) {
    // When a name is running twice, the earlier start is finished first: starts at 0 and 5 ms with
    // a finish at 8 ms record 8 ms.
    auto it = std::find_if(runningSubScenarios_.begin(), runningSubScenarios_.end(),
                           [&](const auto& running) { return running.first == name.value; });
    if (it == runningSubScenarios_.end()) return;
    const auto at = Clock::now();
    subScenarioDurations_.emplace_back(name.value, at - it->second);
    runningSubScenarios_.erase(it);
    events_.push_back({EventKind::subScenarioFinished, name.value, std::nullopt, at});
}

std::chrono::nanoseconds ScenarioHandle::duration() const {
    if (outcome_ != Outcome::finished) return {};
    // Both ends exist once finished: a start at 2 ms and a finish at 9 ms give 7 ms.
    return events_.back().at - events_.front().at;
}

std::vector<std::chrono::nanoseconds> ScenarioHandle::subScenarioDurations(const ScenarioName& name) const {
    std::vector<std::chrono::nanoseconds> out;
    for (const auto& [n, d] : subScenarioDurations_)
        if (n == name.value) out.push_back(d);
    return out;
}

// One registration. The harness refers to it weakly, and the token returned by add owns it, so
// dropping the token unregisters the handler.
struct Harness::Entry {
    ScenarioName name;
    ScenarioHandler handler;
    std::size_t depth = 0;
    std::size_t sequence = 0;
};

std::shared_ptr<Harness> Harness::make() { return std::shared_ptr<Harness>(new Harness()); }

Harness::~Harness() = default;

std::shared_ptr<void> Harness::add(ScenarioName name, ScenarioHandler handler, std::size_t depth) {
    std::erase_if(entries_, [](const auto& weak) { return weak.expired(); });
    auto entry = std::make_shared<Entry>(Entry{std::move(name), std::move(handler), depth, nextSequence_++});
    entries_.push_back(entry);
    return entry;
}

std::shared_ptr<Harness::Entry> Harness::find(const ScenarioName& name, std::optional<std::size_t> deeperThan) const {
    std::shared_ptr<Entry> best;
    for (const auto& weak : entries_) {
        auto entry = weak.lock();
        if (!entry || !(entry->name == name)) continue;
        if (deeperThan) {
            // The innermost registration below the preparing one.
            if (entry->depth <= *deeperThan) continue;
            // The strict comparison lets the earlier registration win a tie: below depth 2, with
            // entries at 5 and 5, the first is taken.
            if (!best || entry->depth > best->depth) best = entry;
        } else if (!best || entry->depth < best->depth || (entry->depth == best->depth && entry->sequence < best->sequence)) {
            best = entry;
        }
    }
    return best;
}

std::vector<std::string> Harness::registeredNames() const {
    std::vector<std::shared_ptr<Entry>> live;
    for (const auto& weak : entries_)
        if (auto entry = weak.lock()) live.push_back(entry);
    // Stable, so names at equal depth stay in order of registration.
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    std::vector<std::string> names;
    for (const auto& entry : live) names.push_back(entry->name.value);
    return names;
}

std::shared_ptr<ScenarioHandle> Harness::start(const ScenarioName& name, ViewGraph& graph) {
    auto handle = std::make_shared<ScenarioHandle>(name);
    std::erase_if(started_, [](const Started& entry) {
        const auto running = entry.handle.lock();
        return !running || running->outcome() == ScenarioHandle::Outcome::finished || running->outcome() == ScenarioHandle::Outcome::failed;
    });
    // Recorded before any handler runs, so a handler can already ask for a scroll test by this
    // name. The handle is held weakly: a scenario that goes on after this call lasts only while
    // the caller or a handler keeps it.
    started_.push_back({handle, &graph, graph.root()});
    // Registrations are made as view bodies are evaluated, so the graph must be current before the
    // lookup.
    graph.update();
    auto preparing = find(name, std::nullopt);
    if (!preparing) return handle;
    const std::size_t depth = preparing->depth;
    auto handler = preparing->handler;  // the call may replace the registration
    preparing.reset();
    handler(handle);
    // Brings in what the preparing handler changed, so handlers in newly shown content are
    // registered before the deeper lookup.
    graph.update();
    if (auto measuring = find(name, depth)) {
        auto measure = measuring->handler;
        measuring.reset();
        measure(handle);
    }
    return handle;
}

namespace {

// Shows its content unchanged; registering the handler is a side effect of evaluating the body.
struct ScenarioHandlerRegistration {
    Element content;
    ScenarioName name;
    ScenarioHandler handler;

    Element body(Context& cx) const {
        if (const auto& h = cx.environment(harness)) {
            std::size_t depth = 0;
            // Counts ancestors: a node without a parent has depth 0, its grandchild depth 2.
            for (const Node* p = cx.node().parent; p; p = p->parent) ++depth;
            static const char key = 0;
            cx.keep(&key, h->add(name, handler, depth));
        }
        return content;
    }
};

// The texts of the realised rows of a list (through sections and groups).
void readRealisedRows(const Node& container, std::size_t& read) {
    for (const auto& child : container.children) {
        if (!child) continue;
        // Containers are opened up and add nothing of their own; any other node is taken as one
        // row.
        if (child->kind == Kind::forEach || child->kind == Kind::section || child->kind == Kind::group) readRealisedRows(*child, read);
        else read += child->firstText().size() + child->symbol().size();
    }
}

// Every node of the subtree, in the order scrolling down shows them.
void readRows(const Node& node, std::size_t& read) {
    for (const auto& child : node.children) {
        if (!child) continue;
        read += child->firstText().size() + child->symbol().size();
        readRows(*child, read);
    }
}

}  // namespace

Element scenarioHandler(Element content, ScenarioName name, ScenarioHandler handler) {
    return Element(ScenarioHandlerRegistration{std::move(content), std::move(name), std::move(handler)});
}

const Node* firstScrollView(const Node& root) {
    // The root itself may match, and a node is tested before its children, so an outer scroll view
    // wins over one nested in it.
    if (root.kind == Kind::list || root.kind == Kind::scrollView) return &root;
    for (const auto& child : root.children)
        if (child)
            if (const Node* found = firstScrollView(*child)) return found;
    return nullptr;
}

std::size_t runScrollPerformanceTest(const std::shared_ptr<ScenarioHandle>& handle, const Node& scrollView, double, double) {
    handle->start();
    std::size_t read = 0;
    readRows(scrollView, read);  // down to the end
    std::vector<const Node*> rows;
    for (const auto& child : scrollView.children)
        if (child) rows.push_back(child.get());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) read += (*it)->firstText().size();  // and back up
    handle->finish();
    return read;
}

}  // namespace outside::ui::perf

namespace outside::ui::perf {

std::size_t runScrollPerformanceTest(const std::shared_ptr<ScenarioHandle>& handle, ViewGraph& graph, const Node& scrollView,
                                     double contentLength, double amplitude) {
    auto list = scrollView.self();
    // Only a list that knows its visible row count can be stepped; anything else is read in full.
    if (!list || list->kind != Kind::list || !list->visibleRowCount())
        return runScrollPerformanceTest(handle, scrollView, contentLength, amplitude);
    const std::size_t visible = *list->visibleRowCount();
    const std::size_t start = list->firstVisibleRow();
    // The highest first row that still fills the viewport: 100 rows with 20 visible give 80, and a
    // list that fits gives 0.
    const std::size_t last = list->listRowCount() > visible ? list->listRowCount() - visible : 0;
    // The inner min stops the unsigned subtraction from wrapping when start lies past last. With
    // last 80, start 10 and a length of 1400, the limits are 70 and 1400 / 28 = 50, so 50 rows are
    // scrolled.
    const std::size_t rows = std::min(last - std::min(last, start), static_cast<std::size_t>(std::max(0.0, contentLength / nominalRowHeight)));
    // At least one row a frame, or the loops below would not advance; a fraction is cut off, so
    // 2.5 becomes 2.
    const std::size_t step = static_cast<std::size_t>(std::max(1.0, amplitude));
    handle->start();
    std::size_t read = 0;
    auto frameAt = [&](std::size_t first) {
        // The order matters: the viewport is moved, the update realises its rows, and only then
        // are they read.
        graph.setListViewport(*list, first, visible);
        graph.update();
        readRealisedRows(*list, read);
    };
    // An update may take the list out of the tree, so both loops check that it is alive before
    // each frame.
    for (std::size_t moved = 0; moved < rows && list->isAlive();) {
        // The last step is cut short: 50 rows by 20 stop at 20, 40 and 50, then at 30, 10 and 0 on
        // the way back, which ends at the starting row.
        moved = std::min(rows, moved + step);
        frameAt(start + moved);
    }
    for (std::size_t moved = rows; moved > 0 && list->isAlive();) {
        moved -= std::min(moved, step);
        frameAt(start + moved);
    }
    handle->finish();
    return read;
}

}  // namespace outside::ui::perf

namespace outside::ui::perf {

void Harness::runScrollingTest(const ScrollViewTestParameters& parameters) {
    std::shared_ptr<ScenarioHandle> handle;
    ViewGraph* graph = nullptr;
    std::shared_ptr<Node> root;
    // Newest first, so of several running scenarios with this name the latest is used.
    for (auto it = started_.rbegin(); it != started_.rend() && !handle; ++it) {
        auto running = it->handle.lock();
        if (!running || running->name().value != parameters.testName) continue;
        if (running->outcome() == ScenarioHandle::Outcome::finished || running->outcome() == ScenarioHandle::Outcome::failed) continue;
        handle = std::move(running);
        root = it->root.lock();
        if (root && root->isAlive()) graph = it->graph;
    }
    if (!handle) return;
    // Stored before the run, so an onEnd handler can already read the parameters.
    handle->setScrollTestParameters(parameters);
    const Node* scrollView = graph ? firstScrollView(*root) : nullptr;
    if (scrollView) {
        runScrollPerformanceTest(handle, *graph, *scrollView, parameters.scrollingContentLength, parameters.amplitudeFactor);
    } else {
        // Without a view to scroll the scenario still ends, so whoever waits on onEnd is told. If
        // it was already running, start does nothing and finish closes it.
        handle->start();
        handle->finish();
    }
    // Called after the scenario has ended, so the handler can read its outcome and duration.
    if (parameters.completionHandler) parameters.completionHandler();
}

}  // namespace outside::ui::perf
