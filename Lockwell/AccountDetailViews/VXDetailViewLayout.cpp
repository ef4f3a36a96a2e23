/*
 * Builds the detail form, the trailing button group and the icon-and-title row as element trees.
 * The row splits decision from drawing: arrangement works out alignment and paddings from its
 * arguments and the style's own alignment, while makeBody reads the text size and the app's
 * presence, asks for those numbers and applies them. The other two bodies use nothing from their
 * context.
 */
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"

#include "Outside/UI/ViewThatFits.h"

#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using namespace outside::ui;

Element VXDetailViewForm::body(Context&) const {
    Frame frame = Frame::widths(std::nullopt, idealWidth);
    frame.alignment = Alignment::center();
    return Form(content).formStyle("grouped").frame(frame);
}

Element VXAccountDetailsButtonStack::body(Context&) const {
    // Side by side when that fits the room on both axes, else one above the other.
    Element buttons = ViewThatFits({HStack(content, std::nullopt, VerticalAlignment::center).accessibilityIdentifier("DetailsButtonStackHorizontal"),
                                    VStack(content, std::nullopt, HorizontalAlignment::trailing).accessibilityIdentifier("DetailsButtonStackVertical")});
    Frame frame;
    // The unlimited width makes the frame fill the row; without it the frame would hug the buttons
    // and the trailing alignment would have no spare room to act on.
    frame.maxWidth = Frame::infinity;
    frame.alignment = Alignment{HorizontalAlignment::trailing, VerticalAlignment::center};
    return buttons.frame(frame);
}

VXAccountRowLabelStyle::Arrangement VXAccountRowLabelStyle::arrangement(DynamicTypeSize typeSize, bool passwordManagerAppInstalled) const {
    // Strictly greater, so accessibility2 itself still gives the top and only larger sizes give
    // the first baseline.
    const bool pastSecondAccessibilitySize = typeSize > DynamicTypeSize::accessibility2;
    const VerticalAlignment topOrBaseline = pastSecondAccessibilitySize ? VerticalAlignment::firstTextBaseline : VerticalAlignment::top;
    if (!passwordManagerAppInstalled) return {topOrBaseline, 0, 0, 0};
    // The text size overrides a centred style: at accessibility2 with the app installed the result
    // is top, 4, 4, 6.
    if (verticalAlignment == VerticalAlignment::top || isAccessibilitySize(typeSize)) return {topOrBaseline, 4, 4, 6};
    return {VerticalAlignment::center, 0, 4, 6};
}

Element VXAccountRowLabelStyle::makeBody(Context& cx, Element icon, Element title) const {
    const auto a = arrangement(cx.environment(env::dynamicTypeSize), KRTFeatureAvailability::isTallykeepAppInstalled());
    // A zero padding adds no wrapper, so without the app both elements go into the stack as they
    // came.
    if (a.iconLeadingPadding > 0 || a.iconTrailingPadding > 0)
        icon = icon.padding(EdgeInsets{0, a.iconLeadingPadding, 0, 0}).padding(EdgeInsets{0, 0, 0, a.iconTrailingPadding});
    if (a.titleTopPadding > 0) title = title.padding(EdgeInsets{a.titleTopPadding, 0, 0, 0});
    return HStack({std::move(icon), std::move(title)}, std::nullopt, a.alignment);
}
