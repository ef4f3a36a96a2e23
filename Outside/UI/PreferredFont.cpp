/*
 * Scales text by one process-wide body size: its ratio to Font::kSystemFontSize multiplies font
 * sizes directly, and the table entry nearest the scaled large size gives the dynamic type size.
 */
#include "Outside/UI/PreferredFont.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "Outside/UI/Environment.h"

namespace outside::ui {

namespace {
std::atomic<double> bodyPointSize{Font::kSystemFontSize};
// The body text of each dynamic type size, from xSmall to accessibility5, where large is the
// default body size.
constexpr double bodies[] = {14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53};
constexpr double largeBody = bodies[static_cast<std::size_t>(DynamicTypeSize::large)];
}  // namespace

double preferredFontPointSize(Font::Style style) {
    Font font;
    font.style = style;
    return FontResolutionContext::pointSize(font) * bodyPointSize.load() / Font::kSystemFontSize;
}

DynamicTypeSize preferredDynamicTypeSize() {
    // With a system size of 13 and 17 for large, a body of 26 wants 34 and gets 33.
    const double wanted = bodyPointSize.load() / Font::kSystemFontSize * largeBody;
    std::size_t nearest = 0;
    // The strict comparison leaves a tie with the smaller size: 18 gives 17, not 19.
    for (std::size_t i = 1; i < std::size(bodies); ++i)
        if (std::abs(bodies[i] - wanted) < std::abs(bodies[nearest] - wanted)) nearest = i;
    return static_cast<DynamicTypeSize>(nearest);
}

double scaledMetric(double base, DynamicTypeSize size) { return base * bodies[static_cast<std::size_t>(size)] / largeBody; }

// NaN fails the comparison too, so it restores the default.
void setPreferredBodyFontPointSize(double pointSize) { bodyPointSize.store(pointSize > 0 ? pointSize : Font::kSystemFontSize); }

}  // namespace outside::ui
