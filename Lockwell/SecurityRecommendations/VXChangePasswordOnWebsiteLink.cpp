/*
 * Decides which control stands beside an account and runs the automatic change behind it. body()
 * picks between a single button, a menu and a cancel button from the style and the manager's
 * state. A press goes through startAutomaticUpgrade(), which asks the optional
 * onWillStartAutomaticUpgrade, and then performAutomaticUpgrade(), which lifts an earlier refusal
 * and enqueues the account. didPressAutomaticUpgradeButton stays set from the start until that
 * chain ends, and turns away further presses meanwhile.
 */
#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using namespace outside::ui;
using Link = VXChangePasswordOnWebsiteLink;
using StyleKind = Link::ButtonStyle::Kind;

namespace {

// The symbol that stands for the browser in the label.
constexpr const char* kBrowserSymbol = "globe";

// Lets automatic changes change the saved account again, when it refused them; then `next`.
void allowAutomaticUpgrades(const VXAccount& account, const std::shared_ptr<VXAccountStore>& store, std::function<void()> next) {
    const auto saved = account.savedAccount();
    const auto& info = saved ? saved->automaticSecurityUpgradeInfo() : std::nullopt;
    const auto savedStore = store ? store->savedAccountStore() : nullptr;
    // With no stored info, no refusal or no store there is nothing to lift, and next runs at once
    // within this call.
    if (!info || info->supportsAutomaticUpgrades || !savedStore) return next();
    // Replaces the stored info as a whole: automatic upgrades allowed and the two optional fields
    // empty.
    KRTAutomaticSecurityUpgradeInfo allowed{true, std::nullopt, std::nullopt};
    savedStore->saveAutomaticSecurityUpgradeInfo(allowed, saved, [next = std::move(next)](KRTSavedAccountPtr) {
        // The save may answer on another queue, while next goes on to the view's window and state,
        // which belong to the main queue.
        outside::dispatch::Queue::main()->async(next);
    });
}

}  // namespace

// A given title wins over everything. The issue types are compared for equality, so the passkey
// title appears only when that is the sole issue; together with another one the password title is
// used.
std::string Link::websiteButtonTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle) {
    if (buttonTitle) return *buttonTitle;
    const auto& recommendation = account.securityRecommendation;
    if (recommendation && recommendation->issueTypes() == KRTPasswordWarningIssueTypePreviouslySharedPasskey)
        return VXLocalizedString("Change Passkey on Website…");
    return VXLocalizedString("Change Password on Website…");
}

std::string Link::labelTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle, ButtonStyle style) {
    if (buttonTitle) return *buttonTitle;
    // The single-button styles name the website because the press leads there; the menu gets a
    // neutral title, as its items name the two ways.
    if (style.kind != StyleKind::automaticOrManualMenu) return websiteButtonTitle(account, buttonTitle);
    return VXLocalizedString("Change Password", "Change Password (button)");
}

bool Link::shouldPerformAutomaticUpgrade() const {
    // The cheap refusals come first, and the warning is looked at only when the feature is on.
    if (!canPerformAutomaticUpgrade) return false;
    if (!manager()->isFeatureEnabled()) return false;
    const auto& recommendation = account.securityRecommendation;
    // A warning settles the question alone: with an ineligible warning the answer is false even if
    // forceAutomaticUpgrade is set. The forced flag counts only when there is no warning.
    if (recommendation && recommendation->warning())
        return recommendation->warning()->isEligibleForAutomaticPasswordChangeOnDate(outside::Date::now(), hasEffectiveChangePasswordURL);
    return forceAutomaticUpgrade;
}

std::shared_ptr<VXAutomaticPasswordChangeManaging> Link::manager() const {
    auto found = automaticPasswordChangeManager.get();
    return found ? found : std::make_shared<VXIdleAutomaticPasswordChangeManager>();
}

void Link::startAutomaticUpgrade() const {
    if (didPressAutomaticUpgradeButton.get()) return;
    // A running session of any account blocks the start, and the alert is raised instead of
    // queueing a second one.
    if (manager()->isRunning()) {
        showUpgradeAlreadyRunningAlert.set(true);
        return;
    }
    // Works on a copy of the view value, since the one that was pressed may be gone by the later
    // turn.
    outside::dispatch::Queue::main()->async([self = *this] {
        self.didPressAutomaticUpgradeButton.set(true);
        auto run = [self] {
            self.performAutomaticUpgrade([self] {
                // Called however performAutomaticUpgrade() ended, failures included, and before
                // the flag lets the next press in.
                if (self.onCompletion) self.onCompletion();
                self.didPressAutomaticUpgradeButton.set(false);
            });
        };
        if (!self.onWillStartAutomaticUpgrade) return run();
        self.onWillStartAutomaticUpgrade([self, run](bool go) {
            if (go) return run();
            // A refusal ends the start here: the flag is cleared for another try, and onCompletion
            // is not called.
            self.didPressAutomaticUpgradeButton.set(false);
        });
    });
}

void Link::performAutomaticUpgrade(std::function<void()> done) const {
    // The decision is taken again when the change is handed over, as the account may have
    // changed while the person was asked.
    if (!shouldPerformAutomaticUpgrade()) return done();
    allowAutomaticUpgrades(account, accountStore.get(), [self = *this, done] {
        // The manager's permission prompts stand on the window this view is in now (none
        // outside a window).
        VXWindowRef anchor;
        // The anchor is read in the very next statement, so only a window handed over before run
        // returns is used; otherwise it stays empty.
        if (const auto run = self.withCurrentWindow.get()) run([&anchor](const VXWindowRef& window) { anchor = window; });
        self.manager()->enqueueRequestingPermissionIfNecessary(
            self.account, VXAutomaticPasswordChangeManaging::TriggerEvent::detailView, anchor, [self, done](outside::Result<void> queued) {
                if (!queued) {
                    // Denied access to codes is something the person can act on, so it gets an
                    // alert; an error without such a message goes to the log.
                    if (auto denied = deniedMessage(queued.error())) {
                        self.oneTimeCodePermissionDeniedAlert.set(denied);
                    } else {
                        KRTLog::automaticPasswordChange().info("Failed to enqueue account from details view: {}",
                                                               {outside::log::Pub(loggerDescription(queued.error()))});
                    }
                }
                // Runs on the enqueue's answer, whether it succeeded or not. Skipping it on some
                // path would leave the button's pressed flag set for good.
                done();
            });
    });
}

Element Link::body(Context& cx) const {
    // The state fields are bound before anything below reads them or makes a binding from them.
    didPressAutomaticUpgradeButton.bind(cx, "didPressAutomaticUpgradeButton");
    withCurrentWindow.bind(cx);
    showUpgradeAlreadyRunningAlert.bind(cx, "showUpgradeAlreadyRunningAlert");
    oneTimeCodePermissionDeniedAlert.bind(cx, "oneTimeCodePermissionDeniedAlert");
    auto manager = this->manager();
    // The button actions capture this copy, because they run long after this view value has been
    // evaluated.
    const auto self = *this;
    auto start = [self] { self.startAutomaticUpgrade(); };
    const bool automatic = shouldPerformAutomaticUpgrade();

    // The single button, or the menu of both ways, around `label`.
    auto buttonForm = [&](Element label) -> Element {
        if (buttonStyle.kind != StyleKind::automaticOrManualMenu) {
            if (automatic) return Button(websiteButtonTitle(), start).accessibilityIdentifier("ChangePasswordOnWebsiteButton");
            return Element(VXChangePasswordOnWebsiteButton{account, std::move(label), onCompletion}).accessibilityIdentifier("ChangePasswordOnWebsiteButton");
        }
        // The style alone chooses the menu, so both ways are listed even when `automatic` is
        // false; performAutomaticUpgrade() then decides whether the automatic one does anything.
        return Menu(std::move(label),
                    {Button(VXLocalizedString("Change Automatically"), start).accessibilityIdentifier("ChangePasswordAutomaticallyMenuItem"),
                     Element(VXChangePasswordOnWebsiteButton{account, Text(VXLocalizedString("Change Manually on Website")), onCompletion})})
            .style("menuIndicator", std::string("reduced"))
            .accessibilityIdentifier("ChangePasswordOnWebsiteButton");
    };

    Element control;
    // Tested first, so the prominent capsule keeps its button even while the manager is changing
    // this account.
    if (buttonStyle.kind == StyleKind::capsuleProminent) {
        control = buttonForm(Text(websiteButtonTitle()));
    } else if (canPerformAutomaticUpgrade && manager->isProcessing(account)) {
        std::vector<Element> label{Text(VXLocalizedString("Cancel Fixing Password"))};
        // The comparison covers both fields of the style: automaticOrManualMenu(false) gets the
        // spinner, while automaticOrManualMenu(true) and plainButton() show the text alone.
        if (buttonStyle == ButtonStyle::automaticOrManualMenu(false)) label.push_back(ProgressView().style("controlSize", std::string("small")));
        control = Button(HStack(std::move(label)), [self] {
            // Stops on a later turn of the main queue and looks the manager up again then, rather
            // than using the one this body was built with.
            outside::dispatch::Queue::main()->async([self] { self.manager()->stop([] {}); });
        });
    } else {
        const std::string title = labelTitle();
        control = buttonForm(showsIcon ? Label(title, kBrowserSymbol) : Text(title));
        Element message;
        // Without a progress text the message stays an empty element and the alert shows its title
        // only.
        if (auto text = VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(*manager)) message = Text(*text);
        control = Group({control}).alert(VXLocalizedString("Automatic Fix Already in Progress"), showUpgradeAlreadyRunningAlert.binding(), {}, message);
        control = verificationCodesDeniedAlert(control, oneTimeCodePermissionDeniedAlert.binding());
    }

    std::vector<Element> parts{std::move(control)};
    // Offered only between sessions: the manager must be idle and still have a recent session of
    // this account to report.
    if (KRTFeatureAvailability::shouldShowInternalUI() && canPerformAutomaticUpgrade && !manager->isRunning() && manager->hasRecentSession(account)) {
        auto file = [self] { self.manager()->fileSnagboard(true); };
        parts.push_back(Menu(Label("INTERNAL: Tap to Snagboard (includes logs)", "ant.fill"),
                             {Button("Tap to Snagboard", file), Button("Copy Agent Logs to Clipboard", [self] { self.manager()->copyLogsToClipboard(); })},
                             file)
                            .font(Font{Font::Style::footnote})
                            .foregroundStyle(Color::purple())
                            .accessibilityIdentifier("ChangePasswordOnWebsiteInternalMenu"));
    }
    return Group(std::move(parts));
}
