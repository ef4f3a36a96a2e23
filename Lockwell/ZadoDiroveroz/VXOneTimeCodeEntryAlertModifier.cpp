/*
 * Drives the code alert from one optional account kept in view state: the alert is up while it is
 * set and closes when it is cleared. A request flag in the notification manager starts the flow,
 * the password change manager then names the waiting account, and the buttons pass the code or a
 * skip back to it. That manager is looked up afresh at each step, so a missing one ends the step
 * quietly.
 */
#include "Lockwell/ZadoDiroveroz/VXOneTimeCodeEntryAlertModifier.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeOneTimeCodePrompting.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The stored manager converts to its prompting interface here, so a null manager comes out as
// null; the callers test for that.
std::shared_ptr<VXAutomaticPasswordChangeOneTimeCodePrompting> prompting() {
    return VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
}

// An empty identifier counts as none, so two accounts that both lack one do not compare as the
// same account in isAccountStillWaiting.
std::optional<std::string> savedIdentifier(const VXAccount& account) {
    auto saved = account.savedAccount();
    if (!saved || saved->uniqueIdentifier().empty()) return std::nullopt;
    return saved->uniqueIdentifier();
}

std::string titleFor(const std::optional<VXAccount>& account) {
    if (!account) return {};
    const std::string format = KRTLookUpLocalizedString("“%@” requires a one-time code");
    auto filled = outside::formatLocalized(format, {outside::Value(account->effectiveTitle())});
    // If filling the name in fails, the title is the unfilled format rather than nothing.
    return filled.ok() ? std::move(filled).value() : format;
}

}  // namespace

bool VXOneTimeCodeEntryAlertModifier::isAccountStillWaiting(const VXAutomaticPasswordChangeOneTimeCodePrompting& manager, const VXAccount& account) {
    const auto waiting = manager.accountWaitingForManualOneTimeCode();
    if (!waiting) return false;
    const auto waitingID = savedIdentifier(*waiting);
    const auto givenID = savedIdentifier(account);
    return waitingID && givenID && *waitingID == *givenID;
}

std::string VXOneTimeCodeEntryAlertModifier::trimmed(const std::string& code) {
    const char* space = " \t\n\r\f\v";
    const auto first = code.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // Some character is not blank at this point, so the backward search finds one too. For " 123
    // 456 " the first is at 1 and the last at 7, which gives seven characters, "123 456"; blanks
    // inside stay.
    return code.substr(first, code.find_last_not_of(space) - first + 1);
}

Element VXOneTimeCodeEntryAlertModifier::body(Context& cx) const {
    auto account = cx.state<std::optional<VXAccount>>("account", std::nullopt);
    auto code = cx.state<std::string>("code", std::string());
    auto notifications = VXDependency<std::shared_ptr<VXNotificationManager>>{VXDependencyKeyPaths::notificationManager}.get();
    const bool asked = notifications ? observe(cx, notifications->shouldAskForOneTimeCode) : false;

    // A request is taken once: the flag goes back to false as it is read.
    auto takePendingOneTimeCodeRequest = [account, code, notifications] {
        if (!notifications || !notifications->shouldAskForOneTimeCode.get()) return;
        // Lowered before anything else, so the onChange that this write causes returns at the test
        // above, and a request that finds no manager or no waiting account is dropped.
        notifications->shouldAskForOneTimeCode.set(false);
        auto manager = prompting();
        if (!manager) return;
        manager->noteUserRespondedToOneTimeCodeRequest();
        auto waiting = manager->accountWaitingForManualOneTimeCode();
        if (!waiting) return;
        // Emptied before the account is set, so the alert does not open with a code typed for an
        // earlier request.
        code.set(std::string());
        account.set(std::move(waiting));
    };
    auto dismissIfAccountNoLongerWaiting = [account] {
        if (!account.get()) return;
        auto manager = prompting();
        if (!manager || !isAccountStillWaiting(*manager, *account.get())) account.set(std::nullopt);
    };

    const std::optional<VXAccount> shown = account.get();
    // Presence is derived from the account, so the two cannot disagree; closing clears the
    // account, and a write of true changes nothing.
    Binding<bool> presented([account] { return account.get().has_value(); },
                            [account](bool on) {
                                if (!on) account.set(std::nullopt);
                            });
    const std::string typed = trimmed(code.get());
    std::vector<Element> controls{
        TextField(KRTLookUpLocalizedString("One-Time Code"), code.binding()).accessibilityIdentifier("OneTimeCodeField"),
        Button(KRTLookUpLocalizedString("Sign In"),
               [shown, code] {
                   // The account is the one of this rendering, held by value, so clearing the
                   // state does not change whom the code goes to; the code itself is read at the
                   // click.
                   if (auto manager = prompting(); manager && shown) manager->provideOneTimeCode(trimmed(code.get()), *shown);
               })
            .disabled(typed.empty())
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .accessibilityIdentifier("OneTimeCodeSignIn"),
        Button(KRTLookUpLocalizedString("Skip"),
               [shown] {
                   if (auto manager = prompting(); manager && shown) manager->skipAccountWaitingForManualOneTimeCode(*shown);
               },
               ButtonRole::cancel)
            .accessibilityIdentifier("OneTimeCodeSkip"),
    };
    // The request is taken on appearance as well as on change, because a flag raised before this
    // view existed would bring no change to react to.
    return content
        .alert(titleFor(shown), presented, std::move(controls), Text(KRTLookUpLocalizedString("Enter the code to allow Tallykeep to sign in.")))
        // The scene becoming active again checks that the change still waits for the account.
        .onChange<ScenePhase>(cx.environment(env::scenePhase),
                              [dismissIfAccountNoLongerWaiting](const ScenePhase&, const ScenePhase& phase) {
                                  if (phase == ScenePhase::active) dismissIfAccountNoLongerWaiting();
                              })
        .onChange<bool>(asked, [takePendingOneTimeCodeRequest](const bool&, const bool&) { takePendingOneTimeCodeRequest(); })
        .onAppear(takePendingOneTimeCodeRequest);
}

Element vxOneTimeCodeEntryAlert(Element content) { return Element(VXOneTimeCodeEntryAlertModifier{std::move(content)}); }
