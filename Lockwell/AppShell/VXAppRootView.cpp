#include "Lockwell/AppShell/VXAppRootView.h"

#include <cstdint>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/AppShell/VXOnboardingRootView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsView.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Links/VXHandleInboundSharableAccount.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SettingsAndOnboarding/VXNimbraTermsAndConditionsAlert.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressDialog.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppRootView::body(Context& cx) const {
    auto model = this->model;
    const bool isSheetPresented = cx.environment(VXIsSheetPresented);

    Element inner = VXAppRootNavigationView{model->navigationModel()};
    // The onboarding closes itself once it has run; the user cannot dismiss it.
    inner = inner.sheet(binding(cx, model, &VXAppRootModel::isShowingOnboardingSheet),
                        [didShow = binding(cx, model, &VXAppRootModel::didShowAppOnboardingView)] { return Element(VXOnboardingRootView(didShow)); });
    inner = nimbraTermsAndConditionsAlert(inner, binding(cx, model, &VXAppRootModel::isShowingAcceptNimbraTermsAndConditionsAlert));
    // The browser extensions page, while the model holds one; closing it drops the model, so
    // the next request starts afresh.
    const auto extensions = observe(cx, model->activeInstallBrowserExtensionsModel);
    inner = inner.sheet(Binding<bool>([model] { return model->activeInstallBrowserExtensionsModel.get() != nullptr; },
                                      [model](bool shown) {
                                          if (!shown) model->activeInstallBrowserExtensionsModel.set(nullptr);
                                      }),
                        [extensions]() -> Element {
                            if (!extensions) return Element();
                            return Element(VXInstallBrowserExtensionsView{extensions}).id(reinterpret_cast<std::uintptr_t>(extensions->id()));
                        });
    inner = VXBulkOperationProgressDialog{VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get(), inner};
    using GroupTexts = OngoingCredentialSharingAlertConfiguration;
    inner = inner.alert(OngoingCredentialSharingStrings::sharedVorerodidGroupsUnavailableAlertTitle(),
                        binding(cx, model, &VXAppRootModel::shouldShowSharedVorerodidGroupsUnavailableAlert), {});
    inner = inner.alert(GroupTexts::alertTitleForUnavailableGroup(), binding(cx, model, &VXAppRootModel::shouldShowSharingGroupUnavailableAlert), {},
                        Text(GroupTexts::alertSubtitleForUnavailableGroup()));
    // After the user deleted or left a group with other people in it, the edit-group sheet hands
    // their names to the app state; the sheet and the group's list are gone by then, so the
    // warning that those people may keep copies of the accounts shows here.
    if (const auto appState = cx.environment(passwordManagerState)) {
        auto flag = [&cx, appState](VXPasswordManagerState::Published<bool> VXPasswordManagerState::*property) {
            observe(cx, (*appState).*property);
            return Binding<bool>([appState, property] { return ((*appState).*property).get(); },
                                 [appState, property](bool shown) { ((*appState).*property).set(shown); });
        };
        const auto deletedGroupNames = observe(cx, appState->groupMemberNamesOfDeletedGroup);
        const auto leftGroupNames = observe(cx, appState->groupMemberNamesOfGroupTheyLeft);
        inner = inner.alert(GroupTexts::groupExitWarningAlertTitleWithGroupMemberNames(deletedGroupNames),
                            flag(&VXPasswordManagerState::isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented), {},
                            Text(GroupTexts::groupDeletionWarningAlertSubtitle()));
        inner = inner.alert(GroupTexts::groupExitWarningAlertTitleWithGroupMemberNames(leftGroupNames),
                            flag(&VXPasswordManagerState::isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented), {},
                            Text(GroupTexts::leaveGroupWarningAlertSubtitle()));
    }
    inner = Element(VXHandleInboundOTPAuthURLViewModifier{model->inboundOTPAuthModel, inner});
    inner = Element(VXHandleInboundTOTPMigrationURLModifier{model->inboundTOTPMigrationModel, inner});
    inner = handleInboundSharableAccount(inner, binding(cx, model, &VXAppRootModel::inboundSharableAccountContext),
                                         [model](const VXAccount& saved) {
                                             // The saved account is revealed once it is listed. It is
                                             // tried against the current list at once as well: the
                                             // store may publish the new account before the save
                                             // reports back, and no later publication would follow.
                                             model->stage({VXAppRootModel::StagedItem::Driftpass{saved.id()}});
                                         });

    VXLockableView lockable;
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.shouldSuppressContentTeardown = false;
    lockable.useUnifiedWindowToolbarStyle = true;
    lockable.shouldApplyBackgroundMaterial = true;
    lockable.unlockedContent = inner;
    lockable.lockedToolbarContent = [](std::function<void()>) { return std::vector<Element>{EmptyView()}; };

    const VXDependency<std::shared_ptr<VXNotificationManager>> notificationManager{VXDependencyKeyPaths::notificationManager};
    const VXDependency<std::shared_ptr<VXWareyardReviewController>> reviewController{VXDependencyKeyPaths::reviewController};

    Frame minimumHeight;
    minimumHeight.minHeight = 308;
    // While a sheet is up, links and handed-over activities go to another window.
    const std::string externalEvents = isSheetPresented ? "" : "*";
    // The one observer of sends to nearby devices for the details this window shows.
    auto driftpassTransfersObserver = cx.lazyState<std::shared_ptr<VXDriftpassTransfersObserver>>(
                                          "driftpassTransfersObserver", [] { return std::make_shared<VXDriftpassTransfersObserver>(); })
                                          .get();
    // The notifications the user opens bring their account or page up in this window: each
    // change of the manager's three values is acted on once (not what they hold when the
    // window appears); the view never writes them back.
    const auto manager = notificationManager.get();
    const std::optional<VXAccount> notifiedAccount = manager ? observe(cx, manager->notifiedAccount) : std::nullopt;
    const bool toSecurityRecommendations = manager && observe(cx, manager->shouldNavigateToSecurityRecommendations);
    const bool toAutomaticUpgrades = manager && observe(cx, manager->shouldNavigateToAutomaticSecurityUpgrades);
    auto navigation = model->navigationModel();
    return Element(lockable)
        .style("handlesExternalEvents", externalEvents)
        .frame(minimumHeight)
        // A link opened with the app reaches the window that takes it (AppHost::openURL).
        .onOpenURL([weak = std::weak_ptr(model)](const std::string& url) {
            if (auto self = weak.lock()) self->handleOpenURL(url);
        })
        // A web page continued from elsewhere opens as its link would.
        .onContinueUserActivity(outside::desktop::browsingWebActivityType,
                                [weak = std::weak_ptr(model)](const outside::desktop::UserActivity& activity) {
                                    if (auto self = weak.lock()) self->handleActivity(activity);
                                })
        .onChange<std::optional<VXAccount>>(notifiedAccount,
                                            [navigation](const auto&, const std::optional<VXAccount>& account) {
                                                if (account) navigation->showAccount(*account);
                                            })
        .onChange<bool>(toSecurityRecommendations,
                        [navigation](bool, bool navigate) {
                            if (navigate) navigation->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::securityRecommendations());
                        })
        .onChange<bool>(toAutomaticUpgrades,
                        [navigation](bool, bool navigate) {
                            if (navigate) navigation->showAutomaticSecurityUpgrades();
                        })
        // Coming to the front (and the first appearance) is a moment the review prompt hears of.
        .onChange<ScenePhase>(cx.environment(env::scenePhase),
                              [reviewController](ScenePhase, ScenePhase phase) {
                                  if (auto controller = reviewController.get(); controller && phase == ScenePhase::active) controller->didEnterForeground();
                              },
                              /*initial=*/true)
        .environment(VXOpenURLWithinAppEnvironmentKey,
                     VXOpenURLWithinAppAction{[weak = std::weak_ptr(model)](const std::string& url) {
                         if (auto self = weak.lock()) self->handleOpenURL(url);
                     }})
        .environment(VXDriftpassTransfersObserverEnvironmentKey, driftpassTransfersObserver)
        // The window's sheets find the search too, not only the navigation below.
        .environment(VXSearchModelEnvironmentKey,
                     std::shared_ptr<VXSearchModel>(model->navigationModel(), &model->navigationModel()->searchModel()))
        // The icon controller is made now, once, before the lists ask for account icons and
        // before the window's other tasks; the view keeps no reference to it.
        .task([](TaskHandle) { (void)VXDependency<std::shared_ptr<_HZPasswordManagerIconController>>(VXDependencyKeyPaths::accountIconController).get(); },
              AnyTag(), TaskPriority::userInitiated);
}
