// A point in time: seconds since the reference date 2001-01-01 00:00:00 UTC, as a double.
// A plain value; thread-safe as any value is.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace outside {

struct Date {
    // Seconds between the Unix epoch and the reference date.
    static constexpr double kReferenceDateUnixSeconds = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date fromUnixSeconds(double s) { return Date{s - kReferenceDateUnixSeconds}; }
    double unixSeconds() const { return secondsSinceReferenceDate + kReferenceDateUnixSeconds; }
    // The wall clock. Code that must be testable reads time through the dispatch clock instead.
    static Date now();

    Date addingSeconds(double s) const { return Date{secondsSinceReferenceDate + s}; }
    double secondsSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    // ISO 8601 in UTC, e.g. "2026-12-17T07:44:16Z"; fractional seconds are written with
    // millisecond precision only when present.
    std::string iso8601() const;
    // Accepts "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss[.fff](Z|±hh:mm|±hhmm)". Nothing on bad input.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace outside
