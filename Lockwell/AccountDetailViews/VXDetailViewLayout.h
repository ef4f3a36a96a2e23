// Small layout pieces of the detail views and account lists.
//
// - VXDetailViewForm: the grouped form of a detail sheet, asking for 490 points of width (its
//   container may make it narrower or wider), centred.
// - VXAccountDetailsButtonStack: a detail form's action buttons at the trailing edge, side by
//   side when they fit and one above the other (trailing-aligned) when they do not.
// - VXAccountRowLabelStyle: how a list row's icon lines up with its title block. With the
//   password manager app installed the icon gets 4 points before and 6 after it, and is centred
//   on the title unless the caller asks for the top or the text is at an accessibility size
//   (then it aligns with the title's top, which moves 4 points down, or from the third
//   accessibility size on with its first baseline). Without the app it always aligns with the
//   top (the first baseline from the third accessibility size on), without padding.
//
// Values; built on the main queue.
#pragma once

#include <vector>

#include "Outside/UI/UI.h"

struct VXDetailViewForm {
    std::vector<outside::ui::Element> content;
    static constexpr double idealWidth = 490;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXAccountDetailsButtonStack {
    std::vector<outside::ui::Element> content;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXAccountRowLabelStyle {
    outside::ui::VerticalAlignment verticalAlignment = outside::ui::VerticalAlignment::center;

    // The row's arrangement of a label's icon and title.
    outside::ui::Element makeBody(outside::ui::Context& cx, outside::ui::Element icon, outside::ui::Element title) const;
    // The same decisions, for a given type size and whether the app is installed.
    struct Arrangement {
        outside::ui::VerticalAlignment alignment = outside::ui::VerticalAlignment::center;
        double titleTopPadding = 0;
        double iconLeadingPadding = 0;
        double iconTrailingPadding = 0;
        bool operator==(const Arrangement&) const = default;
    };
    Arrangement arrangement(outside::ui::DynamicTypeSize typeSize, bool passwordManagerAppInstalled) const;
};
