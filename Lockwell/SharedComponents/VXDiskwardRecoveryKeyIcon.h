// The icon of a saved disk recovery key: a rounded grey square holding the symbol of the
// computer model the key belongs to ("halvobook" when the model's symbol is unknown), sized
// for the place it is shown in and shaded for the light or dark colour scheme.
// Main queue only.
#pragma once

#include <string>

#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

struct VXDiskwardRecoveryKeyIcon {
    std::string deviceTypeIdentifier;
    VXAccountIcon::Placement placement = VXAccountIcon::Placement::accountRow;

    // Width and height in points; the header's follows the new design.
    static double size(VXAccountIcon::Placement placement, bool vitrelleEnabled);
    static double cornerRadius(double size) { return size * 6 / 30; }
    static std::string symbolName(const std::string& deviceTypeIdentifier);
    // Opaque greys whose components are given in Display P3.
    static outside::ui::Color squareColor(outside::ui::ColorScheme scheme);
    static outside::ui::Color symbolColor(outside::ui::ColorScheme scheme);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
