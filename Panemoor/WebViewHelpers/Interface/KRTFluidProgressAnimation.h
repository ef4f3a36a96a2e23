// One step of the page-load progress bar: from where to where along the bar (fractions of its
// length), how long, and with which timing curve. A plain value.
#pragma once

struct KRTTimingFunction {
    // The cubic Bézier control points between (0, 0) and (1, 1).
    double c1x = 0, c1y = 0, c2x = 1, c2y = 1;
    static KRTTimingFunction linear() { return {0, 0, 1, 1}; }
    static KRTTimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    bool operator==(const KRTTimingFunction&) const = default;
};

struct KRTFluidProgressAnimation {
    KRTTimingFunction timingFunction;
    double initialPosition = 0;
    double destinationPosition = 0;
    double animationDuration = 0;  // seconds
    bool operator==(const KRTFluidProgressAnimation&) const = default;
};
