// The list service's clock: seconds since 1970-01-01 UTC, nothing added. Every stored expiry
// and every retry time is a value of this clock, so it must not move when the machine changes
// time zone or enters daylight saving time (a list would expire hours early or late, or its
// back-off window would stretch). Read through the dispatch clock, so tests drive it with a
// TestScheduler. Thread-safe.
#pragma once

#include <string>

namespace Platform {

double secondsSince1970InGMT();

// `seconds` from now as an English phrase ("in 2 hours", "5 minutes ago", "now"); "N/A" for a
// value that is not a finite number.
std::string relativeTimePhrase(double seconds);

}  // namespace Platform
