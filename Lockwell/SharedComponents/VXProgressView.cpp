#include "Lockwell/SharedComponents/VXProgressView.h"

#include <cmath>

using namespace outside::ui;

std::optional<double> VXProgressView::lineHeight(const std::optional<Font>& font, const FontResolutionContext& context) {
    if (!font) return std::nullopt;
    const auto face = context.resolve(*font);
    if (!face) return std::nullopt;
    // A hair below a whole point stays that point (16.0000001 from the face's fixed point is 16).
    return std::ceil(face->ascender + std::abs(face->descender) + face->leading - 1e-9);
}

Element VXProgressView::body(Context& cx) const {
    auto height = cx.state<double>("lineHeight", defaultLineHeight);
    const auto font = cx.environment(env::font);
    const auto context = cx.environment(env::fontResolutionContext);
    const DynamicTypeSize textSize = cx.environment(env::dynamicTypeSize);
    // The height follows the font when the ring is first shown and whenever the font or the
    // text size changes.
    auto updateLineHeight = [height, font, context] {
        if (auto measured = lineHeight(font, context)) height.set(*measured);
    };
    const double side = height.get();
    return ProgressView(value)
        .style("progressRing", ProgressRing{thickness(side)})
        .frame(side, side)
        .onAppear(updateLineHeight)
        .onChange<std::optional<Font>>(font, [updateLineHeight](const std::optional<Font>&, const std::optional<Font>&) { updateLineHeight(); })
        .onChange<DynamicTypeSize>(textSize, [updateLineHeight](const DynamicTypeSize&, const DynamicTypeSize&) { updateLineHeight(); });
}
