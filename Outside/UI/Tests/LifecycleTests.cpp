// Tasks tied to a view's lifetime, timelines, observed models and the pasteboard, driven by
// the test scheduler's virtual clock.
#include <gtest/gtest.h>

#include "Outside/Dispatch/ObservationRegistrar.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/UI.h"

using namespace outside;
using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

// A view whose task adds one to its state each second and logs its start and its cancellation. The
// log is shared with the test, so it can be read after the view has gone.
struct Ticker {
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto ticks = cx.state<int>("ticks", 0);
        // A local copy lets the task's closure hold the log itself rather than a pointer to this
        // view value.
        auto log = this->log;
        return Text("ticks " + std::to_string(ticks.get()))
            .accessibilityIdentifier("ticks")
            .task([ticks, log](TaskHandle task) {
                log->push_back("started");
                task.onCancel([log] { log->push_back("cancelled"); });
                // The step schedules itself again, so it needs a handle to itself. It captures
                // that handle weakly: a strong capture would make the function own itself and
                // never be freed.
                auto step = std::make_shared<std::function<void()>>();
                *step = [ticks, task, weak = std::weak_ptr<std::function<void()>>(step)] {
                    ticks.set(ticks.get() + 1);
                    // Once the step's owner is gone the lock gives null, and the loop ends by
                    // scheduling nothing.
                    if (auto s = weak.lock()) task.after(1s, *s);
                };
                // The first tick comes one second after the start, not at once, so three seconds
                // give ticks at 1, 2 and 3.
                task.after(1s, *step);
                // The task keeps its own loop alive for as long as it is not cancelled.
                task.onCancel([step] {});
            });
    }
};

// Pressing Hide puts an empty element where the ticker stood, which takes the ticker out of the
// tree and so ends its task.
struct TickerHost {
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        return VStack({shown.get() ? Element(Ticker{log}) : Element(),
                       Button("Hide", [shown] { shown.set(false); })});
    }
};

TEST(Task, AHandlerTakenBackIsNotRunNorHeldAndOneGivenAfterTheCancellationRunsAtOnce) {
    TaskHandle task;
    std::vector<std::string> ran;
    // Its use count shows whether the handler that captured it still exists: 2 while the task
    // keeps the handler, 1 after it is destroyed.
    auto held = std::make_shared<int>(0);
    const auto kept = task.onCancel([&ran] { ran.push_back("kept"); });
    const auto taken = task.onCancel([&ran, held] { ran.push_back("taken"); });
    EXPECT_NE(kept, taken);
    task.removeOnCancel(taken);
    EXPECT_EQ(task.cancelHandlerCount(), 1u);
    EXPECT_EQ(held.use_count(), 1) << "the task lets go of what the handler held";
    task.cancel();
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    EXPECT_EQ(task.cancelHandlerCount(), 0u);
    // A handler given after the cancellation is run inside this call and is not stored, so the id
    // returned is 0.
    EXPECT_EQ(task.onCancel([&ran] { ran.push_back("late"); }), 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept", "late"}));
    task.removeOnCancel(kept);  // after it ran: nothing to take back
}

TEST(Task, RunsWhileTheViewIsShownAndIsCancelledWhenItGoes) {
    // The scheduler is declared before the inspector because the task starts while the inspector
    // is being built, and it then outlives the inspector.
    dispatch::TestScheduler scheduler;
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector ui(TickerHost{log});
    EXPECT_EQ(*log, std::vector<std::string>{"started"});
    scheduler.advance(3s);
    EXPECT_EQ(ui.byId("ticks").text(), "ticks 3");

    ASSERT_TRUE(ui.byText("Hide").press());
    // The press alone brings the cancellation; neither an update nor a step of the clock comes
    // between.
    EXPECT_EQ(*log, (std::vector<std::string>{"started", "cancelled"}));
    scheduler.advance(5s);
    // The step that was due at the fourth second has left no successor in the queue.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(ui.byId("ticks").exists());
}

TEST(Task, RestartsWhenItsIdChanges) {
    dispatch::TestScheduler scheduler;
    auto starts = std::make_shared<std::vector<int>>();
    struct View {
        std::shared_ptr<std::vector<int>> starts;
        Element body(Context& cx) const {
            auto id = cx.state<int>("id", 1);
            auto starts = this->starts;
            // Read once in the body, so the value the task logs and the id that decides whether it
            // restarts are the same.
            const int current = id.get();
            return Button("Next", [id] { id.set(id.get() + 1); })
                .task([starts, current](TaskHandle) { starts->push_back(current); }, current);
        }
    };
    Inspector ui(View{starts});
    ASSERT_TRUE(ui.byText("Next").press());
    ui.update();
    EXPECT_EQ(*starts, (std::vector<int>{1, 2}));
}

TEST(Task, TheMoreUrgentTasksOfOneUpdateStartFirstAndEqualsInTheirOrder) {
    dispatch::TestScheduler scheduler;
    auto starts = std::make_shared<std::vector<std::string>>();
    auto start = [starts](std::string name) { return [starts, name](TaskHandle) { starts->push_back(name); }; };
    // The order in the tree differs from the order of starting: "a" stands first but starts
    // fourth. The onAppear handler runs after the userInitiated tasks and before the medium one,
    // although "a" precedes it in the tree.
    Element view = VStack({Text("a").task(start("medium"), AnyTag(1)),
                           Text("b").task(start("urgent"), AnyTag(2), TaskPriority::userInitiated),
                           Text("c").onAppear([starts] { starts->push_back("appeared"); }),
                           Text("d").task(start("background"), AnyTag(3), TaskPriority::background),
                           Text("e").task(start("also urgent"), AnyTag(4), TaskPriority::userInitiated)});
    Inspector ui(view);
    EXPECT_EQ(*starts, (std::vector<std::string>{"urgent", "also urgent", "appeared", "medium", "background"}));
    EXPECT_EQ(ui.byText("b")->tasks().at(0).second.priority(), TaskPriority::userInitiated);
    // A task given no priority is medium.
    EXPECT_EQ(ui.byText("a")->tasks().at(0).second.priority(), TaskPriority::medium);
}

TEST(Timeline, EvaluatesItsContentEveryPeriod) {
    dispatch::TestScheduler scheduler;
    Inspector ui(TimelineView(1s, [](long long tick) { return Text("tick " + std::to_string(tick)); }));
    // The first text is kept for comparison, so the test does not depend on the number the ticks
    // begin at.
    const std::string first = ui.root().text();
    scheduler.advance(2s);
    ui.update();
    EXPECT_NE(ui.root().text(), first);
}

// Two separate observables, so that a test can change one the view reads and one it does not.
struct CounterModel {
    Observable<int> count{0};
    Observable<std::string> title{"Untitled"};
};

// Equality compares the two pointers, so a change inside the model never makes two of these views
// differ; re-evaluation has to come from the observation. The counter is shared because body is
// const and the test must see the count.
struct ModelView {
    std::shared_ptr<CounterModel> model;
    std::shared_ptr<int> evaluations;
    bool operator==(const ModelView&) const = default;
    Element body(Context& cx) const {
        ++*evaluations;
        return Text(std::to_string(observe(cx, model->count)));
    }
};

TEST(Observation, ModelChangesReevaluateOnlyReadersAndOnlyOnRealChange) {
    auto model = std::make_shared<CounterModel>();
    auto evaluations = std::make_shared<int>(0);
    Inspector ui(ModelView{model, evaluations});
    EXPECT_EQ(ui.root().text(), "0");
    EXPECT_EQ(*evaluations, 1);

    model->count.set(4);
    EXPECT_EQ(ui.root().text(), "4");
    EXPECT_EQ(*evaluations, 2);

    model->count.set(4);  // equal: no notification
    model->title.set("Other");  // not read by the view
    // Runs any evaluation that is due, so an unwanted one would show in the count below.
    ui.update();
    EXPECT_EQ(*evaluations, 2);
}

// A model of plain properties behind an observation registrar: the view follows what its body
// read in its last evaluation, and nothing else.
class RegisteredModel {
public:
    // The property's address is its key in the registrar. Getter and setter must pass the same
    // address, or a change would not reach those who read the property.
    int count() const { registrar_.access(&count_); return count_; }
    void setCount(int v) { registrar_.assign(&count_, count_, v); }
    bool showsCount() const { registrar_.access(&showsCount_); return showsCount_; }
    void setShowsCount(bool v) { registrar_.assign(&showsCount_, showsCount_, v); }
    // Asks the registrar without calling access, so counting does not itself register a read.
    std::size_t countObservers() const { return registrar_.observerCount(&count_); }

private:
    int count_ = 0;
    bool showsCount_ = true;
    outside::ObservationRegistrar registrar_;
};

// The body reads the count only while showsCount is true, so what the view depends on changes from
// one evaluation to the next. The reads are recorded by the model's getters, which is why the
// context is unused.
struct RegisteredModelView {
    std::shared_ptr<RegisteredModel> model;
    std::shared_ptr<int> evaluations;
    bool operator==(const RegisteredModelView&) const = default;
    Element body(Context&) const {
        ++*evaluations;
        return Text(model->showsCount() ? std::to_string(model->count()) : "hidden");
    }
};

TEST(Observation, ARegistrarsPropertiesReevaluateTheViewsThatReadThem) {
    auto model = std::make_shared<RegisteredModel>();
    auto evaluations = std::make_shared<int>(0);
    {
        Inspector ui(RegisteredModelView{model, evaluations});
        model->setCount(4);
        EXPECT_EQ(ui.root().text(), "4");
        // One evaluation when the view was first built and one for the new count.
        EXPECT_EQ(*evaluations, 2);

        model->setShowsCount(false);
        EXPECT_EQ(ui.root().text(), "hidden");
        EXPECT_EQ(*evaluations, 3);
        model->setCount(5);  // no longer read
        ui.update();
        EXPECT_EQ(*evaluations, 3);
    }
    // The model outlives the inspector, so it can be asked whether an observer was left behind.
    EXPECT_EQ(model->countObservers(), 0u);
}

TEST(Observation, SubscriptionEndsWithTheView) {
    auto model = std::make_shared<CounterModel>();
    {
        Inspector ui(ModelView{model, std::make_shared<int>(0)});
        EXPECT_TRUE(model->count.hasObservers());
    }
    EXPECT_FALSE(model->count.hasObservers());
}

TEST(PasteboardTest, SensitiveItemsExpire) {
    dispatch::TestScheduler scheduler;
    Pasteboard& board = Pasteboard::general();
    board.setString("plain");
    // Replaces the plain string rather than adding to it, hence the single item below. The expiry
    // of 60s runs on the virtual clock.
    board.setString("hunter2", /*isSensitive=*/true, 60s);
    ASSERT_EQ(board.items().size(), 1u);
    EXPECT_TRUE(board.items()[0].isSensitive);
    EXPECT_EQ(board.string(), "hunter2");
    // Taken after both strings are set, so only the expiry can account for a higher count later.
    const auto changes = board.changeCount.get();
    scheduler.advance(59s);
    EXPECT_EQ(board.string(), "hunter2");
    // This completes the 60 seconds: the string is still there at 59 and gone at exactly 60.
    scheduler.advance(1s);
    EXPECT_EQ(board.string(), std::nullopt);
    EXPECT_GT(board.changeCount.get(), changes);  // expiry is a change a mirror sees
    board.clearContents();
}

}  // namespace
