// The credential panes' fonts, colours, sizes (in points) and corner radii. The icon corner
// radii are the icon service's continuous radii for the rounded icon shape, computed once per
// process.
//
// Stateless apart from those cached radii; any thread.
#pragma once

#include "Outside/UI/Style.h"

struct HZInterfaceSize {
    double width = 0;
    double height = 0;
    bool operator==(const HZInterfaceSize&) const = default;
};

// How a symbol image is drawn: its point size and weight.
struct HZSymbolImageConfiguration {
    double pointSize = 0;
    outside::ui::Font::Weight weight = outside::ui::Font::Weight::regular;
    bool operator==(const HZSymbolImageConfiguration&) const = default;
};

struct HZViewServiceInterfaceUtilities {
    // The system separator colour.
    static outside::ui::Color iconBorderColor();
    // One device pixel of the main screen: 1 / its backing scale factor, 1 when there is no
    // main screen or its factor is not positive.
    static double iconBorderWidth();
    static outside::ui::Font headerTitleFont() { return outside::ui::Font::system(15); }
    static outside::ui::Color headerTitleColor() { return outside::ui::Color::primary(); }
    static outside::ui::Font headerMessageFont() { return headerTitleFont(); }
    // The system grey (not the fixed grey of the cell icons).
    static outside::ui::Color headerMessageColor() { return outside::ui::Color{outside::ui::Color::Kind::gray}; }
    static HZInterfaceSize headerIconSize() { return {56, 56}; }
    static double headerIconCornerRadius();
    static HZInterfaceSize headerBadgeIconSize() { return {34, 34}; }
    static double headerBadgeIconCornerRadius();
    static HZInterfaceSize headerSmallBadgeIconSize() { return {30, 30}; }
    // The badge's radius (34 points), not one of its own.
    static double headerSmallBadgeIconCornerRadius();
    static outside::ui::Font cellTitleFont() { return outside::ui::Font::system(13); }
    static outside::ui::Color cellTitleColor() { return outside::ui::Color::primary(); }
    static outside::ui::Font cellSubtitleFont() { return outside::ui::Font::system(11); }
    static outside::ui::Color cellSubtitleColor() { return outside::ui::Color::secondary(); }
    static HZInterfaceSize cellIconSize() { return {30, 30}; }
    // A fixed grey, the same in light and dark appearance.
    static outside::ui::Color cellIconTintColor() { return outside::ui::Color::rgb(0x808080); }
    static HZSymbolImageConfiguration cellIconPasskeySymbolConfiguration() { return {26, outside::ui::Font::Weight::regular}; }
    static double continueButtonTitleMargin() { return 36; }
    static double continueButtonHeight() { return 36; }
};
