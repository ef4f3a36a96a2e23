/*
 * Keeps measured sizes in a sorted vector and answers a query with the first entry whose width and
 * height both fit. Storing and looking up normalise the target alike, so a zero dimension means
 * unbounded in both. An entry may also answer for a target it was not measured with, if the
 * measurement left slack. The height calls are the same operations with an unbounded target
 * height.
 */
#include "Panemoor/SiteMetadata/KRTViewSizeCache.h"

#include <cmath>
#include <cstdio>
#include <limits>

using outside::imaging::Size;

namespace {

constexpr double viewSizeTolerance = 0.001;
constexpr double viewSizeUnbounded = std::numeric_limits<double>::max();

bool viewSizeEqual(double a, double b) { return std::fabs(a - b) < viewSizeTolerance; }

// For example, {320, 0} becomes {320, largest double}.
Size viewSizeNormalised(Size target) {
    if (std::fabs(target.width) < viewSizeTolerance) target.width = viewSizeUnbounded;
    if (std::fabs(target.height) < viewSizeTolerance) target.height = viewSizeUnbounded;
    return target;
}

std::string viewSizeDimension(double value) {
    if (value >= viewSizeUnbounded / 2) return "MAX";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string viewSizeText(Size size) { return "{" + viewSizeDimension(size.width) + ", " + viewSizeDimension(size.height) + "}"; }

}  // namespace

void KRTViewSizeCache::setSize(Size size, Size forTargetSize) {
    // With the default limit of 6, the seventh store drops all six entries and leaves one.
    if (cache_.size() >= maximumCount_) cache_.clear();
    const Size target = viewSizeNormalised(forTargetSize);
    auto position = cache_.begin();
    for (; position != cache_.end(); ++position) {
        const Size& t = position->target;
        // Stopping only at a strictly greater target puts an equal one after those already stored.
        if (t.width - target.width > viewSizeTolerance) break;
        if (viewSizeEqual(t.width, target.width) && t.height - target.height > viewSizeTolerance) break;
    }
    cache_.insert(position, Entry{target, size});
}

bool KRTViewSizeCache::getSize(Size& size, Size forTargetSize, bool isSizeDependent) const {
    const Size target = viewSizeNormalised(forTargetSize);
    for (const auto& entry : cache_) {
        // An entry with target width 300 that measured 120 also answers for 200, since 120 still
        // fits, but not for 100. It answers for 400 only if isSizeDependent is false, as a
        // size-dependent view might use the extra width.
        const bool widthMatches =
            viewSizeEqual(entry.target.width, target.width) ||
            (!(isSizeDependent && target.width - entry.target.width > viewSizeTolerance) &&
             entry.target.width - entry.measured.width > viewSizeTolerance && entry.measured.width < target.width + viewSizeTolerance);
        // Height follows the same slack rule, but isSizeDependent plays no part in it.
        const bool heightMatches = viewSizeEqual(entry.target.height, target.height) ||
                                   (entry.target.height - entry.measured.height > viewSizeTolerance &&
                                    entry.measured.height < target.height + viewSizeTolerance);
        if (widthMatches && heightMatches) {
            size = entry.measured;
            return true;
        }
    }
    // On a miss the caller's size is left untouched.
    return false;
}

bool KRTViewSizeCache::getHeight(double& height, double forWidth) const {
    Size size;
    if (!getSize(size, Size{forWidth, viewSizeUnbounded}, false)) return false;
    height = size.height;
    return true;
}

// Recording a nonzero forWidth as the measured width leaves no slack, so the entry answers for
// that width alone.
void KRTViewSizeCache::setHeight(double height, double forWidth) { setSize(Size{forWidth, height}, Size{forWidth, viewSizeUnbounded}); }

std::string KRTViewSizeCache::description() const {
    char head[96];
    std::snprintf(head, sizeof head, "<KRTViewSizeCache %p: [%zu] { ", static_cast<const void*>(this), cache_.size());
    std::string out = head;
    for (std::size_t i = 0; i < cache_.size(); ++i)
        out += (i ? ", " : "") + viewSizeText(cache_[i].target) + " -> " + viewSizeText(cache_[i].measured);
    return out + " }>";
}
