/*
 * Builds a sheet's title block as a one-row section, and pads form content by an inset worked out
 * from the width the geometry reader reports.
 */
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"

#include <cmath>

using namespace outside::ui;

Element VXFormSheetHeader::body(Context&) const {
    std::vector<Element> lines;
    lines.push_back(Text(title)
                        .font(Font{Font::Style::title3, Font::Weight::medium})
                        .accessibilityIdentifier("FormSheetHeaderTitle"));
    if (subtitle)
        lines.push_back(Text(*subtitle).font(Font{Font::Style::subheadline}).accessibilityIdentifier("FormSheetHeaderSubtitle"));
    // The unbounded maximum width lets the row fill the width offered, with its lines kept at the
    // leading edge.
    Element row = VStack(std::move(lines), 4, HorizontalAlignment::leading)
                      .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                      .style("dynamicTypeSizeAdjustsForOversizedCharacters", true);
    return Section({row}).style("listRowBackground", std::string("hidden")).listRowInsets(EdgeInsets{0, 10, 4, 10});
}

// With 1000 available and 600 readable the inset is 200; with 620 available half the excess is 10,
// so 20 applies.
double VXFormReadableWidthInsets::horizontalInset(double availableWidth, double readableWidth) {
    // fmax answers the number when the other operand is not one.
    return std::fmax((availableWidth - readableWidth) * 0.5, 20.0);
}

Element VXFormReadableWidthInsets::body(Context&) const {
    // The closure owns copies of the width and content, so it does not need this view value to
    // outlive the call.
    return GeometryReader([readable = readableWidth, content = content](GeometryProxy proxy) -> Element {
        const double inset = horizontalInset(proxy.width, readable);
        return content.padding(EdgeInsets{0, inset, 0, inset});
    });
}
