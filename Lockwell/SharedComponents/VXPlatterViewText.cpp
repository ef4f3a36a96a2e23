/*
 * Builds the text; the 5 points are added after the width is stretched, so they lie outside the
 * widened frame.
 */
#include "Lockwell/SharedComponents/VXPlatterViewText.h"

using namespace outside::ui;

Element VXPlatterViewText::body(Context&) const {
    return Text(text)
        .lineLimit(std::nullopt)
        .foregroundStyle(Color::secondary())
        .font(Font{Font::Style::subheadline})
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
        .padding(5);
}
