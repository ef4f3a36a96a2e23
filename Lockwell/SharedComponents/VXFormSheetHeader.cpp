#include "Lockwell/SharedComponents/VXFormSheetHeader.h"

using namespace outside::ui;

Element VXFormSheetHeader::body(Context&) const {
    std::vector<Element> lines;
    lines.push_back(Text(title).font(Font{Font::Style::title, Font::Weight::bold}).help(title).accessibilityIdentifier("FormSheetHeaderTitle"));
    if (subtitle) lines.push_back(Text(*subtitle).foregroundStyle(Color::secondary()).help(*subtitle).accessibilityIdentifier("FormSheetHeaderSubtitle"));
    return Section({VStack(std::move(lines), 6, HorizontalAlignment::center).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))});
}
