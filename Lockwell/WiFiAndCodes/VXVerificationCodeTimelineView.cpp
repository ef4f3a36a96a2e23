/*
 * Rebuilds the caller's content once a second, from a context made for a moment that entryDate
 * derives from the clock and the generator's start date.
 */
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"

#include <chrono>
#include <cmath>

#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

outside::Date VXVerificationCodeTimelineView::entryDate(const KRTTOTPGenerator& generator, outside::Date now) {
    const outside::Date start = generator.initialDate();
    // With a start at 100.4 s, a clock at 161.9 s gives 61.5 elapsed, floored to 61, and so an
    // entry at 161.4 s.
    return start.addingSeconds(std::floor(now.secondsSince(start)));
}

Element VXVerificationCodeTimelineView::body(Context&) const {
    return TimelineView(std::chrono::seconds(1),
                        [generator = generator, content = content, frequent = shouldAccessibilityUpdateFrequently](long long) {
                            const auto context = VXVerificationCodeTimelineContext::make(
                                generator, entryDate(generator, outside::dispatch::wallNow()));
                            Element shown = content ? content(context) : Element();
                            return frequent ? shown.accessibilityTraits("updatesFrequently") : shown;
                        })
        .accessibilityIdentifier("VerificationCodeField");
}
