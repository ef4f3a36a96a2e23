#include "Lockwell/ZadoDiroveroz/VXAutomaticPasswordChangeAlertModifier.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

std::shared_ptr<VXAutomaticPasswordChangeManaging> sessionState() {
    return VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
}

}  // namespace

Element VXAutomaticPasswordChangeAlertModifier::body(Context& cx) const {
    auto currentUpgradeError = cx.state<std::optional<KRTAutomaticPasswordChangeErrorCode>>("currentUpgradeError", std::nullopt);
    auto showUpgradeErrorAlert = cx.state<bool>("showUpgradeErrorAlert", false);
    auto manager = sessionState();
    const bool isRunning = manager ? manager->isRunning() : false;

    const std::optional<KRTAutomaticPasswordChangeErrorCode> error = currentUpgradeError.get();
    // The website button is made in place (not as a view around a button) so that it is one
    // of the alert's own buttons, which close the alert once they have acted.
    std::vector<Element> buttons{
        VXChangePasswordOnWebsiteButton{account, Text(KRTLookUpLocalizedString("Change Password On Website")), {}}.body(cx),
        Button(KRTLookUpLocalizedString("OK"), [] {})
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .accessibilityIdentifier("AutomaticPasswordChangeAlertOK"),
    };
    // The error code words both: a short title-cased status, and an explanation naming the account
    // (no completion date).
    Element message = error ? Text(error->descriptiveText(account.effectiveTitle(), std::nullopt)) : Element();
    // A session ending with this account's change failed for good shows the alert.
    auto sessionChanged = [currentUpgradeError, showUpgradeErrorAlert, account = account](const bool& wasRunning, const bool& running) {
        if (!wasRunning || running) return;
        auto m = sessionState();
        if (!m) return;
        const auto status = m->status(account);
        if (!status || status->kind() != KRTSavedAccountSecurityUpgradeTask::Status::Kind::failureFullyCommittedToVaultring || !status->error())
            return;
        currentUpgradeError.set(status->error());
        showUpgradeErrorAlert.set(true);
    };
    return content.alert(error ? error->statusText(true, false) : std::string(), showUpgradeErrorAlert.binding(), std::move(buttons), std::move(message))
        .onChange<bool>(isRunning, std::move(sessionChanged));
}

Element vxAutomaticPasswordChangeAlert(Element content, VXAccount account) {
    return Element(VXAutomaticPasswordChangeAlertModifier{std::move(content), std::move(account)});
}
