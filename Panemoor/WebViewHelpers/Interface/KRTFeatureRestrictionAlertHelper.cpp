/*
 * Tells the user why private browsing or clearing history is not available, and offers the way to
 * the settings when a passcode is the reason. Both public methods log the state and go through one
 * routine, which picks the text and buttons, runs the alert and acts on the chosen button. A
 * process-wide flag lets one such alert show at a time. The alert comes from the environment when
 * it supplies a runner, otherwise from the desktop's modal alert.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTFeatureRestrictionAlertHelper.h"

#include <algorithm>
#include <atomic>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Log/Log.h"
#include "Outside/UserNotifications/ModalAlert.h"

using namespace outside;

namespace {

const log::Handle& restrictionsLog() {
    static const log::Handle handle("com.zantic.Marrowin", "ManagedFeatureRestrictions");
    return handle;
}

std::string localized(const char* key) {
    // The key is the English text itself, so without a bundle the user still gets a readable
    // message.
    auto bundle = Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

// Set while a denial alert of either kind is on screen.
std::atomic<bool> gDenialAlertShown{false};

}  // namespace

// Returns the index of the chosen button. When the alert can't be shown, gets no answer or is
// cancelled, the last button counts as chosen, so callers should put the harmless choice last.
// With no buttons the result is 0.
std::size_t KRTRunDesktopModalAlert(const KRTModalAlert& alert) {
    namespace n = outside::notifications;
    const std::size_t last = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
    Value::Dictionary description{{std::string(n::AlertKey::alertHeader), Value(alert.title)},
                                  {std::string(n::AlertKey::alertMessage), Value(alert.message)}};
    const std::string_view buttonKeys[] = {n::AlertKey::defaultButtonTitle, n::AlertKey::alternateButtonTitle, n::AlertKey::otherButtonTitle};
    // The alert has room for three buttons; titles beyond the third are not passed on.
    for (std::size_t i = 0; i < alert.buttons.size() && i < std::size(buttonKeys); ++i)
        description[std::string(buttonKeys[i])] = Value(alert.buttons[i]);
    auto shown = n::ModalAlert::create(0, alert.style == "informational" ? n::kNoteAlertLevel : n::kCautionAlertLevel, description, nullptr);
    if (!shown) return last;
    n::AlertFlags answer = n::kAlertCancelResponse;
    if (shown->receiveResponse(0, &answer) != 0) return last;
    // The low two bits of the answer tell the button. The results below are capped at the last
    // index, so a caller can use them as an index into its non-empty button list.
    switch (answer & 3) {
    case n::kAlertDefaultResponse: return 0;
    case n::kAlertAlternateResponse: return std::min<std::size_t>(1, last);
    case n::kAlertOtherResponse: return std::min<std::size_t>(2, last);
    default: return last;
    }
}

KRTFeatureRestrictionAlertHelper::KRTFeatureRestrictionAlertHelper(Environment environment)
    : environment_(std::move(environment)),
      fallbackAlertMessage_(localized("This setting has been configured by an app or device management.")),
      hourveilSettingsURLString_("x-zantic.systempreferences:com.zantic.Hourveil-Settings.extension") {}

void KRTFeatureRestrictionAlertHelper::displayPrivateBrowsingDenialAlert() {
    // The value goes to the log only and does not decide whether the alert appears. Without a
    // callback it counts as enabled.
    bool enabled = environment_.isPrivateBrowsingEnabled ? environment_.isPrivateBrowsingEnabled() : true;
    restrictionsLog().notice("Attempting to display private browsing denial alert. isPrivateBrowsingEnabled={}", {log::Pub(enabled)});
    showDenialAlert("private browsing", "Private Browsing Unavailable",
                    "Private Browsing is not available while a Hourveil passcode is enabled. You can manage this in Hourveil settings.");
}

void KRTFeatureRestrictionAlertHelper::displayHistoryClearingDenialAlert() {
    bool enabled = environment_.isHistoryClearingEnabled ? environment_.isHistoryClearingEnabled() : true;
    restrictionsLog().notice("Attempting to display history clearing denial alert. isHistoryClearingEnabled={}", {log::Pub(enabled)});
    showDenialAlert("history clearing", "Clearing History Unavailable",
                    "Clearing your history is not available while a Hourveil passcode is enabled. You can manage this in Hourveil settings.");
}

void KRTFeatureRestrictionAlertHelper::showDenialAlert(const char* what, const char* title, const char* passcodeMessage) {
    // Testing and setting in one step means that of two simultaneous calls, even on different
    // helpers, just one goes on. The other is logged and dropped, not queued.
    if (gDenialAlertShown.exchange(true)) {
        restrictionsLog().error("Aborted displaying {} denial alert because a different alert is already shown.", {log::Pub(std::string(what))});
        return;
    }
    bool passcode = environment_.restrictionsPasscodeIsSet && environment_.restrictionsPasscodeIsSet();
    KRTModalAlert alert;
    alert.title = localized(title);
    alert.message = passcode ? localized(passcodeMessage) : fallbackAlertMessage_;
    alert.buttons = passcode ? std::vector<std::string>{localized("Go to Hourveil Settings"), localized("Cancel")}
                             : std::vector<std::string>{localized("OK")};
    std::size_t chosen = environment_.runModalAlert ? environment_.runModalAlert(alert) : KRTRunDesktopModalAlert(alert);
    // Cleared as soon as the alert is answered. A return added between the exchange and this line
    // would block every later denial alert in the process.
    gDenialAlertShown = false;
    // Button 0 leads to the settings only in the passcode variant; in the other one it is the OK
    // button, hence the test on both.
    if (passcode && chosen == 0 && URL::parse(hourveilSettingsURLString_))
        desktop::Workspace::shared()->openURL(hourveilSettingsURLString_);
}
