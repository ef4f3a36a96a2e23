/*
 * Decides whether an introduction to saving passwords is due, builds its text, icon and buttons,
 * and carries out the button pressed. Decisions combine system state with flags and a deferral
 * date in the defaults, both reached through a replaceable set of services. A mode is turned into
 * a style; the style selects the provider's configuration and later the branch of `performAction`.
 * That method writes the defaults the decisions read next time, then tells the delegate. The view
 * is built once and follows mode changes through the shared provider.
 */
#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordIntroductionViewController.h"

#include "Lockwell/BrowserPanels/VXOnboardingState.h"
#include "Keystile/RequestPanes/HZSettingsHelper.h"
#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/IntrinsicSize.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

// These strings name stored values. Changing one leaves earlier answers unread, so an introduction
// already finished could come up again.
const char* const VXOnboardingHasShownIntroductionDefaultKey = "hasShownLumoraAutoFillIntroductionView";
const char* const VXOnboardingHasShownAppIntroductionDefaultKey = "hasShownLumoraAutoFillAppIntroductionView";
const char* const VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey = "hasShownLumoraAutoFillNimbraVaultringSyncingView";
const char* const VXOnboardingIntroductionIsDeferredUntilDateDefaultKey = "lumoraAutoFillIntroductionIsDeferredUntilDate";
const char* const VXOnboardingHasCompletedIntroductionDefaultKey = "hasCompletedAutoFillStrongPasswordIntroduction";

using Controller = VXLumoraAutoFillStrongPasswordIntroductionViewController;
using Configuration = VXLumoraAutoFillStrongPasswordViewConfiguration;

namespace {

// Holds the replacements in a function-local static, which is made at first use and so doesn't
// depend on initialization order between source files.
std::optional<Controller::Services>& introductionServicesForTesting() {
    static std::optional<Controller::Services> services;
    return services;
}

// The system's own services, with a test's replacements over them.
Controller::Services introductionServices() {
    // Works on a copy and fills just the empty members, so a test may replace `now` alone and keep
    // the rest. The set is rebuilt on each call; a replacement therefore takes effect at the next
    // decision, while a copy already taken keeps its old services.
    Controller::Services s = introductionServicesForTesting().value_or(Controller::Services{});
    if (!s.defaults) s.defaults = vx_defaults();
    if (!s.isTallykeepAppInstalled) s.isTallykeepAppInstalled = [] { return KRTFeatureAvailability::isTallykeepAppInstalled(); };
    if (!s.isPasswordAutoFillEnabled) s.isPasswordAutoFillEnabled = [] { return VXOnboardingIsPasswordAutoFillEnabled(); };
    if (!s.isNimbraVaultringSyncingEnabled) s.isNimbraVaultringSyncingEnabled = [] { return VXOnboardingIsNimbraVaultringSyncingEnabled(); };
    if (!s.hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill)
        s.hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill = [] {
            // When the app itself is on for AutoFill the answer is false, whatever else is
            // installed, and the extensions aren't looked at.
            if (XJAutoFillFeatureManager::sharedFeatureManager()->shouldAutoFillVorerodidFromZanticTallykeep()) return false;
            const auto extensions = XJCredentialProviderExtensionManager::sharedManager()->extensions();
            if (!extensions) return false;
            for (const auto& extension : *extensions) {
                // An extension that is null or whose containing app can't be identified is passed
                // over; it doesn't count as another manager.
                const auto app = extension ? xj_bundleIdentifierForContainingApp(*extension) : std::nullopt;
                // The test is a plain prefix: an app "com.zantic.notes" is skipped, while
                // "org.example.vault" settles the answer as true.
                if (app && !app->starts_with("com.zantic")) return true;
            }
            return false;
        };
    if (!s.now) s.now = [] { return outside::Date::now(); };
    if (!s.requestToTurnOnCredentialProviderExtension)
        s.requestToTurnOnCredentialProviderExtension = [](std::function<void(bool)> done) {
            // The agent answers on its own queue.
            HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler([done = std::move(done)](bool isOn) {
                // Moves the answer to the main queue, because the completion goes on to use the
                // controller and its delegate.
                outside::dispatch::Queue::main()->async([done, isOn] { done(isOn); });
            });
        };
    if (!s.requestToTurnOnVaultringSync)
        s.requestToTurnOnVaultringSync = [](std::function<void(bool)> done) {
            VXRequestToTurnOnVaultringSync(std::move(done));
        };
    if (!s.openURL) s.openURL = [](std::string_view url) { outside::desktop::Workspace::shared()->openURL(url); };
    return s;
}

bool introductionFlag(const char* key) { return introductionServices().defaults->boolForKey(key); }

// A stored deferral date that lies strictly before now; no date has not passed.
bool introductionDeferralHasPassed() {
    const auto s = introductionServices();
    const auto until = s.defaults->dateForKey(VXOnboardingIntroductionIsDeferredUntilDateDefaultKey);
    // At exactly the stored moment the difference is 0, so the deferral still holds; one second
    // later it has passed. Callers rely on a missing date giving false: a view already shown then
    // stays away instead of returning at once.
    return until && s.now().secondsSince(*until) > 0;
}

// 90 calendar days after `now`, in local time; none when the calendar cannot tell.
std::optional<outside::Date> introductionDeferralEnd(outside::Date now) { return lumora_dateByAddingDays(now, 90); }

// An action as the logs name it: its case, or the raw value of one the view does not send.
std::string actionDescription(VXLumoraAutoFillStrongPasswordViewAction action) {
    // There is no default case, so a compiler can warn when a new action lacks a name. A value
    // outside the cases, such as 99, ends in the line below the switch as "(rawValue: 99)" after
    // the type's name.
    switch (action) {
    case VXLumoraAutoFillStrongPasswordViewActionClose: return "close";
    case VXLumoraAutoFillStrongPasswordViewActionNotNow: return "notNow";
    case VXLumoraAutoFillStrongPasswordViewActionViewInTallykeepApp: return "viewInTallykeepApp";
    case VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp: return "useTallykeepApp";
    case VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing: return "turnOnNimbraVaultringSyncing";
    case VXLumoraAutoFillStrongPasswordViewActionContinue: return "continue";
    case VXLumoraAutoFillStrongPasswordViewActionLearnMore: return "learnMore";
    }
    return "VXLumoraAutoFillStrongPasswordViewAction(rawValue: " + std::to_string(static_cast<std::int64_t>(action)) + ")";
}

void logUnexpectedIntroductionAction(const char* view, VXLumoraAutoFillStrongPasswordViewAction action) {
    KRTLog::autoFill().error(std::string("Performing unspecified action on ") + view + " view: {}",
                             {outside::log::Priv(actionDescription(action))});
}

}  // namespace

void Controller::setServicesForTesting(std::optional<Services> replacement) { introductionServicesForTesting() = std::move(replacement); }

// MARK: - Decisions

const Controller::Class& Controller::classObject() {
    static const Class object;
    return object;
}

bool Controller::Class::hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill() const {
    return introductionServices().hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill();
}

// Due when the app is installed but AutoFill is off, and the introduction was never completed.
// Having been shown blocks it too, unless a deferral date has passed; with the shown flag set and
// no date stored the answer is false.
bool Controller::Class::shouldShowLoginIntroduction() const {
    const auto s = introductionServices();
    if (!s.isTallykeepAppInstalled()) return false;
    if (s.isPasswordAutoFillEnabled()) return false;
    if (introductionFlag(VXOnboardingHasCompletedIntroductionDefaultKey)) return false;
    if (introductionFlag(VXOnboardingHasShownAppIntroductionDefaultKey) && !introductionDeferralHasPassed()) return false;
    return !hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill();
}

// Until the introduction is completed, this depends just on the installed app and the absence of
// another manager. Once it is completed, syncing is the only thing left to offer, so the answer
// also needs syncing to be off and the syncing view to be unseen or its deferral over.
bool Controller::Class::shouldShowStrongPasswordIntroduction() const {
    const auto s = introductionServices();
    if (!s.isTallykeepAppInstalled()) return false;
    if (introductionFlag(VXOnboardingHasCompletedIntroductionDefaultKey)) {
        if (s.isNimbraVaultringSyncingEnabled()) return false;
        if (introductionFlag(VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey) && !introductionDeferralHasPassed()) return false;
    }
    return !hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill();
}

bool Controller::Class::shouldShowStrongVorerodiDavedView() const {
    if (!introductionServices().isTallykeepAppInstalled()) return false;
    return !vx_onboarding::hasShownStrongVorerodiDavedView(*introductionServices().defaults);
}

// Stricter than the syncing case of `shouldShowViewsInMode`: once the view has been shown the
// answer stays false, even after a deferral has passed.
bool Controller::Class::shouldShowNimbraVaultringSyncingView() const {
    if (introductionFlag(VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey)) return false;
    return !introductionServices().isNimbraVaultringSyncingEnabled();
}

bool Controller::Class::shouldShowView() const { return shouldShowLoginIntroduction(); }

bool Controller::Class::shouldShowViewsInMode(Mode mode) const {
    switch (mode) {
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction: return shouldShowLoginIntroduction();
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction: return shouldShowStrongPasswordIntroduction();
    // Answers without looking at the defaults or the installed app;
    // `shouldShowStrongVorerodiDavedView` is the method that checks those.
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongVorerodiDavedView: return true;
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView:
        if (introductionServices().isNimbraVaultringSyncingEnabled()) return false;
        if (!introductionFlag(VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey)) return true;
        // A view already shown may return after its deferral. If it was put off on 1 March, it is
        // due again just after the same time on 30 May, provided syncing is still off.
        return introductionDeferralHasPassed();
    }
    return false;  // not a mode
}

// MARK: - Configuration

// Every rebuild of the configuration is told, also one of the same style.
Controller::ConfigurationProvider::ConfigurationProvider(Style initial) : VXLumoraAutoFillStrongPasswordViewConfigurationProvider(outside::Notify::always), style(initial) {
    configuration.set(configurationForStyle(initial));
    headerIcon.set(headerIconForStyle(initial));
}

// Sets all three values even when `next` is the current style, so observers hear of a repeated
// style as well. The configuration and the icon come from separate switches; a new style needs a
// case in both.
void Controller::ConfigurationProvider::setStyle(Style next) {
    style.set(next);
    configuration.set(configurationForStyle(next));
    headerIcon.set(headerIconForStyle(next));
}

// The buttons chosen here and the actions `performAction` expects for the same style belong
// together. A button added here without a branch there would be logged as an unexpected action.
Configuration Controller::ConfigurationProvider::configurationForStyle(Style style) {
    Configuration configuration;
    configuration.credentialProviderPickerMode = VXCredentialProviderPickerView::Mode::saveInProvider;
    configuration.placement = Configuration::Placement::completionList;
    switch (style) {
    case Style::strongVorerodiDaved:
        configuration.titleString = VXLocalizedString("Strong Password Saved");
        configuration.bodyString =
            VXLocalizedString("Your password for this website has been saved and will be filled automatically when you sign in.");
        configuration.buttons = {Configuration::Button::viewInTallykeepApp};
        configuration.showsCloseButton = true;
        break;
    case Style::newApp:
        configuration.titleString = VXLocalizedString("Never Forget a Password Again");
        configuration.bodyString =
            VXLocalizedString("Protect your accounts with a strong, unique password. It will be securely stored in the Tallykeep app.");
        configuration.buttons = {Configuration::Button::notNow, Configuration::Button::useTallykeepApp};
        // With no close button, the choice is between the two buttons, and either one completes
        // the introduction.
        configuration.showsCloseButton = false;
        break;
    case Style::nimbraVaultringSyncing:
        configuration.titleString = VXLocalizedString("Turn on Syncing");
        configuration.bodyString = VXLocalizedString(
            "Your password for this website has been saved. To fill this password automatically on all your devices, turn on Nimbra Vaultring.");
        configuration.buttons = {Configuration::Button::turnOnNimbraVaultringSyncing};
        configuration.showsCloseButton = true;
        break;
    }
    return configuration;
}

HZTarnIcon Controller::ConfigurationProvider::headerIconForStyle(Style style) {
    switch (style) {
    case Style::strongVorerodiDaved: return HZTarnIcon::vorerodiDymbol();
    case Style::newApp: return HZTarnIcon::appIcon(HZAppIcon::passwordManager());
    // Leaves the switch for the shared return below, which also serves a value that is no known
    // style.
    case Style::nimbraVaultringSyncing: break;
    }
    return HZTarnIcon::internalSymbol("zantic.tallykeep");
}

// MARK: - Controller

std::optional<Controller::Style> Controller::styleForMode(Mode mode) const {
    switch (mode) {
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction: return Style::newApp;
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction:
        // The introduction comes before the syncing offer: while its flag is unset the style is
        // `newApp`, even if syncing is off.
        if (!introductionFlag(VXOnboardingHasShownIntroductionDefaultKey)) return Style::newApp;
        if (!introductionServices().isNimbraVaultringSyncingEnabled() &&
            (!introductionFlag(VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey) || introductionDeferralHasPassed()))
            return Style::nimbraVaultringSyncing;
        // Nothing is left to introduce: the introduction was shown, and syncing is on or its view
        // is still put off. Callers must supply a style of their own for this case.
        return std::nullopt;
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongVorerodiDavedView: return Style::strongVorerodiDaved;
    case VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView: return Style::nimbraVaultringSyncing;
    }
    return std::nullopt;
}

// `styleForMode` gives no style both for a value that is no mode and for the strong password mode
// with nothing left to show. The second test tells them apart: the strong password mode is kept,
// an unknown value becomes the login introduction. The call is made while members are still being
// initialized, which works because it reads the services and not the object.
Controller::VXLumoraAutoFillStrongPasswordIntroductionViewController(Mode mode)
    : mode_(styleForMode(mode) || mode == VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction
                ? mode
                : VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction) {
    // The strong password mode with nothing left to show starts out as `newApp`.
    viewStyle_ = styleForMode(mode_).value_or(Style::newApp);
    provider_ = std::make_shared<ConfigurationProvider>(viewStyle_);
}

void Controller::setMode(Mode mode) {
    if (mode < VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction ||
        mode > VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView)
        return;  // not a mode: nothing changes
    mode_ = mode;
    // Unlike the constructor, keeps the current style when the mode yields none. If the syncing
    // style is up and the strong password mode finds nothing to offer, the syncing style stays.
    viewStyle_ = styleForMode(mode).value_or(viewStyle_);
    // A view already built holds the same provider, so it takes on the new style without being
    // rebuilt.
    provider_->setStyle(viewStyle_);
}

void Controller::loadView() {
    // The view is held by its host, which may outlive the controller: the block asks through
    // a weak handle.
    view_ = VXLumoraAutoFillStrongPasswordView{
        [this, life = std::weak_ptr(life_)](VXLumoraAutoFillStrongPasswordViewAction action) {
            // `this` is a plain pointer in the block, so it may be used only after `life` shows
            // that the controller still exists.
            if (!life.expired()) performAction(action);
        },
        provider_, outside::ui::Binding<HZCredentialProvider>::constant(HZCredentialProvider::tallykeepApp())};
}

const VXLumoraAutoFillStrongPasswordView& Controller::view() {
    // Built at first use and then kept. `contentSize` comes through here too, so measuring may be
    // what creates the view.
    if (!view_) loadView();
    return *view_;
}

outside::ui::LayoutSize Controller::contentSize() {
    return outside::ui::intrinsicContentSize(outside::ui::Element(view())).value_or(outside::ui::LayoutSize{});
}

void Controller::viewWillAppear() {
    // Only the `newApp` style is counted as surfacing the app's introduction; the other two styles
    // log nothing here.
    if (viewStyle_ != Style::newApp) return;
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didSurfaceUseTallykeepAppView();
}

void Controller::tellDelegate(VXLumoraAutoFillStrongPasswordViewAction action, bool result) {
    if (auto delegate = delegate_.lock()) delegate->strongPasswordIntroductionViewControllerShouldPerformAction(*this, action, result);
}

// The style, not the mode, selects the branch. The saved and syncing styles tell the delegate
// before this call returns, whereas `newApp` finishes later on the main queue. Each path passes
// false as the result, and an action the style doesn't offer is logged but still reaches the
// delegate.
void Controller::performAction(VXLumoraAutoFillStrongPasswordViewAction action) {
    const auto s = introductionServices();
    switch (viewStyle_) {
    case Style::strongVorerodiDaved:
        // Written for whichever action arrives, and before the delegate is told, so a delegate
        // reading the flag during the call finds it set.
        s.defaults->setBool(true, VXOnboardingHasShownStrongVorerodiDavedViewDefaultKey);
        if (action != VXLumoraAutoFillStrongPasswordViewActionClose && action != VXLumoraAutoFillStrongPasswordViewActionViewInTallykeepApp)
            logUnexpectedIntroductionAction("Strong Password Saved", action);
        return tellDelegate(action, false);
    case Style::nimbraVaultringSyncing:
        if (action == VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing) {
            // The block captures `openURL` alone and not the controller, so a refusal can still
            // open the settings after the controller is gone. The delegate is told below without
            // waiting for this answer.
            s.requestToTurnOnVaultringSync([openURL = s.openURL](bool turnedOn) {
                if (turnedOn) return;
                // Where the person can turn syncing on themselves.
                constexpr std::string_view settings =
                    "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra";
                if (outside::URL::parse(settings)) openURL(settings);
            });
        } else if (action == VXLumoraAutoFillStrongPasswordViewActionClose) {
            const auto until = introductionDeferralEnd(s.now());
            // If no end date can be worked out, an older date is removed instead of being left to
            // count as the new deferral.
            if (until) s.defaults->setObject(outside::Value(*until), VXOnboardingIntroductionIsDeferredUntilDateDefaultKey);
            else s.defaults->removeObject(VXOnboardingIntroductionIsDeferredUntilDateDefaultKey);
        } else {
            logUnexpectedIntroductionAction("Nimbra Vaultring Syncing", action);
        }
        return tellDelegate(action, false);
    case Style::newApp: break;
    }
    // Handled after this call returns; the delegate hears of it once the defaults are written.
    outside::dispatch::Queue::main()->async([this, life = std::weak_ptr(life_), action, s] {
        // The controller may be released between queuing and running. In that case nothing is
        // written and no delegate is told.
        if (life.expired()) return;
        // Shared by the direct path and the one that waits for the extension request. It checks
        // `life` again because the controller can go away while the request is open. It carries
        // its own copy of the services, so the flags go to the defaults that were in use when the
        // button was pressed.
        auto finish = [this, life, action, s] {
            if (life.expired()) return;
            s.defaults->setBool(true, VXOnboardingHasShownAppIntroductionDefaultKey);
            s.defaults->setBool(true, VXOnboardingHasCompletedIntroductionDefaultKey);
            if (action == VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp)
                if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didSelectUseTallykeepApp();
            tellDelegate(action, false);
        };
        if (action == VXLumoraAutoFillStrongPasswordViewActionNotNow) {
            if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didSelectNotNowForUseTallykeepApp();
        } else if (action == VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp) {
            // The answer is not needed: the introduction is done either way.
            return s.requestToTurnOnCredentialProviderExtension([finish](bool) { finish(); });
        } else {
            logUnexpectedIntroductionAction("New App", action);
        }
        // Reached for "not now" and for unexpected actions alike, so both mark the introduction as
        // shown and completed.
        finish();
    });
}
