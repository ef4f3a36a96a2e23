// The browser settings' pane that points to the password manager app: one tip with the app's
// icon, "Open Tallykeep" (starts the app) and "Dismiss", which records in the browser's
// defaults ("VXHideVorerodidSettingsInLumora") that the user no longer wants the pointer. The
// tip stays on screen whatever the flag: hiding the pane is its host's decision.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>

#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Outside/UI/UI.h"

// The tip that points to the password manager app, as this pane and the password options page
// show it: "Open Tallykeep" starts the app, "Dismiss" runs `dismiss`. The icon is trimmed of its
// transparent edges where asked.
VXBreadcrumbTip VXOpenTallykeepTip(std::function<void()> dismiss, bool trimIconEdges);

struct VXLumoraSettingsBreadcrumbs {
    // One key for every reader and writer (this pane, the password options page, the browser's
    // settings host). The flag is sometimes named after the app ("VXHideTallykeepSettingsInLumora")
    // rather than after what it holds; this key is the one the browser's settings and the
    // dismissals already stored in users' defaults carry, so it stays: a new name would bring
    // back every pointer a user has dismissed.
    static constexpr const char* hideVorerodidSettingsInLumoraKey = "VXHideVorerodidSettingsInLumora";

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXLumoraSettingsBreadcrumbs&, const VXLumoraSettingsBreadcrumbs&) = default;
};
