/*
 * Chooses what to show from the scenario model's state and wraps it in the performance handlers. A
 * preparing handler writes that state, which evaluates the body again and swaps the wrapped
 * content for a scenario view. The preparing handlers go around whichever view was chosen, so
 * another scenario can be prepared after one has run. Inside them, the navigation view has
 * handlers of its own under three of the same names, and these do the measured work.
 */
#include "Lockwell/AppShell/VXAccountsListScrollTestModifier.h"

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/AppShell/VXAccountsListScrollTestModel.h"
#include "Lockwell/SharedComponents/VXScrollTestModifier.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/PerformanceHarness.h"

using namespace outside::ui;
using Model = VXAccountsListScrollTestModel;
using perf::ScenarioHandle;
using perf::ScenarioName;

namespace {

Element scrollScenarioView(const Model::State::AppAccountsList& payload) {
    // The pane puts its state in below the modifier, so it does not reach a view shown in place of
    // the content. The scenario views therefore supply these values themselves.
    Element list = Element(VXAppAccountsList{payload.listModel})
                       .environment(passwordManagerState, payload.appState)
                       .environment(VXAccountsListModelEnvironmentKey, payload.appState->mainAccountsListModel())
                       .environment(VXSearchModelEnvironmentKey, payload.searchModel);
    return NavigationSplitView({Text(VXLocalizedString("Running Test")), Element(VXScrollTestModifier{list, ScenarioName(std::string(Model::scrollTest))}),
                                Text(VXLocalizedString("Running Test"))});
}

Element navigationScenarioView(const Model::State::AppNavigationView& payload) {
    // A copy for the handlers below, which run after this call, when the payload may no longer
    // exist.
    auto navigation = payload.navigationModel;
    // The search model belongs to the navigation model. This form of shared_ptr points at the
    // former but shares ownership of the latter, so the search model is not deleted on its own and
    // stays valid as long as the pointer is held.
    Element view = Element(VXAppRootNavigationView{navigation})
                       .environment(passwordManagerState, payload.appState)
                       .environment(VXSearchModelEnvironmentKey, std::shared_ptr<VXSearchModel>(navigation, &navigation->searchModel()));
    view = perf::scenarioHandler(std::move(view), ScenarioName(std::string(Model::selectionTest)),
                                 [navigation](const std::shared_ptr<ScenarioHandle>& handle) {
                                     Model::runSelectionScenario(handle, navigation);
                                 });
    view = perf::scenarioHandler(std::move(view), ScenarioName(std::string(Model::sourceSelectionTest)),
                                 [navigation](const std::shared_ptr<ScenarioHandle>& handle) {
                                     Model::runSourceSelectionScenario(handle, navigation);
                                 });
    return perf::scenarioHandler(std::move(view), ScenarioName(std::string(Model::firstCharacterSearchTest)),
                                 [navigation](const std::shared_ptr<ScenarioHandle>& handle) {
                                     // Started as main-queue work, as a task would be.
                                     outside::dispatch::Queue::main()->async(VXDependencyStoreProxy::carryingCurrent([handle, navigation] {
                                         Model::runFirstCharacterSearchScenario(handle, navigation);
                                     }));
                                 });
}

}  // namespace

Element VXAccountsListScrollTestModifier::body(Context& cx) const {
    auto model = cx.lazyState<std::shared_ptr<Model>>("model", [] { return std::make_shared<Model>(); });
    // Reading through `observe` ties this body to the state, so a preparation evaluates it again.
    // The pointers taken from this value below are used only within this evaluation.
    const auto state = observe(cx, model.get()->state);

    Element shown = content;
    // The `Normal` state matches neither branch and leaves the wrapped content in place.
    if (auto* list = std::get_if<Model::State::AppAccountsList>(&state.value)) shown = scrollScenarioView(*list);
    else if (auto* navigation = std::get_if<Model::State::AppNavigationView>(&state.value)) shown = navigationScenarioView(*navigation);

    for (auto name : {Model::scrollTest, Model::selectionTest, Model::sourceSelectionTest, Model::firstCharacterSearchTest}) {
        // Each pass moves the view into a new wrapper, so it ends up inside all four. Capturing
        // `name` by value is enough, since the string_view refers to a constant with static
        // lifetime.
        shown = perf::scenarioHandler(std::move(shown), ScenarioName(std::string(name)), [model, name](const std::shared_ptr<ScenarioHandle>&) {
            model.get()->prepareEnvironment(name);
        });
    }
    return shown;
}
