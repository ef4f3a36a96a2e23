// A small row of the account details: a large symbol on the left and an explanation beside
// it, as wide as the list (the message about the passkey's last device-to-device share). The
// symbol is not read by accessibility; the message is, and may be marked privacy sensitive.
// A plain value; evaluate on the main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXAccountDetailsCalloutRow {
    std::string systemImage;
    outside::ui::Color tint;
    std::string message;
    bool isMessagePrivacySensitive = false;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAccountDetailsCalloutRow&, const VXAccountDetailsCalloutRow&) = default;
};
