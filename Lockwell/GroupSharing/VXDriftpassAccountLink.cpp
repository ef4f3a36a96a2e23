/*
 * Builds the button and takes a press through the reuse warning, the window lookup and
 * authentication before the sharing service hears of the account. The press and the alert's
 * Continue end in the same send step, so its window and saved-account checks apply on both paths.
 * One window slot in the view state links the send step, which fills it, with the authentication
 * reply, which reads it, and the teardown after a lock, which keeps it alive.
 */
#include "Lockwell/GroupSharing/VXDriftpassAccountLink.h"

#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Pinhallow/HZFeatureManager.h"

using namespace outside::ui;

bool VXDriftpassAccountLink::canSend(const VXAccount& account) {
    return HZFeatureManager::shared().isDriftpassVorerodidAvailable() && account.isOneTimeSharable();
}

// The issue types are bit flags, so a password that is reused and also has another issue still
// counts. Without a recommendation or a live warning the answer is false, and a press then goes
// straight to sending.
bool VXDriftpassAccountLink::hasReusedPasswordWarning(const VXAccount& account) {
    const auto& recommendation = account.securityRecommendation;
    if (!recommendation || !recommendation->warning()) return false;
    return (recommendation->warning()->issueTypes() & KRTPasswordWarningIssueTypeReused) != 0;
}

namespace {

// Sends with the window the link is in: a saved account, as a fresh value without its
// recommendation, once the person has authenticated.
void send(const VXAccount& account, const std::shared_ptr<VXOneTimeSharingService>& service, const VXWithFocusedMainWindowAction& withCurrentWindow,
          const std::shared_ptr<outside::desktop::SharingWindow>& heldWindow) {
    // Without a window action in the environment a press ends here, before any authentication.
    if (!withCurrentWindow) return;
    withCurrentWindow([account, service, heldWindow](const VXWindowRef& window) {
        if (!window) return;
        const KRTSavedAccountPtr saved = account.savedAccount();
        if (!saved || !service) return;  // a demonstration account is never sent
        VXAccount fresh(saved);
        // The link holds the window for the sharing, which keeps only a weak reference.
        *heldWindow = std::make_shared<const std::string>(*window);
        // The reply captures the slot, not the window, so it passes on whatever window the slot
        // holds when the answer arrives. The service is told of a refusal as well as of a success.
        _HZPasswordManagerHalvoFrameworksTrampoline::authenticateForSharingSavedAccountUsingDriftpass(
            saved, *window, [service, fresh, heldWindow](bool authenticated) { service->handleAuthenticationResult(authenticated, fresh, *heldWindow); });
    });
}

}  // namespace

Element VXDriftpassAccountLink::body(Context& cx) const {
    auto showReusedPasswordWarning = cx.lazyState<bool>("showReusedPasswordWarning", [] { return false; });
    // A pointer to a pointer: closures from different renders share the outer one, so a window
    // stored by a press is also seen by the disappear handler.
    auto heldWindow = cx.lazyState<std::shared_ptr<outside::desktop::SharingWindow>>("sharingWindow", [] {
                          return std::make_shared<outside::desktop::SharingWindow>();
                      }).get();
    const auto withCurrentWindow = cx.environment(VXWithCurrentWindow);
    const VXAccount shown = account;
    const auto service = sharingService;
    auto sendNow = [shown, service, withCurrentWindow, heldWindow] { send(shown, service, withCurrentWindow, heldWindow); };
    auto pressed = [shown, showReusedPasswordWarning, sendNow] {
        // For a reused password the press only raises the alert. Continue calls sendNow directly,
        // because going through this check again would just raise the alert once more.
        if (hasReusedPasswordWarning(shown)) return showReusedPasswordWarning.set(true);
        sendNow();
    };
    return Button(label, pressed)
        .disabled(!canSend(account))
        .onDisappear([service, heldWindow] {
            auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>(VXDependencyKeyPaths::lockPolicyEnforcer).get();
            // The lock state is read as the link disappears. If the interface is not locked then,
            // an open sharing is left running.
            if (!enforcer || !enforcer->isLocked.get() || !service) return;
            // Locked: the sharing that is still open goes, and its watch with it. The window
            // is held until then: the link's own state goes with the link.
            outside::dispatch::Queue::main()->async([service, heldWindow] { service->dismissSharing([heldWindow] {}); });
        })
        .alert(VXLocalizedString("Reused Password Warning", "Reused Password Warning (Driftpass)"), showReusedPasswordWarning.binding(),
               {Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel).accessibilityIdentifier("ReusedPasswordWarningCancel"),
                Button(VXLocalizedString("Continue"), sendNow).accessibilityIdentifier("ReusedPasswordWarningContinue")},
               Text(VXLocalizedString("You are reusing this password on other websites. Sharing this password might allow others to sign into "
                                      "accounts you don’t intend to share.")))
        .accessibilityIdentifier("DriftpassAccountLink");
}
