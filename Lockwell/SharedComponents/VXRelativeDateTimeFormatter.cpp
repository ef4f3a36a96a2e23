/*
 * Turns the signed distance between two dates into words by choosing one unit and handing ICU a
 * count of it. The constructor opens the ICU formatter, the destructor closes it, and a failed
 * opening leaves a null handle that localizedString checks before doing anything else.
 */
#include "Lockwell/SharedComponents/VXRelativeDateTimeFormatter.h"

#include <unicode/ureldatefmt.h>
#include <unicode/ustring.h>

#include <cmath>
#include <vector>

struct VXRelativeDateTimeFormatter::Impl {
    URelativeDateTimeFormatter* formatter = nullptr;
};

VXRelativeDateTimeFormatter::VXRelativeDateTimeFormatter() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->formatter = ureldatefmt_open(nullptr, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status);
    if (U_FAILURE(status)) impl_->formatter = nullptr;
}

VXRelativeDateTimeFormatter::~VXRelativeDateTimeFormatter() {
    if (impl_->formatter) ureldatefmt_close(impl_->formatter);
}

const VXRelativeDateTimeFormatter& historyRelativeDateFormatter() {
    static const VXRelativeDateTimeFormatter formatter;
    return formatter;
}

std::string VXRelativeDateTimeFormatter::localizedString(outside::Date date, outside::Date relativeTo) const {
    if (!impl_->formatter) return date.iso8601();
    const double seconds = date.secondsSince(relativeTo);
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double length;
        URelativeDateTimeUnit unit;
    };
    // Longest first, because the loop stops at the first unit that fits. Months count 30 days and
    // years 365, so 364 days gives 12 months.
    static const Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // Below 60 seconds no unit matches, and the seconds go to ICU untruncated.
    double value = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& u : units)
        if (magnitude >= u.length) {
            // Dropping the fraction keeps the sign: -200000 seconds is about -2.3 days, passed as
            // -2.
            value = std::trunc(seconds / u.length);
            unit = u.unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> buffer(128);
    int32_t length = 0;
    {
        std::lock_guard lock(mutex_);
        length = ureldatefmt_formatNumeric(impl_->formatter, value, unit, buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    // Text over 128 UTF-16 units also ends here, as ICU reports an overflow.
    if (U_FAILURE(status)) return date.iso8601();
    // One UTF-16 unit needs at most 3 bytes in UTF-8; the extra byte leaves room for the
    // terminator.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status)) return date.iso8601();
    out.resize(static_cast<std::size_t>(written));
    return out;
}
