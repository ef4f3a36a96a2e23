// The password manager app's settings window: how accounts are titled in lists, whether the
// system offers to save passwords, and the switches for the menu-bar extra (registered as a
// login item of the desktop), compromised-password detection, strong password suggestions,
// automatic passkey upgrades and contacting websites. The view owns no setting: each control
// reads and writes one kept in defaults, in the core library's switches or in the saved-account
// store. It sits behind the lock screen.
//
// Main queue only; the titling choice reaches the saved-account store 0.2 s after it is made.
#pragma once

#include <array>
#include <optional>

#include "Outside/LanguageModel/Availability.h"
#include "Outside/UI/UI.h"

struct VXHalvoAppSettingsView {
    enum ShowAccountsAsStyle : int { serviceNames = 0, websites = 1 };
    static constexpr std::array<ShowAccountsAsStyle, 2> allShowAccountsAsStyles{serviceNames, websites};
    // None for a raw value that is no case.
    static std::optional<ShowAccountsAsStyle> showAccountsAsStyle(int rawValue);
    // What the picker shows: the style read from the saved-account store (read once per view
    // identity) or chosen since, or not yet known.
    struct CachedShowAccountsAsStyle {
        std::optional<ShowAccountsAsStyle> style;
        static CachedShowAccountsAsStyle known(ShowAccountsAsStyle style) { return {style}; }
        static CachedShowAccountsAsStyle unknown() { return {}; }
        bool operator==(const CachedShowAccountsAsStyle&) const = default;
    };

    outside::ui::Element body(outside::ui::Context& cx) const;

    // Has the saved-account store title password and passkey items by service name
    // (`serviceNames`) or by website; the picker calls it 0.2 s after each choice.
    static void writeWebsiteNamesStyle(ShowAccountsAsStyle style);
    // Registers or unregisters the menu-bar app as a login item; answers the item's status
    // afterwards (outside::desktop::LoginItemService::Status).
    static int setMenuBarExtraEnabled(bool enabled);
    // Whether contacting websites may also serve password upgrades, which need the on-device
    // language model: not on a device that is not eligible for it.
    static bool contactingWebsitesMentionsPasswordUpgrades(const outside::lm::Availability& languageModel);
};
