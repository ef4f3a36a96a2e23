// Numbers written the way a locale writes them: its digits, its grouping of thousands and its
// decimal separator, as ICU's locale data has them (ICU is loaded on first use, _ICULibrary.h).
// An empty locale, a locale ICU does not know, or a process where ICU cannot be loaded writes
// plain ASCII digits without grouping, as the C locale does. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace outside {

// `value` in decimal with no fraction digits, for `locale` (a tag such as "de-DE" or "fa-IR").
std::string formatDecimalNumber(std::int64_t value, std::string_view locale);
std::string formatDecimalNumber(std::uint64_t value, std::string_view locale);
// `value` with exactly `fractionDigits` digits after the locale's decimal separator.
std::string formatDecimalNumber(double value, int fractionDigits, std::string_view locale);

}  // namespace outside
