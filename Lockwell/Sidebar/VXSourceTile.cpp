/*
 * Draws a tile as a button whose label stacks the icon row, a flexible gap, the title and an
 * optional subtitle. Selection, highlight and press or hover are worked out from bindings, state
 * and environment, and choose the fill and the text colours. Presses return through
 * VXPressedBindingButtonStyle into the tile's state and so alter the fill, while a click writes
 * true to the selection binding.
 */
#include "Lockwell/Sidebar/VXSourceTile.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Sidebar/VXPressedBindingButtonStyle.h"

using namespace outside::ui;

Color VXSourceTile::fillColor(BackgroundFill fill) const {
    switch (fill) {
    case BackgroundFill::quinary: return Color::hierarchicalQuinary();
    case BackgroundFill::quaternary: return Color::hierarchicalQuaternary();
    case BackgroundFill::tertiary: return Color::hierarchicalTertiary();
    // Leaves the switch for the return below, the one case that depends on the tile's own colour.
    case BackgroundFill::tileColor: break;
    }
    return color;
}

Element VXSourceTile::body(Context& cx) const {
    const bool selected = isSelected.get();
    auto isPressed = cx.state<bool>("isPressed", false);
    // The highlighted look needs the circular icon and an active window; otherwise a selected
    // tile is only marked by its fill.
    const bool highlighted = selected && usesFixedSizeCircularIcon && cx.environment(env::appearsActive);
    const Color white{Color::Kind::white, 0};

    // Symbol and circle swap colours with the highlight. The highlighted tile is filled with its
    // own colour, so a circle of that colour would not stand out from it.
    Element icon = image.font(Font::system(13))
                       .foregroundStyle(highlighted ? color : white)
                       .frame(usesFixedSizeCircularIcon ? std::optional<double>(24) : std::nullopt, 24);
    if (usesFixedSizeCircularIcon) icon = icon.style("circleFill", highlighted ? white : color);
    icon = icon.style("accessibilityHidden", true).padding(EdgeInsets{0, 1, 0, 0});

    // Stays empty when the tile is neither loading nor has a count. Loading wins over a count: a
    // count of 0 with the indicator on shows only the spinner.
    Element corner;
    if (showLoadingIndicator) {
        corner = ProgressView()
                     .style("controlSize", std::string("small"))
                     .foregroundStyle(Color::hierarchicalSecondary())
                     .accessibilityIdentifier(title + "TileLoading");
    } else if (count) {
        // The spoken label takes an unsigned number, so a negative count is raised to 0 before the
        // cast; -1 would otherwise become 18446744073709551615.
        corner = Text(LocalizedStringKey("%lld").arg(static_cast<long long>(*count)))
                     .font(Font::system(10, Font::Weight::medium))
                     .foregroundStyle(highlighted ? white : Color::secondary())
                     .style("contentTransition", std::string("numericText"))
                     .animation(*count)
                     .accessibilityLabel(VXLocalizedPluralString(
                         "%lu Items", "%#@numberOfItems@",
                         {VXPluralVariable{"numberOfItems", static_cast<std::uint64_t>(std::max(*count, 0)), "%lu Item", "%lu Items"}}))
                     .accessibilityIdentifier(title + "TileCount");
    }

    // Takes up the spare height between the icon row and the title, and may shrink to nothing.
    Element spacer = Spacer().style("minLength", 0.0);
    std::vector<Element> rows{HStack({icon, Spacer(), corner}), spacer,
                              Text(title).style("accessibilitySortPriority", 1.0).padding(EdgeInsets{0, 1, 0, 0}).lineLimit(INT_MAX)};
    if (subtitle)
        rows.push_back(Text(*subtitle)
                           .font(Font{Font::Style::caption, Font::Weight::regular, false, 0})
                           .padding(EdgeInsets{0, 2, 0, 0})
                           .foregroundStyle(Color::hierarchicalSecondary())
                           .lineLimit(INT_MAX));
    // For example, a selected tile in an inactive window is not highlighted and gets the tertiary
    // fill, whether pressed or not.
    const BackgroundFill fill = backgroundFill(selected, highlighted, isPressed.get() || isDragHovering);
    // The fill is drawn as a continuous rounded rectangle of 18 points, which is also where the
    // tile takes clicks.
    Element label = VStack(std::move(rows), 3, HorizontalAlignment::leading)
                        .padding(10)
                        .foregroundStyle(highlighted ? white : Color::primary())
                        .style("selected", selected)
                        .style("dragHovering", isDragHovering)
                        .style("backgroundFill", fill)
                        .style("fill", fillColor(fill))
                        .style("cornerRadius", 18.0)
                        .style("contentShape", std::string("continuousRoundedRectangle"));
    // The pressed argument can be a plain false, because it is looked at only for unselected tiles
    // and those never get the tile colour.
    if (backgroundFill(selected, highlighted, false) == BackgroundFill::tileColor) label = label.style("backgroundColor", color);
    auto selection = isSelected;
    // The identifier is built from the title as displayed, so a title that is localized changes it
    // with the language.
    return VXPressedBindingButtonStyle{isPressed.binding()}
        .makeBody(Button(std::move(label), [selection] { selection.set(true); }))
        .style("accessibilityElement", std::string("combine"))
        .accessibilityIdentifier(title + "Tile")
        .accessibilityTraits(selected ? "button,selected" : "button");
}
