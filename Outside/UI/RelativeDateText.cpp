#include "Outside/UI/RelativeDateText.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <chrono>
#include <cmath>

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

std::string relativeDateString(outside::Date date, outside::Date now, const char* localeName) {
    const double seconds = date.secondsSince(now);
    struct Unit {
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK}, {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},          {1, UDAT_REL_UNIT_SECOND},
    };
    // The largest unit of which at least one whole lies between the two; under a second, seconds.
    const Unit* chosen = &units[std::size(units) - 1];
    for (const Unit& unit : units) {
        if (std::fabs(seconds) >= unit.length) {
            chosen = &unit;
            break;
        }
    }
    const double count = std::trunc(seconds / chosen->length);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // A count of zero is told as past ("0 seconds ago"), not as a negative zero.
    if (U_SUCCESS(status)) formatter.formatNumeric(count == 0 ? -0.0 : count, chosen->unit, text, status);
    std::string out;
    if (U_SUCCESS(status)) return text.toUTF8String(out);
    return date.iso8601();
}

Element RelativeDateText(outside::Date date) {
    return TimelineView(std::chrono::seconds(1), [date](long long) { return Text(relativeDateString(date, outside::dispatch::wallNow())); });
}

}  // namespace outside::ui
