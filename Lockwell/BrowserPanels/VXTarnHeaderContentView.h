// The header at the top of the credential sheets (the request pane, the credential picker,
// the strong-password sheet): in one leading-aligned column, an optional large icon with an
// optional small badge over its lower trailing corner, an optional bold title and an optional
// message. Each part is left out when absent; a badge without an icon is not drawn.
//
// `VXTarnBadge` is the badge: an app's icon, a website's icon image, or a system symbol in two
// colours. Equal by case and payload (images by their shared pixels, colours by value).
//
// Plain view values; main queue.
#pragma once

#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZAppIcon.h"
#include "Keystile/RequestPanes/HZTarnIcon.h"
#include "Outside/UI/UI.h"

struct VXTarnBadge {
    enum class Case { appIcon, websiteIcon, colorfulSymbol };
    Case kind = Case::colorfulSymbol;
    HZAppIcon app;                    // appIcon
    outside::ui::BitmapImage image;   // websiteIcon
    std::string symbolName;           // colorfulSymbol
    outside::ui::Color primary = outside::ui::Color::primary();
    outside::ui::Color secondary = outside::ui::Color::secondary();

    static VXTarnBadge appIcon(HZAppIcon icon) { return {Case::appIcon, std::move(icon), {}, {}}; }
    static VXTarnBadge websiteIcon(outside::ui::BitmapImage image) { return {Case::websiteIcon, {}, std::move(image), {}}; }
    static VXTarnBadge colorfulSymbol(std::string symbolName, outside::ui::Color primary, outside::ui::Color secondary) {
        return {Case::colorfulSymbol, {}, {}, std::move(symbolName), primary, secondary};
    }
    bool operator==(const VXTarnBadge& other) const;
};

struct VXTarnHeaderContentView {
    std::optional<HZTarnIcon> icon;
    std::optional<VXTarnBadge> badge;
    std::optional<std::string> title;
    std::optional<std::string> message;

    // The point size of a symbol icon: 60 with a badge, or for the lock and biometry symbols
    // while `showsIconBadges` (the browser's processes show them); 50 otherwise.
    static double symbolPointSize(const HZTarnIcon& icon, bool hasBadge, bool showsIconBadges);

    bool operator==(const VXTarnHeaderContentView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
