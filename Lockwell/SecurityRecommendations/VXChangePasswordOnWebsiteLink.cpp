#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXTapToSnagboardProviding.h"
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
    if (!info || info->supportsAutomaticUpgrades || !savedStore) return next();
    KRTAutomaticSecurityUpgradeInfo allowed{true, std::nullopt, std::nullopt};
    savedStore->saveAutomaticSecurityUpgradeInfo(allowed, saved, [next = std::move(next)](KRTSavedAccountPtr) {
        outside::dispatch::Queue::main()->async(next);
    });
}

}  // namespace

std::string Link::websiteButtonTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle) {
    if (buttonTitle) return *buttonTitle;
    const auto& recommendation = account.securityRecommendation;
    if (recommendation && recommendation->issueTypes() == KRTPasswordWarningIssueTypePreviouslySharedPasskey)
        return VXLocalizedString("Change Passkey on Website…");
    return VXLocalizedString("Change Password on Website…");
}

std::string Link::labelTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle, ButtonStyle style) {
    if (buttonTitle) return *buttonTitle;
    if (style.kind != StyleKind::automaticOrManualMenu) return websiteButtonTitle(account, buttonTitle);
    return VXLocalizedString("Change Password", "Change Password (button)");
}

bool Link::shouldPerformAutomaticUpgrade(const VXAccount& account, bool canPerformAutomaticUpgrade, bool forceAutomaticUpgrade,
                                         bool hasEffectiveChangePasswordURL, outside::Date now) {
    if (!canPerformAutomaticUpgrade) return false;
    if (!KRTFeatureAvailability::isAutomaticPasswordChangesEnabled()) return false;
    const auto& recommendation = account.securityRecommendation;
    if (recommendation && recommendation->warning())
        return recommendation->warning()->isEligibleForAutomaticPasswordChangeOnDate(now, hasEffectiveChangePasswordURL);
    return forceAutomaticUpgrade;
}

std::shared_ptr<VXAutomaticPasswordChangeManaging> Link::manager() const {
    auto found = automaticPasswordChangeManager
                     ? automaticPasswordChangeManager
                     : VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>(VXDependencyKeyPaths::automaticPasswordChangeManager).get();
    return found ? found : std::make_shared<VXIdleAutomaticPasswordChangeManager>();
}

std::shared_ptr<VXAccountStore> Link::store() const {
    return accountStore ? accountStore : VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
}

void Link::startAutomaticUpgrade(const State& state, VXWithFocusedMainWindowAction withCurrentWindow) const {
    if (state.didPressAutomaticUpgradeButton.get()) return;
    auto manager = this->manager();
    if (manager->isRunning()) {
        state.showUpgradeAlreadyRunningAlert.set(true);
        return;
    }
    auto perform = [self = *this, state, withCurrentWindow](std::function<void()> done) {
        self.performAutomaticUpgrade(state, withCurrentWindow, std::move(done));
    };
    outside::dispatch::Queue::main()->async([state, willStart = onWillStartAutomaticUpgrade, perform, completion = onCompletion] {
        state.didPressAutomaticUpgradeButton.set(true);
        auto run = [state, perform, completion] {
            perform([state, completion] {
                if (completion) completion();
                state.didPressAutomaticUpgradeButton.set(false);
            });
        };
        if (!willStart) return run();
        willStart([state, run](bool go) {
            if (go) return run();
            state.didPressAutomaticUpgradeButton.set(false);
        });
    });
}

void Link::performAutomaticUpgrade(const State& state, VXWithFocusedMainWindowAction withCurrentWindow, std::function<void()> done) const {
    // The decision is taken again when the change is handed over, as the account may have
    // changed while the person was asked.
    if (!shouldPerformAutomaticUpgrade(account, canPerformAutomaticUpgrade, forceAutomaticUpgrade, hasEffectiveChangePasswordURL, outside::Date::now()))
        return done();
    auto manager = this->manager();
    allowAutomaticUpgrades(account, store(), [self = *this, manager, state, withCurrentWindow, done] {
        // The manager's permission prompts stand on the window this view is in now (none
        // outside a window).
        VXWindowRef anchor;
        if (withCurrentWindow) withCurrentWindow([&anchor](const VXWindowRef& window) { anchor = window; });
        manager->enqueueRequestingPermissionIfNecessary(
            {self.account}, VXAutomaticPasswordChangeManaging::TriggerEvent::detailView, anchor, [state, done](outside::Result<void> queued) {
                if (!queued) {
                    if (auto denied = deniedMessage(queued.error())) {
                        state.oneTimeCodePermissionDeniedAlert.set(denied);
                    } else {
                        KRTLog::automaticPasswordChange().info("Failed to enqueue account from details view: {}",
                                                               {outside::log::Pub(loggerDescription(queued.error()))});
                    }
                }
                done();
            });
    });
}

Element Link::body(Context& cx) const {
    auto manager = this->manager();
    const State state{cx.state<bool>("didPressAutomaticUpgradeButton", false), cx.state<bool>("showUpgradeAlreadyRunningAlert", false),
                      cx.state<std::optional<VXVerificationCodesDeniedMessage>>("oneTimeCodePermissionDeniedAlert")};
    const VXWithFocusedMainWindowAction withCurrentWindow = cx.environment(VXWithCurrentWindow);
    const auto self = *this;
    auto start = [self, state, withCurrentWindow] { self.startAutomaticUpgrade(state, withCurrentWindow); };
    const bool automatic = shouldPerformAutomaticUpgrade(account, canPerformAutomaticUpgrade, forceAutomaticUpgrade, hasEffectiveChangePasswordURL,
                                                         outside::Date::now());

    // The single button, or the menu of both ways, around `label`.
    auto buttonForm = [&](Element label) -> Element {
        if (buttonStyle.kind != StyleKind::automaticOrManualMenu) {
            if (automatic) return Button(websiteButtonTitle(account, buttonTitle), start).accessibilityIdentifier("ChangePasswordOnWebsiteButton");
            return Element(VXChangePasswordOnWebsiteButton{account, std::move(label), onCompletion}).accessibilityIdentifier("ChangePasswordOnWebsiteButton");
        }
        return Menu(std::move(label),
                    {Button(VXLocalizedString("Change Automatically"), start).accessibilityIdentifier("ChangePasswordAutomaticallyMenuItem"),
                     Element(VXChangePasswordOnWebsiteButton{account, Text(VXLocalizedString("Change Manually on Website")), onCompletion})})
            .style("menuIndicator", std::string("reduced"))
            .accessibilityIdentifier("ChangePasswordOnWebsiteButton");
    };

    Element control;
    if (buttonStyle.kind == StyleKind::capsuleProminent) {
        control = buttonForm(Text(websiteButtonTitle(account, buttonTitle)));
    } else if (canPerformAutomaticUpgrade && manager->isProcessing(account)) {
        std::vector<Element> label{Text(VXLocalizedString("Cancel Fixing Password"))};
        if (buttonStyle == ButtonStyle::automaticOrManualMenu(false)) label.push_back(ProgressView().style("controlSize", std::string("small")));
        control = Button(HStack(std::move(label)), [manager] {
            outside::dispatch::Queue::main()->async([manager] { manager->stop([] {}); });
        });
    } else {
        const std::string title = labelTitle(account, buttonTitle, buttonStyle);
        control = buttonForm(showsIcon ? Label(title, kBrowserSymbol) : Text(title));
        Element message;
        if (auto text = VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(*manager)) message = Text(*text);
        control = Group({control}).alert(VXLocalizedString("Automatic Fix Already in Progress"), state.showUpgradeAlreadyRunningAlert.binding(), {},
                                         message);
        control = verificationCodesDeniedAlert(control, state.oneTimeCodePermissionDeniedAlert.binding());
    }

    std::vector<Element> parts{std::move(control)};
    if (KRTFeatureAvailability::shouldShowInternalUI() && canPerformAutomaticUpgrade && !manager->isRunning() && manager->hasRecentSession(account)) {
        auto reports = std::dynamic_pointer_cast<VXTapToSnagboardProviding>(manager);
        auto file = [reports] {
            if (reports) reports->fileSnagboard(true);
        };
        parts.push_back(Menu(Label("INTERNAL: Tap to Snagboard (includes logs)", "ant.fill"),
                             {Button("Tap to Snagboard", file), Button("Copy Agent Logs to Clipboard", [reports] {
                                  if (reports) reports->copyLogsToClipboard();
                              })},
                             file)
                            .font(Font{Font::Style::footnote})
                            .foregroundStyle(Color::rgb(0x8e44ad))
                            .accessibilityIdentifier("ChangePasswordOnWebsiteInternalMenu"));
    }
    return Group(std::move(parts));
}
