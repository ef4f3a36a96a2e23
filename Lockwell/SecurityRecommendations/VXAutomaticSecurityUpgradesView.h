// The automatic fix sheet, in which the user starts, follows, cancels and retries automatic
// password fixes. Under its header it shows, by the fix model's section state: the accounts a
// fix would cover with check boxes (while a fix can start), the accounts of the running
// session, a short explanation while the language model is not available, or, once a session
// of this device has finished, its results grouped into result sections with their actions
// ("Retry", "Choose Accounts to Delete…", "Cancel Fixing Vorerodid").
//
// Starting a fix asks the manager for access to delivered verification codes first, then
// hands it the checked accounts; a running session elsewhere answers with "Automatic Fix
// Already in Progress", refused code access with its alert. Cancelling asks first. The sheet
// closes by itself when its list empties while no results are shown.
//
// A view value; build and evaluate it on the main queue. Its work runs on the main queue and
// goes on when the sheet closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class VXDebugSettingsManager;
class VXEmailSetupViewModel;

// The view state fields are kept by the view graph for the sheet once the body has bound them;
// the dismiss action and the action that hands over the sheet's window come from the environment.
struct VXAutomaticSecurityUpgradesView {
    using Done = std::function<void()>;

    explicit VXAutomaticSecurityUpgradesView(std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model) : model(std::move(model)) {}

    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{VXDependencyKeyPaths::debugSettingsManager};
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;
    outside::ui::LazyState<bool> isShowingCancelAlert{false};
    outside::ui::LazyState<bool> fixVorerodidButtonWasTapped{false};
    outside::ui::LazyState<bool> showLogsConsentAlert{false};
    outside::ui::LazyState<std::optional<VXVerificationCodesDeniedMessage>> oneTimeCodePermissionDeniedAlert;
    outside::ui::LazyState<bool> retryRequested{false};
    outside::ui::LazyState<bool> isShowingIncorrectVorerodid{false};
    outside::ui::LazyState<std::shared_ptr<VXEmailSetupViewModel>> emailSetupModel;
    outside::ui::EnvironmentField<outside::ui::DismissAction> dismiss{outside::ui::env::dismiss};
    outside::ui::EnvironmentField<VXWithFocusedMainWindowAction> withCurrentWindow{VXWithCurrentWindow};

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The fix button's action: nothing while a start is under way or the mail setup step is
    // open; a session running elsewhere shows "Automatic Fix Already in Progress"; otherwise
    // runs performFix on a later turn of the main queue.
    void startFix(std::vector<VXAccount> accounts) const;
    // Asks for verification-code access, then shows the mail setup step when some address of
    // the accounts needs it, or hands the accounts to the manager. `done` runs when it ends.
    void performFix(std::vector<VXAccount> accounts, Done done) const;
    // Refused access is shown in its alert; any other failure is only logged.
    void requestOneTimeCodeAccess(const std::vector<VXAccount>& accounts, Done done) const;
    // Hands the accounts to the manager, anchored to the window the sheet is in now; tells the
    // model that a fix began when asked to and the manager took them.
    void enqueue(std::vector<VXAccount> accounts, bool reactivatingCompletedSession, bool beginsFix, Done done) const;
    // The mail setup step's answer: the step closes; `proceed` enqueues its accounts.
    void emailSetupDidFinish(bool proceed, const std::shared_ptr<VXEmailSetupViewModel>& emailSetupModel) const;
    // A result section's retry: enqueues the accounts again, then refreshes the displayed results.
    void retry(const VXAutomaticSecurityUpgradesViewModel::Entries& entries) const;

    // Views of one model are the same view; the dependency is the same key path for all.
    friend bool operator==(const VXAutomaticSecurityUpgradesView& a, const VXAutomaticSecurityUpgradesView& b) { return a.model == b.model; }

private:
    void bindState(outside::ui::Context& cx) const;
    outside::ui::Element resultSection(const VXAutomaticSecurityUpgradesViewModel::ResultSection& section, bool busy) const;
    outside::ui::Element internalMenu() const;
};
