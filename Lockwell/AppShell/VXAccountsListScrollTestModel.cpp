/*
 * Prepares the accounts list performance scenarios and runs their measured work as callbacks on
 * the main queue. Preparation installs a mock environment and publishes a state, and the run
 * methods work on the navigation model taken from such a state. The selection and source scenarios
 * pass one task handle from step to step, each step scheduling the next after a pause, so
 * cancelling the handle ends the chain. Callbacks carry the dependency proxy with them, because
 * the binding of the code that queued them may have ended by the time they run.
 */
#include "Lockwell/AppShell/VXAccountsListScrollTestModel.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/AppShell/LockwellMockEnvironment.h"
#include "Outside/Dispatch/RunLoopObserver.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/Transaction.h"

using outside::ui::TaskHandle;
using outside::ui::perf::ScenarioHandle;
using outside::ui::perf::ScenarioName;
using HandlePtr = std::shared_ptr<ScenarioHandle>;
using NavigationModelPtr = std::shared_ptr<VXAppRootNavigationModel>;

namespace {

constexpr std::chrono::seconds kPause{1};

// Runs `work` on the main queue after the pause unless the task was cancelled by then, under
// the dependency proxy bound now.
void pauseThen(const TaskHandle& task, std::function<void()> work) {
    task.after(kPause, VXDependencyStoreProxy::carryingCurrent(std::move(work)));
}

// The selection task: the first account unmeasured, a pause, then each of the others measured
// and followed by a pause, then the finish.
void selectNext(TaskHandle task, HandlePtr testCase, std::shared_ptr<VXAppAccountsListModel> list,
                std::shared_ptr<const std::vector<std::string>> ids, std::size_t index) {
    // With ten ids and a first call at index 1, the ids at 1 to 9 are measured, and the call with
    // index 10 finishes the scenario one pause after the last selection.
    if (index == ids->size()) {
        testCase->finish();
        return;
    }
    // The continuation runs after the sub-scenario has been finished, which keeps the pause out of
    // it. The lambdas copy their pointers, so list, ids and handle stay alive between steps.
    VXAccountsListScrollTestModel::selectAccounts({(*ids)[index]}, list, testCase, [=] {
        pauseThen(task, [=] { selectNext(task, testCase, list, ids, index + 1); });
    });
}

// One step of the source scenario, entered right after a selection and its pause: clear,
// then either finish or pause, select again, pause and come back.
void clearSource(TaskHandle task, HandlePtr testCase, NavigationModelPtr navigation, int rounds) {
    auto& selected = navigation->sourceListModel()->selectedSource;
    selected.set(std::nullopt);
    // With three rounds the calls come with 0, 1 and 2. The source is cleared three times but
    // selected again only after the first two, so the run ends with no source selected.
    if (rounds == VXAccountsListScrollTestModel::sourceSelectionRounds - 1) {
        testCase->finish();
        return;
    }
    pauseThen(task, [=] {
        // Reaches the field through the navigation model again. Using `selected` here would make
        // [=] capture a copy of the field it refers to, and the write would miss the model.
        navigation->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
        pauseThen(task, [=] { clearSource(task, testCase, navigation, rounds + 1); });
    });
}

}  // namespace

VXAccountsListScrollTestModel::MockAccounts& VXAccountsListScrollTestModel::mockAccounts() {
    // One instance for the whole process, handed out by reference: a change holds for later
    // preparations until it is set back.
    static MockAccounts accounts;
    return accounts;
}

VXAccountsListScrollTestModel::VXAccountsListScrollTestModel() = default;
VXAccountsListScrollTestModel::~VXAccountsListScrollTestModel() = default;

void VXAccountsListScrollTestModel::prepareEnvironment(std::string_view scenarioName) {
    // The new environment is made (and its home set) before the old one is released.
    const auto fill = mockAccounts();
    // Held locally until construction has succeeded, so a failure leaves both `environment_` and
    // `state` as they were.
    std::shared_ptr<LockwellMockEnvironment> environment;
    try {
        // The last argument is the flag negated: with the defaults, `oneAtATime` is true and false
        // is passed.
        environment = std::make_shared<LockwellMockEnvironment>(fill.rounds, __FILE__, !fill.oneAtATime);
    } catch (const std::runtime_error&) {
        // No home of its own to be had: the scenario stays unprepared rather than write into
        // the person's stores.
        KRTLog::main().error("No private home for the performance scenarios' mock environment");
        return;
    }
    // Installed before the models below are made, so that they come into being with the mock
    // stores in place. The previous environment is still held by `environment_` here and is let go
    // by the assignment that follows.
    environment->installInto(currentDependencyStore());
    environment_ = std::move(environment);

    if (scenarioName == scrollTest) {
        state.set(State{State::AppAccountsList{VXPasswordManagerState::make(),
                                               VXAppAccountsListModel::make(VXAppAccountsListModel::Configuration::all()),
                                               std::make_shared<VXSearchModel>()}});
    } else if (scenarioName == selectionTest || scenarioName == sourceSelectionTest || scenarioName == firstCharacterSearchTest) {
        auto navigation = VXAppRootNavigationModel::make();
        // The selection scenario takes its list from `contentState`, and the search scenario
        // writes to `allViewModel()`; setting one from the other makes both act on the list on
        // show.
        navigation->contentState.set(VXAppRootNavigationModel::Content{navigation->allViewModel()});
        state.set(State{State::AppNavigationView{VXPasswordManagerState::make(), std::move(navigation)}});
    }
}

TaskHandle VXAccountsListScrollTestModel::runSelectionScenario(const HandlePtr& testCase, const NavigationModelPtr& navigationModel) {
    TaskHandle task;
    auto list = navigationModel->contentState.get().as<VXAppAccountsListModel>();
    if (!list) {
        // Both failures return a handle with no work scheduled on it, so the caller need not tell
        // them apart from a started run.
        testCase->fail("Not configured to display the accounts list");
        return task;
    }
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    auto store = accountStore.get();
    // A missing store counts as one without accounts and so ends in the failure below. The list is
    // a copy, so sorting it leaves the store's order alone.
    auto accounts = store ? store->accounts.get() : std::vector<VXAccount>{};
    if (accounts.size() < static_cast<std::size_t>(selectionAccountCount)) {
        testCase->fail("Not enough accounts");
        return task;
    }
    // By the account order, which leaves demonstration data to the sort.
    VXAccount::sortByAccountOrder(accounts);
    auto ids = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < selectionAccountCount; ++i) ids->push_back(accounts[static_cast<std::size_t>(i)].id());

    HandlePtr handle = testCase;
    // Queued even without a delay, so that the caller gets the handle before the first step runs.
    task.after(std::chrono::nanoseconds(0), VXDependencyStoreProxy::carryingCurrent([task, handle, list, ids] {
        // Selected with a null handle and before `start()`, so the cost of the first selection
        // stays out of the measurement.
        selectAccounts({ids->front()}, list, nullptr, [=] {
            pauseThen(task, [=] {
                handle->start();
                selectNext(task, handle, list, ids, 1);
            });
        });
    }));
    return task;
}

TaskHandle VXAccountsListScrollTestModel::runSourceSelectionScenario(const HandlePtr& testCase, const NavigationModelPtr& navigationModel) {
    TaskHandle task;
    HandlePtr handle = testCase;
    NavigationModelPtr navigation = navigationModel;
    task.after(std::chrono::nanoseconds(0), VXDependencyStoreProxy::carryingCurrent([task, handle, navigation] {
        // Started before the first source is selected, unlike the selection scenario, so that
        // change belongs to the measured run.
        handle->start();
        navigation->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
        pauseThen(task, [=] { clearSource(task, handle, navigation, 0); });
    }));
    return task;
}

void VXAccountsListScrollTestModel::runFirstCharacterSearchScenario(const HandlePtr& testCase, const NavigationModelPtr& navigationModel) {
    testCase->start();
    navigationModel->allViewModel()->searchText.set(std::string(searchText));
    HandlePtr handle = testCase;
    outside::ui::Transaction::addPostCommitHandler([handle] { handle->finish(); });
}

void VXAccountsListScrollTestModel::selectAccounts(const std::set<std::string>& ids, const std::shared_ptr<VXAppAccountsListModel>& listModel,
                                                   const HandlePtr& testCase, std::function<void()> then) {
    const ScenarioName subScenario{std::string(selectionSubScenario)};
    // Opened before the selection changes, so that work done directly by the write is counted too.
    if (testCase) testCase->startSubScenario(subScenario);
    VXAppAccountsListModel::ItemIDs itemIDs;
    for (const auto& id : ids) itemIDs.insert(VXItem::ID::account(id));
    listModel->selectedItemIDs.set(std::move(itemIDs));
    HandlePtr handle = testCase;
    // Closes the span first and continues afterwards; whatever `then` schedules is not part of the
    // measurement.
    outside::dispatch::observeMainBeforeWaiting(VXDependencyStoreProxy::carryingCurrent([handle, subScenario, then = std::move(then)] {
        if (handle) handle->finishSubScenario(subScenario);
        if (then) then();
    }));
}
