#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"

#include <cmath>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {
constexpr const char* kNoBreakSpace = "\u00A0";
}

std::int64_t secondsRemaining(const KRTTOTPGenerator& generator, outside::Date date) {
    // The time since the start of the date's interval is read at the current moment: an entry
    // shown within its own interval counts down as the clock does, and one shown after its
    // interval ended reads the code as gone (none or fewer seconds left) rather than as fresh.
    const std::int64_t period = generator.codeGenerationPeriod();
    const outside::Date start = generator.startDateOfIntervalContainingDate(date);
    const auto elapsed = static_cast<std::int64_t>(std::floor(outside::dispatch::wallNow().secondsSince(start)));
    return period - elapsed;
}

std::string formattedCode(const KRTTOTPGenerator& generator, outside::Date date) {
    std::string code = generator.codeForDate(date).value_or("");
    if (code.size() < 5) return code;
    const auto at = static_cast<std::size_t>(generator.numberOfDigitsInCode() / 2);
    if (at > code.size()) return code;  // a code shorter than its generator says: leave it whole
    code.insert(at, kNoBreakSpace);
    return code;
}

VXVerificationCodeTimelineContext VXVerificationCodeTimelineContext::make(const KRTTOTPGenerator& generator, outside::Date date) {
    VXVerificationCodeTimelineContext context;
    context.secondsRemaining = ::secondsRemaining(generator, date);
    context.code = generator.codeForDate(date).value_or("");
    context.formattedCode = ::formattedCode(generator, date);
    const auto period = static_cast<double>(generator.codeGenerationPeriod());
    context.progress = 1.0 - static_cast<double>(context.secondsRemaining) / period;
    return context;
}
