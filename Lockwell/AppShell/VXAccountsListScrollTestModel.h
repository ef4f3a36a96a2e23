// The accounts list performance scenarios: what the scenario modifier shows and the measured
// work of the selection, source selection and first-character search scenarios.
//
// Preparing a scenario installs a fresh mock environment (800 generated accounts in a mock
// account store, LockwellMockEnvironment) into the current dependency store (the bound
// proxy's store, else the shared one) and sets `state` to the view state of the scenario.
// The model keeps that environment (its private home) until the next preparation or its
// own end.
//
// Scenario tasks pause one second between steps on the dispatch clock (virtual under a
// TestScheduler); the pauses are never inside a measured interval. A task ends without a
// report when its handle is cancelled during a pause. Work continued after a pause keeps the
// dependency proxy bound when the scenario started.
//
// Queue contract: main queue only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Lockwell/Model/VXPublished.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/UI/TaskHandle.h"

namespace outside::ui::perf {
class ScenarioHandle;
}
class LockwellMockEnvironment;
class VXAppAccountsListModel;
class VXAppRootNavigationModel;
class VXPasswordManagerState;
class VXSearchModel;

class VXAccountsListScrollTestModel {
public:
    static constexpr std::string_view scrollTest = "AppAccountsListScrollTest";
    static constexpr std::string_view selectionTest = "AppAccountsListSelectionTest";
    static constexpr std::string_view sourceSelectionTest = "AppSourceSelectionTest";
    static constexpr std::string_view firstCharacterSearchTest = "AppAccountsListFirstCharacterSearchTest";
    static constexpr std::string_view selectionSubScenario = "Selection";
    static constexpr std::string_view searchText = "f";
    static constexpr int selectionAccountCount = 10;
    static constexpr int sourceSelectionRounds = 3;

    struct State {
        struct AppAccountsList {
            std::shared_ptr<VXPasswordManagerState> appState;
            std::shared_ptr<VXAppAccountsListModel> listModel;
            std::shared_ptr<VXSearchModel> searchModel;
            friend bool operator==(const AppAccountsList&, const AppAccountsList&) = default;
        };
        struct AppNavigationView {
            std::shared_ptr<VXPasswordManagerState> appState;
            std::shared_ptr<VXAppRootNavigationModel> navigationModel;
            friend bool operator==(const AppNavigationView&, const AppNavigationView&) = default;
        };
        struct Normal {
            friend bool operator==(Normal, Normal) { return true; }
        };
        std::variant<AppAccountsList, AppNavigationView, Normal> value = Normal{};
        friend bool operator==(const State&, const State&) = default;
    };

    // How preparations fill the mock store: 200 rounds of four (800 accounts) appended one at
    // a time, as the scenarios do; benchmarks over other sizes set them in one assignment.
    struct MockAccounts {
        int rounds = 200;
        bool oneAtATime = true;
    };
    static MockAccounts& mockAccounts();

    VXAccountsListScrollTestModel();
    ~VXAccountsListScrollTestModel();

    // Told before every change of `state` (which still reads as it was).
    outside::Subject<void> objectWillChange;
    VXPublished<State, VXAnnounce::everyWrite> state{objectWillChange};
    const std::shared_ptr<LockwellMockEnvironment>& environment() const { return environment_; }

    // Installs a new mock environment, then sets `state` for the named scenario; any other
    // name leaves `state` as it is.
    void prepareEnvironment(std::string_view scenarioName);

    // Fails the scenario unless the navigation model shows an accounts list and the account
    // store holds at least ten accounts; otherwise starts the selection task and returns it.
    static outside::ui::TaskHandle runSelectionScenario(const std::shared_ptr<outside::ui::perf::ScenarioHandle>& testCase,
                                                        const std::shared_ptr<VXAppRootNavigationModel>& navigationModel);
    // Starts the source selection task and returns it.
    static outside::ui::TaskHandle runSourceSelectionScenario(const std::shared_ptr<outside::ui::perf::ScenarioHandle>& testCase,
                                                              const std::shared_ptr<VXAppRootNavigationModel>& navigationModel);
    // Starts the scenario, types the search character, and finishes once the next frame has
    // been committed.
    static void runFirstCharacterSearchScenario(const std::shared_ptr<outside::ui::perf::ScenarioHandle>& testCase,
                                                const std::shared_ptr<VXAppRootNavigationModel>& navigationModel);
    // Selects exactly these accounts; `then` runs once the main queue has run the work the
    // change caused and is about to wait. With a handle, that span is a "Selection"
    // sub-scenario.
    static void selectAccounts(const std::set<std::string>& ids, const std::shared_ptr<VXAppAccountsListModel>& listModel,
                               const std::shared_ptr<outside::ui::perf::ScenarioHandle>& testCase, std::function<void()> then);

private:
    std::shared_ptr<LockwellMockEnvironment> environment_;
};
