// How large a flexible frame lays itself out, axis by axis, for a proposal and its content:
// for code and tests that need a frame's size without a renderer.
//
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "Outside/UI/Style.h"

namespace outside::ui {

// What the content answers to a proposed length (none: unspecified).
using ContentLength = std::function<double(std::optional<double>)>;

// The length a flexible frame takes on one axis. Unspecified: the ideal length, else the
// content's. Otherwise the content is offered the proposal clamped to the bounds, and the frame
// takes the proposal clamped between the minimum and the maximum, a missing bound standing for
// the content's own length (with only a maximum it follows its content up to that maximum).
inline double flexibleFrameLength(std::optional<double> proposal, std::optional<double> minimum, std::optional<double> ideal,
                                  std::optional<double> maximum, const ContentLength& content) {
    if (!proposal) return ideal ? *ideal : content(std::nullopt);
    double offered = *proposal;
    if (maximum && offered > *maximum) offered = *maximum;
    if (minimum && offered < *minimum) offered = *minimum;
    const double own = content(offered);
    const double lower = minimum ? *minimum : own;
    const double upper = std::max(lower, maximum ? *maximum : own);
    return std::clamp(*proposal, lower, upper);
}

// Width and height of `frame` (a fixed width or height stays as it is).
inline std::pair<double, double> flexibleFrameSize(const Frame& frame, std::optional<double> proposedWidth, std::optional<double> proposedHeight,
                                                   const ContentLength& contentWidth, const ContentLength& contentHeight) {
    return {frame.width ? *frame.width : flexibleFrameLength(proposedWidth, frame.minWidth, frame.idealWidth, frame.maxWidth, contentWidth),
            frame.height ? *frame.height : flexibleFrameLength(proposedHeight, frame.minHeight, frame.idealHeight, frame.maxHeight, contentHeight)};
}

}  // namespace outside::ui
