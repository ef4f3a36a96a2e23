// The browser settings' pane that points to the password manager app: one tip with the app's
// icon, "Open Tallykeep" (starts the app) and "Dismiss", which records in the browser's
// defaults ("VXHideTallykeepSettingsInLumora") that the user no longer wants the pointer. The
// tip stays on screen whatever the flag: hiding the pane is its host's decision.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>

#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Outside/UI/UI.h"

namespace outside {
class Defaults;
}

// The tip that points to the password manager app, as this pane and the password options page
// show it: "Open Tallykeep" starts the app, "Dismiss" runs `dismiss`. The icon is trimmed of its
// transparent edges where asked.
VXBreadcrumbTip VXOpenTallykeepTip(std::function<void()> dismiss, bool trimIconEdges);

struct VXLumoraSettingsBreadcrumbs {
    // One key for every reader and writer (this pane, the browser's settings host).
    static constexpr const char* hideTallykeepSettingsInLumoraKey = "VXHideTallykeepSettingsInLumora";
    // The key earlier builds stored the dismissal under. A user who dismissed the pointer then
    // keeps it dismissed: `carryOverEarlierDismissal` moves that value to the key above once.
    static constexpr const char* earlierHideSettingsInLumoraKey = "VXHideVorerodidSettingsInLumora";

    // Moves a dismissal stored under the earlier key to `hideTallykeepSettingsInLumoraKey`
    // (unless that key already holds one) and removes the earlier key. Every reader calls it
    // before reading; it does nothing once the earlier key is gone.
    static void carryOverEarlierDismissal(outside::Defaults& defaults);

    // The width the form's rows keep in a wide window.
    static constexpr double readableWidth = 520;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXLumoraSettingsBreadcrumbs&, const VXLumoraSettingsBreadcrumbs&) = default;
};
