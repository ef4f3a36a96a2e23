// A small row of the account details: a large symbol on the left and an explanation beside
// it, as wide as the list (the message about the passkey's last device-to-device share). The
// symbol is not read by accessibility; the message is, and may be marked privacy sensitive.
// The row may be lower than the list's least row height.
//
// Generic over the tint's shape style; this toolkit's shape styles are its colours.
// A plain value; evaluate on the main queue.
#pragma once

#include <concepts>
#include <string>

#include "Outside/UI/UI.h"

// The row's layout for a tint already resolved to a colour.
outside::ui::Element vxAccountDetailsCalloutRowBody(const std::string& systemImage, outside::ui::Color tint, const std::string& message,
                                                    bool isMessagePrivacySensitive);

template <class Tint = outside::ui::Color>
    requires std::convertible_to<Tint, outside::ui::Color>
struct VXAccountDetailsCalloutRow {
    std::string systemImage;
    Tint tint;
    std::string message;
    bool isMessagePrivacySensitive = false;

    outside::ui::Element body(outside::ui::Context&) const {
        return vxAccountDetailsCalloutRowBody(systemImage, outside::ui::Color(tint), message, isMessagePrivacySensitive);
    }
    friend bool operator==(const VXAccountDetailsCalloutRow&, const VXAccountDetailsCalloutRow&) = default;
};

template <class Tint>
VXAccountDetailsCalloutRow(std::string, Tint, std::string, bool) -> VXAccountDetailsCalloutRow<Tint>;
