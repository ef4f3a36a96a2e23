// What a verification code looks like at one moment: the whole seconds until it changes, the
// code, the code split in two by a no-break space for reading, and the share of the period
// that has passed. Made from a generator and an entry's moment: the code is the entry's, the
// countdown runs from the start of the entry's interval to the current moment (the dispatch
// clock), so an entry read after its interval ended counts outside 1...period.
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

// The period minus the whole seconds (rounded down) from the start of the interval holding
// `date` to now; not limited to 1...period.
std::int64_t secondsRemaining(const KRTTOTPGenerator& generator, outside::Date date);
// The code of `date` (empty when there is none), with a no-break space after the first
// digits/2 characters once it has five characters or more.
std::string formattedCode(const KRTTOTPGenerator& generator, outside::Date date);
