#include "Lockwell/Sidebar/VXSourceTile.h"

#include "Lockwell/Sidebar/VXPressedBindingButtonStyle.h"

using namespace outside::ui;

Element VXSourceTile::body(Context& cx) const {
    const bool selected = isSelected.get();
    auto isPressed = cx.state<bool>("isPressed", false);
    // The highlighted look needs the circular icon and an active window; otherwise a selected
    // tile is only marked by its fill.
    const bool highlighted = selected && usesFixedSizeCircularIcon && cx.environment(env::appearsActive);
    const Color white{Color::Kind::white, 0};

    Element icon = image.font(Font::system(13))
                       .foregroundStyle(highlighted ? color : white)
                       .frame(usesFixedSizeCircularIcon ? std::optional<double>(24) : std::nullopt, 24);
    if (usesFixedSizeCircularIcon) icon = icon.style("circleFill", highlighted ? white : color);

    Element corner;
    if (showLoadingIndicator) {
        corner = ProgressView().accessibilityIdentifier(title + "TileLoading");
    } else if (count) {
        corner = Text(LocalizedStringKey("%lld").arg(static_cast<long long>(*count)))
                     .font(Font::system(10, Font::Weight::medium))
                     .foregroundStyle(highlighted ? white : Color::secondary())
                     .style("contentTransition", std::string("numericText"))
                     .animation(*count);
    }

    std::vector<Element> rows{HStack({icon, Spacer(), corner}), Spacer(), Text(title)};
    if (subtitle) rows.push_back(Text(*subtitle).font(Font{Font::Style::caption, Font::Weight::regular, false, 0}).foregroundStyle(Color::secondary()));
    Element label = VStack(std::move(rows), 3, HorizontalAlignment::leading)
                        .padding(10)
                        .foregroundStyle(highlighted ? white : Color::primary())
                        .style("selected", selected)
                        .style("dragHovering", isDragHovering)
                        .style("backgroundFill", backgroundFill(selected, highlighted, isPressed.get() || isDragHovering));
    if (backgroundFill(selected, highlighted, false) == BackgroundFill::tileColor) label = label.style("backgroundColor", color);
    auto selection = isSelected;
    return VXPressedBindingButtonStyle{isPressed.binding()}
        .makeBody(Button(std::move(label), [selection] { selection.set(true); }))
        .accessibilityIdentifier(title + "Tile")
        .accessibilityTraits(selected ? "button,selected" : "button");
}
