// One tip the password manager may show: its kind, picture and texts, copied from the tip
// content of its kind. A plain value; two tips are equal when all their fields are.
#pragma once

#include <optional>
#include <string>

#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"

struct VXTip {
    HZAccountManagerTipType type = HZAccountManagerTipTypeNone;
    // The picture: a system symbol's name.
    std::string image;
    bool hasBorderedImage = false;
    std::string title;
    std::string subtitle;
    std::string buttonTitle;
    // Carried for callers that offer a decline button; the tip view does not show it.
    std::string declineButtonTitle;

    // The tip of a kind: none for the none kind and for kinds without content.
    static std::optional<VXTip> make(HZAccountManagerTipType type);

    friend bool operator==(const VXTip&, const VXTip&) = default;
};
