// The accounts list performance scenarios: preparation, the measured selection, source
// selection and search scenarios with their pauses, and the modifier driven by the harness.
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AppShell/Tests/MockEnvironmentFixture.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXVorerodidPaneView.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXAccountsListScrollTestModel.h"
#include "Lockwell/Tests/Support/VXAccountsListScrollTestModifier.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/Transaction.h"

using namespace std::chrono_literals;
using Model = VXAccountsListScrollTestModel;
using outside::ui::perf::ScenarioHandle;
using outside::ui::perf::ScenarioName;
using EventKind = ScenarioHandle::EventKind;

namespace {

// The harness is not involved here: the handle is built directly, handed to the model's static run
// functions, and then read back for its outcome, failure reason and events.
std::shared_ptr<ScenarioHandle> handleFor(std::string_view name) { return std::make_shared<ScenarioHandle>(ScenarioName(std::string(name))); }

// Reduces the recorded events to their kinds, in order, so a test can compare a whole run with a
// plain list and ignore whatever else an event carries.
std::vector<EventKind> kinds(const ScenarioHandle& handle) {
    std::vector<EventKind> out;
    for (const auto& e : handle.events()) out.push_back(e.kind);
    return out;
}

}  // namespace

// The base fixture's members are built first, so the scheduler and the replaced dependency store
// are in place before the model exists, and they outlive it when the test ends. Keep the model
// here and not ahead of them.
class ScrollTestModelTest : public MockEnvironmentFixture {
protected:
    // The navigation state of a prepared navigation scenario.
    std::shared_ptr<VXAppRootNavigationModel> prepareNavigation() {
        model.prepareEnvironment(Model::selectionTest);
        // Lets whatever the preparation queued run now, so that it cannot mix with the changes a
        // test observes afterwards.
        scheduler.runUntilIdle();
        // A local copy is needed because get_if returns a pointer into it. The shared pointer
        // returned below keeps the navigation model alive after the copy is gone, and it is null
        // if another kind of view was prepared.
        const auto state = model.state.get();
        auto* shown = std::get_if<Model::State::AppNavigationView>(&state.value);
        return shown ? shown->navigationModel : nullptr;
    }
    void keepAccounts(std::size_t count) {
        auto store = model.environment()->accountStore();
        auto accounts = store->accounts.get();
        // The count must not exceed the number of stored accounts, or the iterator would pass the
        // end. The erasure works on a copy, which then replaces the stored list in one step.
        accounts.erase(accounts.begin() + static_cast<std::ptrdiff_t>(count), accounts.end());
        store->accounts.set(std::move(accounts));
    }
    // Virtual seconds since the fixture began.
    double elapsed() const { return std::chrono::duration<double>(scheduler.now() - start).count(); }

    Model model;
    // The zero point for elapsed(). A test that spends time on its own setup can set it again.
    outside::dispatch::TimePoint start = scheduler.now();
};

// The subscriber reads the state while the change is being announced, so it sees the old value.
// The starting index is 2, the scroll test moves to 0 and the selection test to 1, which gives the
// sequence 2, 0 and a final 1. The unknown name adds no entry, so it announces nothing.
TEST_F(ScrollTestModelTest, TheModelAnnouncesEachComingChangeOfItsState) {
    Model model;
    std::vector<std::size_t> seenBefore;  // the variant's index while the change is announced
    auto sub = model.objectWillChange.subscribe([&] { seenBefore.push_back(model.state.get().value.index()); });
    model.prepareEnvironment(Model::scrollTest);
    model.prepareEnvironment(Model::selectionTest);
    model.prepareEnvironment("NoSuchScenario");
    EXPECT_EQ(seenBefore, (std::vector<std::size_t>{2, 0})) << "normal, then the scroll view, each before it was replaced";
    EXPECT_EQ(model.state.get().value.index(), 1u);
}

TEST_F(ScrollTestModelTest, EachScenarioNamePreparesItsOwnViewStateAndOtherNamesKeepTheCurrentOne) {
    model.prepareEnvironment(Model::scrollTest);
    // Kept as a copy because the list pointer below points into it, while later preparations
    // replace the model's own state.
    const auto prepared = model.state.get();
    auto list = std::get_if<Model::State::AppAccountsList>(&prepared.value);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->appState);
    EXPECT_EQ(list->listModel->configuration(), VXAppAccountsListModel::Configuration::all());
    EXPECT_EQ(list->searchModel->searchText.get(), "");
    EXPECT_FALSE(list->searchModel->isFocused.get());
    EXPECT_FALSE(list->searchModel->isPresented.get());

    const auto before = model.state.get();
    model.prepareEnvironment("AppSomethingElseTest");
    EXPECT_EQ(model.state.get(), before);
    EXPECT_EQ(store->accountStore(), model.environment()->accountStore());  // the environment is still new

    for (auto name : {Model::selectionTest, Model::sourceSelectionTest, Model::firstCharacterSearchTest}) {
        const auto previous = model.state.get();
        model.prepareEnvironment(name);
        const auto now = model.state.get();
        auto navigation = std::get_if<Model::State::AppNavigationView>(&now.value);
        ASSERT_TRUE(navigation) << name;
        EXPECT_NE(model.state.get(), previous) << name;  // new objects every time
        EXPECT_EQ(navigation->navigationModel->contentState.get().as<VXAppAccountsListModel>(),
                  navigation->navigationModel->allViewModel()) << name;
    }
    // Runs what the preparations queued while the model and the replaced store still exist.
    scheduler.runUntilIdle();
}

// The scenario makes ten selections, one per virtual second from 0 to 9. The first is the
// unmeasured starting point, so nine are measured, and the pause after the last moves the end to
// second 10.
TEST_F(ScrollTestModelTest, WithTenAccountsTheSelectionScenarioMeasuresNineSelectionsBetweenPauses) {
    auto navigation = prepareNavigation();
    ASSERT_TRUE(navigation);
    keepAccounts(10);
    auto sorted = model.environment()->accountStore()->accounts.get();
    // The scenario walks the accounts in account order and not in the order they are stored, so
    // the expected ids come from a sorted copy.
    VXAccount::sortByAccountOrder(sorted);

    auto list = navigation->allViewModel();
    std::vector<std::pair<double, VXAppAccountsListModel::ItemIDs>> selections;
    auto sub = list->selectedItemIDs.observe([&](const auto&, const auto& ids) { selections.emplace_back(elapsed(), ids); });
    auto handle = handleFor(Model::selectionTest);
    double finishedAt = -1;
    handle->onEnd([&] { finishedAt = elapsed(); });

    // The returned task is dropped, yet the scenario still runs to its end: letting go of the task
    // does not cancel it.
    Model::runSelectionScenario(handle, navigation);
    EXPECT_TRUE(selections.empty());  // the task runs after the call returns
    scheduler.runUntil([&] { return handle->outcome() == ScenarioHandle::Outcome::finished; });

    ASSERT_EQ(selections.size(), 10u);
    for (std::size_t i = 0; i < selections.size(); ++i) {
        EXPECT_DOUBLE_EQ(selections[i].first, static_cast<double>(i)) << i;
        EXPECT_EQ(selections[i].second, VXAppAccountsListModel::ItemIDs{VXItem::ID::account(sorted[i].id())}) << i;
    }
    EXPECT_DOUBLE_EQ(finishedAt, 10.0);  // a pause follows the last selection too
    std::vector<EventKind> expected{EventKind::started};
    // Nine pairs between the start and the finish make 20 events. A pair for the first selection
    // would make 22 and fail the comparison.
    for (int i = 0; i < 9; ++i) {
        expected.push_back(EventKind::subScenarioStarted);
        expected.push_back(EventKind::subScenarioFinished);
    }
    expected.push_back(EventKind::finished);
    EXPECT_EQ(kinds(*handle), expected);
    EXPECT_EQ(handle->subScenarioDurations(ScenarioName("Selection")).size(), 9u);
}

// Both refusals are read straight after the call, before the scheduler runs, so the checks belong
// to the call itself and not to the task. Nine accounts is the largest number that is still too
// few.
TEST_F(ScrollTestModelTest, TheSelectionScenarioFailsWithoutTenAccountsOrWithoutTheAccountsList) {
    auto navigation = prepareNavigation();
    ASSERT_TRUE(navigation);
    auto list = navigation->allViewModel();
    int selections = 0;
    auto sub = list->selectedItemIDs.observe([&](const auto&, const auto&) { ++selections; });

    keepAccounts(9);
    auto tooFew = handleFor(Model::selectionTest);
    Model::runSelectionScenario(tooFew, navigation);
    EXPECT_EQ(tooFew->failureReason(), "Not enough accounts");

    struct Case {
        const char* name;
        VXAppRootNavigationModel::Content content;
    };
    const std::vector<Case> cases{
        {"recently deleted", {navigation->recentlyDeletedViewModel()}},
        {"invitations", {navigation->invitationsViewModel()}},
        {"nothing", {}},
    };
    // The store still holds nine accounts here, yet the reason is the missing accounts list. The
    // scenario therefore has to check what is shown before it counts the accounts.
    for (const auto& c : cases) {
        navigation->contentState.set(c.content);
        auto handle = handleFor(Model::selectionTest);
        Model::runSelectionScenario(handle, navigation);
        EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::failed) << c.name;
        EXPECT_EQ(handle->failureReason(), "Not configured to display the accounts list") << c.name;
    }
    // Twice as long as a full selection run, so a selection made late by a refused scenario would
    // still be counted.
    scheduler.advance(20s);
    EXPECT_EQ(selections, 0);
}

// Cancelling is neither success nor failure, so the handle stays running. At 1.5 seconds the
// selections of second 0 and second 1 have been made, and just the latter is measured. Another 20
// seconds must leave that single duration as it is.
TEST_F(ScrollTestModelTest, ACancelledPauseEndsTheTaskWithoutFinishingOrFailing) {
    auto navigation = prepareNavigation();
    ASSERT_TRUE(navigation);
    auto handle = handleFor(Model::selectionTest);
    auto task = Model::runSelectionScenario(handle, navigation);
    scheduler.advance(1500ms);  // started, one measured selection, now pausing
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::running);
    task.cancel();
    scheduler.advance(20s);
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::running);
    EXPECT_EQ(handle->subScenarioDurations(ScenarioName("Selection")).size(), 1u);

    auto source = handleFor(Model::sourceSelectionTest);
    auto sourceTask = Model::runSourceSelectionScenario(source, navigation);
    // Starts the task and brings it to its first pause without moving virtual time, so the
    // cancellation lands inside that pause.
    scheduler.runUntilIdle();
    sourceTask.cancel();
    scheduler.advance(20s);
    EXPECT_EQ(source->outcome(), ScenarioHandle::Outcome::running);
}

TEST_F(ScrollTestModelTest, TheSourceScenarioSelectsAndClearsAllAccountsThreeTimes) {
    auto navigation = prepareNavigation();
    ASSERT_TRUE(navigation);
    // Clearing the source beforehand makes the scenario's first selection a real change that the
    // observer can see at second 0. The observer is attached later, so this clearing is not among
    // the recorded changes.
    navigation->sourceListModel()->selectedSource.set(std::nullopt);
    scheduler.runUntilIdle();
    // Counts seconds from here, so that the preparation does not shift the expected times.
    start = scheduler.now();

    std::vector<std::pair<double, bool>> changes;  // (when, selected all accounts)
    auto sub = navigation->sourceListModel()->selectedSource.observe([&](const auto&, const auto& source) {
        changes.emplace_back(elapsed(), source.has_value());
        EXPECT_TRUE(!source || source->kind == VXAppSourceListModel::Source::Kind::allVorerodid);
    });
    auto handle = handleFor(Model::sourceSelectionTest);
    double startedAt = -1, finishedAt = -1;
    handle->onEnd([&] { finishedAt = elapsed(); });
    Model::runSourceSelectionScenario(handle, navigation);
    scheduler.runUntilIdle();
    // Running what is due does not pass the one-second pause, so a scenario that started at once
    // is still running and the time reads 0. Otherwise the value stays at -1 and the check below
    // fails.
    startedAt = handle->outcome() == ScenarioHandle::Outcome::running ? elapsed() : -1;
    scheduler.runUntil([&] { return finishedAt >= 0; });

    EXPECT_DOUBLE_EQ(startedAt, 0.0);
    // Three rounds of selecting and clearing with one second between changes. No pause follows the
    // last clearing, unlike the selection scenario, so the end falls at second 5 and not 6.
    const std::vector<std::pair<double, bool>> expected{{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
    EXPECT_EQ(changes, expected);
    EXPECT_DOUBLE_EQ(finishedAt, 5.0);  // right after the third clearing
    EXPECT_EQ(kinds(*handle), (std::vector<EventKind>{EventKind::started, EventKind::finished}));
}

// The search text is set during the call, but the handle must wait for a frame. Running the
// scheduler alone leaves it running, and the inspector's update is what commits the frame and
// finishes it.
TEST_F(ScrollTestModelTest, TheSearchScenarioFinishesOnlyOnceTheNextFrameIsCommitted) {
    auto navigation = prepareNavigation();
    ASSERT_TRUE(navigation);
    outside::ui::Inspector frame(outside::ui::Text("frame"));  // evaluates its first frame now
    auto handle = handleFor(Model::firstCharacterSearchTest);
    Model::runFirstCharacterSearchScenario(handle, navigation);
    EXPECT_EQ(navigation->allViewModel()->searchText.get(), "f");
    scheduler.runUntilIdle();
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::running);
    frame.update();
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished);
}

// The harness is declared before the inspector because the inspector's environment is built from
// it. Swapping the two would pass on a pointer that is not yet set.
class ScrollTestModifierTest : public MockEnvironmentFixture {
protected:
    std::shared_ptr<outside::ui::perf::Harness> harness = outside::ui::perf::Harness::make();
    outside::ui::Inspector inspector{outside::ui::Element(VXAccountsListScrollTestModifier{outside::ui::Text("Pane content")}),
                                     outside::ui::EnvironmentValues().with(outside::ui::perf::harness, harness)};

    std::shared_ptr<ScenarioHandle> run(std::string_view name) {
        auto handle = harness->start(ScenarioName(std::string(name)), inspector.graph());
        // The condition also does work: each check updates the inspector, so the view follows the
        // prepared state and frames are committed, which the search scenario waits for. It accepts
        // failure as an end too, so a failed scenario reaches the test's own check.
        scheduler.runUntil([&] {
            inspector.update();
            return handle->outcome() == ScenarioHandle::Outcome::finished || handle->outcome() == ScenarioHandle::Outcome::failed;
        });
        return handle;
    }
};

TEST_F(ScrollTestModifierTest, UntilAScenarioStartsTheContentIsShownWithOnlyThePreparingHandlers) {
    EXPECT_TRUE(inspector.byText("Pane content"));
    EXPECT_EQ(harness->registeredNames(),
              (std::vector<std::string>{"AppAccountsListFirstCharacterSearchTest", "AppSourceSelectionTest",
                                        "AppAccountsListSelectionTest", "AppAccountsListScrollTest"}));
    EXPECT_FALSE(store->accountStore());  // nothing installed yet
}

TEST_F(ScrollTestModifierTest, EveryScenarioRunsThroughTheHarnessOverTheGeneratedAccounts) {
    // The scenarios run one after another in the same inspector, so each has to replace the
    // environment the previous one left. The count of 800 after each run shows that accounts did
    // not add up.
    for (auto name : {Model::scrollTest, Model::selectionTest, Model::sourceSelectionTest, Model::firstCharacterSearchTest}) {
        auto handle = run(name);
        EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished) << name;
        EXPECT_GT(handle->duration(), std::chrono::nanoseconds(0)) << name;
        EXPECT_FALSE(inspector.byText("Pane content")) << name;
        EXPECT_EQ(store->accountStore()->accounts.get().size(), 800u) << name;
    }
    EXPECT_TRUE(inspector.byType<VXAppAccountsList>());  // the main window's own views, not a stand-in
}

// The password manager's pane carries the scenarios: a harness reaches them through it.
TEST_F(MockEnvironmentFixture, ThePasswordManagersPaneCarriesTheScenarios) {
    auto harness = outside::ui::perf::Harness::make();
    outside::ui::Inspector pane{outside::ui::Element(VXVorerodidPaneView(VXPasswordManagerState::make(), VXAccountsNavigationStyle::passwordOptions)),
                                outside::ui::EnvironmentValues().with(outside::ui::perf::harness, harness)};
    const auto names = harness->registeredNames();
    // Looks for each name instead of comparing the whole list, so the pane may register other
    // scenarios as well.
    for (auto name : {Model::scrollTest, Model::selectionTest, Model::sourceSelectionTest, Model::firstCharacterSearchTest})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    auto handle = harness->start(ScenarioName(std::string(Model::selectionTest)), pane.graph());
    // The pane is updated inside the condition for the same reason as in the modifier's run
    // helper: without frames the scenario would not get on.
    scheduler.runUntil([&] {
        pane.update();
        return handle->outcome() == ScenarioHandle::Outcome::finished || handle->outcome() == ScenarioHandle::Outcome::failed;
    });
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished);
    EXPECT_EQ(handle->subScenarioDurations(ScenarioName(std::string(Model::selectionSubScenario))).size(), 9u);
    EXPECT_EQ(store->accountStore()->accounts.get().size(), 800u) << "installed into the dependency store";
}
