// The reading list widget's views: the family switch, the medium and large layout (a header
// row above a column of link rows, rows reserved for the family's capacity), the small layout
// (one item, its thumbnail behind a dark gradient), and the pieces both share: the title
// header, the edition badge, the empty state, fonts and catalogue colours.
//
// Build on the main queue. The widget host's view features (links, tap addresses, container
// backgrounds, accented rendering, redaction) are the host's modifiers and environment values.
#pragma once

#include <array>
#include <utility>

#include "Glimmerpane/ReadingListWidgetData.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

struct ReadingListWidgetView {
    ReadingListWidgetData data;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const ReadingListWidgetView&) const = default;
};

struct LargeReadingListWidgetView {
    ReadingListWidgetData data;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const LargeReadingListWidgetView&) const = default;
};

struct ReadingListWidgetCell {
    BookmarkItem item;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const ReadingListWidgetCell&) const = default;
};

struct ReadingListWidgetHeader {
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const ReadingListWidgetHeader&) const = default;
};

struct ForeglimpseHeader {
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const ForeglimpseHeader&) const = default;
};

struct ReadingListWidgetContentUnavailableView {
    enum class Variant { emptyReadingList, noUnreadItems };
    Variant variant = Variant::emptyReadingList;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const ReadingListWidgetContentUnavailableView&) const = default;
};

// The empty state's variant for the data.
ReadingListWidgetContentUnavailableView::Variant contentUnavailableVariant(const ReadingListWidgetData& data);

struct SmallReadingListWidgetView {
    ReadingListWidgetData data;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const SmallReadingListWidgetView&) const = default;
};

struct SmallReadingListWidgetBackgroundView {
    ReadingListWidgetData data;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const SmallReadingListWidgetBackgroundView&) const = default;
};

namespace glimmerpane {

// The catalogue colours, light and dark.
enum class CatalogueColor { widgetBackground, thumbnailBorder };
outside::ui::Color catalogueColor(CatalogueColor color, outside::ui::ColorScheme scheme);

// The small widget's gradient: (location, opacity) of black, from (0.5, 0.6) up to (0.5, 0).
const std::array<std::pair<double, double>, 15>& smallWidgetGradientStops();
// The gradient's opacity at a height of the widget (0 the top edge, 1 the bottom).
double smallWidgetGradientOpacityAt(double y);

}  // namespace glimmerpane
