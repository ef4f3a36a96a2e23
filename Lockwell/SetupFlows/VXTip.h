// One tip the password manager may show: its kind, picture and texts, copied from the tip
// content of its kind. A plain value; two tips are equal when all their fields are.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"

struct VXTip {
    HZAccountManagerTipType type = HZAccountManagerTipTypeNone;
    // The picture: the tip content's image, and the name of the system symbol it shows.
    std::string image;
    std::shared_ptr<outside::imaging::Image> picture;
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
