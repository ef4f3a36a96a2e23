// The rows of the compact password list and their chrome.
//
// - VXZadoDiroverozRow: the frame of every row: at least 38 points high, clickable over its
//   whole rectangle, one accessibility element with the button trait. Each row type adds its
//   own tap handler.
// - VXZadoDiroverozHeaderButtonStyle: a header button drawn padded on a rounded background
//   that is tinted while hovered and more while pressed (pressed wins).
// - VXZadoDiroverozAccountCell, VXZadoDiroverozWiFiCell: an account or a network. Where the
//   host fills single fields (and always for a network without a password) a click opens the
//   details and a chevron says so; otherwise a click chooses the item and a detail button
//   opens the details. Their context menus copy (a password as sensitive text that leaves the
//   pasteboard after a while), open the item in the password manager app and delete; a
//   trailing swipe deletes.
// - VXZadoDiroverozOneTimeCodeRow: a received code; a click marks it used with the provider,
//   then reports it.
//
// The rows only report what the user asked for. Values; built on the main queue.
#pragma once

#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/UI/UI.h"

struct VXZadoDiroverozRow {
    outside::ui::Element content;
    static constexpr double minimumHeight = 38;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// A primitive button style, applied with `.primitiveButtonStyle(VXZadoDiroverozHeaderButtonStyle{})`:
// each button's body is made from its configuration (label, role, trigger), its hover and
// pressed states kept with that body.
struct VXZadoDiroverozHeaderButtonStyle {
    // How strongly the background is tinted with the secondary colour.
    static double fillOpacity(bool isPressed, bool isHovering);
    outside::ui::Element makeBody(const outside::ui::ButtonStyleConfiguration& configuration) const;
    friend bool operator==(const VXZadoDiroverozHeaderButtonStyle&, const VXZadoDiroverozHeaderButtonStyle&) = default;
};

// A text of a compact detail row on one line, on as many as it needs while the pointer rests on
// it; words are never hyphenated. Each modified text expands on its own.
struct VXZadoDiroverozHoverMultilineText {
    outside::ui::Element content;
    static constexpr std::int64_t expandedLineLimit = std::numeric_limits<std::int64_t>::max();  // no limit in effect
    outside::ui::Element body(outside::ui::Context& cx) const;
};
inline outside::ui::Element vxZadoDiroverozHoverMultilineText(outside::ui::Element text) {
    return outside::ui::Element(VXZadoDiroverozHoverMultilineText{std::move(text)});
}

// A list row whose background lightens (dark appearance) or darkens (light) while hovered.
outside::ui::Element vxZadoDiroverozHoverListRowBackground(outside::ui::Element content);

struct VXZadoDiroverozAccountCell {
    VXAccount account;
    bool shouldAllowFillingIndividualAccountFields = true;
    std::string searchText;
    std::function<void()> accountSelectedAction;
    std::function<void()> showDetailsAction;
    std::function<void()> deleteAction;

    // Accounts held in memory, and saved ones the user may edit.
    static bool canDelete(const VXAccount& account);
    // The account's details in the password manager app, else the app itself.
    static std::string openURL(const VXAccount& account);
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXZadoDiroverozWiFiCell {
    VXWiFiNetwork network;
    bool shouldAllowFillingIndividualAccountFields = true;
    std::string searchText;
    bool isActive = false;
    std::function<void()> wifiSelectedAction;
    std::function<void()> showDetailsAction;
    std::function<void()> deleteAction;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// Reads the list's state from its environment (VXZadoDiroverozStateEnvironmentKey): the code's
// icon and the provider that marks the code used.
struct VXZadoDiroverozOneTimeCodeRow {
    VXZadoDiroverozState::OneTimeCode oneTimeCode;
    std::function<void()> codeSelected;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
