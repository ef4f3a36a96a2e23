/*
 * Reads the wall clock and words a signed number of seconds in a single unit, rounded down.
 */
#include "Listkeeper/DateTimeHelpers.h"

#include <cmath>

#include "Outside/Dispatch/Queue.h"

namespace Platform {

double secondsSince1970InGMT() { return outside::dispatch::wallNow().unixSeconds(); }

std::string relativeTimePhrase(double seconds) {
    if (!std::isfinite(seconds)) return "N/A";
    double magnitude = std::fabs(seconds);
    struct Unit {
        const char* name;
        double seconds;
    };
    // Largest first, so the first unit that fits is used: 7200 gives "in 2 hours", -90 gives "1
    // minute ago". A month counts as 30 days, a year as 365.
    static constexpr Unit kUnits[] = {{"year", 31536000}, {"month", 2592000}, {"week", 604800}, {"day", 86400},
                                      {"hour", 3600},     {"minute", 60},      {"second", 1}};
    for (const Unit& unit : kUnits) {
        if (magnitude < unit.seconds) continue;
        // Bounded before the conversion: far-off times read as a huge number of years.
        double count = std::min(std::floor(magnitude / unit.seconds), 1e15);
        std::string text = std::to_string(static_cast<long long>(count)) + " " + unit.name + (count == 1 ? "" : "s");
        return seconds > 0 ? "in " + text : text + " ago";
    }
    // Reached for less than one second either way.
    return "now";
}

}  // namespace Platform
