#include "Outside/UI/PreferredFont.h"

#include <atomic>
#include <cstddef>

#include "Outside/UI/Environment.h"

namespace outside::ui {

namespace {
std::atomic<double> bodyPointSize{Font::kSystemFontSize};
}  // namespace

double preferredFontPointSize(Font::Style style) {
    Font font;
    font.style = style;
    return FontResolutionContext::pointSize(font) * bodyPointSize.load() / Font::kSystemFontSize;
}

void setPreferredBodyFontPointSize(double pointSize) { bodyPointSize.store(pointSize > 0 ? pointSize : Font::kSystemFontSize); }

}  // namespace outside::ui
