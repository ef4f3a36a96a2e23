// The shared countdown of the verification codes list's toolbar: "Expiring" with a progress
// indicator of the elapsed share of the period, read out as the seconds remaining. Also the
// modifier that gives such a countdown its spoken form ("%lu seconds remaining"), which other
// compact code views use too.
//
// View values; build and evaluate them on the main queue.
#pragma once

#include <string>

#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/UI.h"

struct CodeCountdownAccessibilityRepresentation {
    VXVerificationCodeTimelineContext context;

    // "1 second remaining", "2 seconds remaining", ...
    static std::string spokenText(const VXVerificationCodeTimelineContext& context);
    outside::ui::Element apply(outside::ui::Element content) const;
};

struct VXVerificationCodeCountdownView {
    KRTTOTPGenerator totpGenerator;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
