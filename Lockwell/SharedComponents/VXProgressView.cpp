#include "Lockwell/SharedComponents/VXProgressView.h"

#include <cmath>
#include <cstddef>

using namespace outside::ui;

std::optional<double> VXProgressView::lineHeight(const std::optional<Font>& font) {
    if (!font) return std::nullopt;
    // The point sizes of the text styles at a 13 point body; the face's ascender, descender
    // and leading come to 1.2 times its size in the desktop's fonts.
    static constexpr double sizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 9};
    const double size = font->size > 0 ? font->size : sizes[static_cast<std::size_t>(font->style)];
    return std::ceil(size * 1.2 - 1e-9);
}

Element VXProgressView::body(Context& cx) const {
    auto height = cx.state<double>("lineHeight", defaultLineHeight);
    const auto font = cx.environment(env::font);
    // The height follows the font when the ring is first shown and whenever the font changes.
    auto update = [height](const std::optional<Font>& f) {
        if (auto measured = lineHeight(f)) height.set(*measured);
    };
    const double side = height.get();
    return ProgressView(value)
        .style("progressRing", ProgressRing{thickness(side)})
        .frame(side, side)
        .onAppear([update, font] { update(font); })
        .onChange<std::optional<Font>>(font, [update](const std::optional<Font>&, const std::optional<Font>& f) { update(f); });
}
