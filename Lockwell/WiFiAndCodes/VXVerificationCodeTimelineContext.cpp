#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"

#include <algorithm>
#include <cmath>

#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {
constexpr const char* kNoBreakSpace = "\u00A0";
}

std::int64_t secondsRemaining(const KRTTOTPGenerator& generator, outside::Date date) {
    // Counted from the start of the date's own interval, so the answer belongs to the entry
    // being shown and always lies in 1...period, whatever the clock read meanwhile.
    const std::int64_t period = generator.codeGenerationPeriod();
    const outside::Date start = generator.startDateOfIntervalContainingDate(date);
    const auto elapsed = static_cast<std::int64_t>(std::floor(date.secondsSince(start)));
    return std::clamp<std::int64_t>(period - elapsed, 1, period);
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
    context.progress = std::clamp(1.0 - static_cast<double>(context.secondsRemaining) / period, 0.0, 1.0);
    return context;
}
