// What a verification code looks like at one moment: the whole seconds until it changes, the
// code, the code split in two by a no-break space for reading, and the share of the period
// that has passed (0...1). Made from a generator and a moment: everything is read for that
// moment, so an entry computed a little late still shows its own countdown.
//
// Also the two readings of a generator the views share: secondsRemaining(at:) and
// formattedCode(at:). A plain value; make it on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/Dispatch/Date.h"

class KRTTOTPGenerator;

struct VXVerificationCodeTimelineContext {
    std::int64_t secondsRemaining = 0;
    std::string code;
    std::string formattedCode;
    double progress = 0;

    // The context of the entry at `date`.
    static VXVerificationCodeTimelineContext make(const KRTTOTPGenerator& generator, outside::Date date);

    friend bool operator==(const VXVerificationCodeTimelineContext&, const VXVerificationCodeTimelineContext&) = default;
};

// The period minus the whole seconds from the start of the interval holding `date` to `date`:
// always in 1...period.
std::int64_t secondsRemaining(const KRTTOTPGenerator& generator, outside::Date date);
// The code of `date` (empty when there is none), with a no-break space after the first
// digits/2 characters once it has five characters or more.
std::string formattedCode(const KRTTOTPGenerator& generator, outside::Date date);
