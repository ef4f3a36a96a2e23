// Shows content built from a verification code's timeline context, recomputed once a second
// while shown: the entries fall on whole seconds counted from the generator's start date, and
// each entry's context is made for that entry's moment (read from the dispatch clock). The
// content may be marked as updating frequently for assistive technologies; the whole view
// carries the identifier "VerificationCodeField".
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>

#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/UI.h"

struct VXVerificationCodeTimelineView {
    KRTTOTPGenerator generator;
    std::function<outside::ui::Element(const VXVerificationCodeTimelineContext&)> content;
    bool shouldAccessibilityUpdateFrequently = true;

    // The entry the timeline shows at `now`: the last whole second from the start date.
    static outside::Date entryDate(const KRTTOTPGenerator& generator, outside::Date now);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
