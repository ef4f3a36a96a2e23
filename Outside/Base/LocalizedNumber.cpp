/*
 * Writes numbers through ICU's C number formatter and falls back to plain ASCII digits when ICU or
 * the locale cannot be used. Each formatDecimalNumber() overload hands withFormat() a small
 * function; withFormat() finds or opens the locale's formatter, runs the function on it under a
 * lock and turns the UTF-16 result into UTF-8. An empty optional from there sends the overload to
 * its fallback, so callers always get a string and no error.
 */
#include "Outside/Base/LocalizedNumber.h"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/unum.h>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/_ICULibrary.h"

namespace outside {

namespace {

// The pointers take their types from ICU's own declarations, so their signatures follow the
// headers. A null open stands for "no ICU in this process".
struct NumberFormatICU {
    decltype(&unum_open) open = nullptr;
    decltype(&unum_close) close = nullptr;
    decltype(&unum_setAttribute) setAttribute = nullptr;
    decltype(&unum_formatInt64) formatInt64 = nullptr;
    decltype(&unum_formatDouble) formatDouble = nullptr;
    decltype(&unum_formatDecimal) formatDecimal = nullptr;
};

// Looks the functions up once, on first use, and keeps the answer, failure included. It is all or
// nothing: one missing entry gives an empty table, so withFormat() needs to test open alone.
const NumberFormatICU& numberFormatICU() {
    static const NumberFormatICU entries = [] {
        NumberFormatICU loaded;
        loaded.open = icu::i18n<decltype(&unum_open)>(OUTSIDE_ICU_STRING(unum_open));
        loaded.close = icu::i18n<decltype(&unum_close)>(OUTSIDE_ICU_STRING(unum_close));
        loaded.setAttribute = icu::i18n<decltype(&unum_setAttribute)>(OUTSIDE_ICU_STRING(unum_setAttribute));
        loaded.formatInt64 = icu::i18n<decltype(&unum_formatInt64)>(OUTSIDE_ICU_STRING(unum_formatInt64));
        loaded.formatDouble = icu::i18n<decltype(&unum_formatDouble)>(OUTSIDE_ICU_STRING(unum_formatDouble));
        loaded.formatDecimal = icu::i18n<decltype(&unum_formatDecimal)>(OUTSIDE_ICU_STRING(unum_formatDecimal));
        if (!loaded.open || !loaded.close || !loaded.setAttribute || !loaded.formatInt64 || !loaded.formatDouble || !loaded.formatDecimal)
            return NumberFormatICU{};
        return loaded;
    }();
    return entries;
}

// unique_ptr calls this only for a non-null format, and such a format can exist only when the
// entries were loaded, so close is set by then.
struct FormatCloser {
    void operator()(UNumberFormat* format) const { numberFormatICU().close(format); }
};
using FormatPtr = std::unique_ptr<UNumberFormat, FormatCloser>;

std::string utf8(const UChar* text, int32_t length) {
    std::string out;
    for (int32_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        // Joins a surrogate pair into one code point and steps over its second half: 0xD83D 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;  // a lone surrogate
        coding::appendUTF8(out, c);
    }
    return out;
}

// Runs `write` on the locale's decimal format under a lock (a format is not to be used from two
// threads at once); each locale's format is opened once per process and kept, a null entry
// remembering a locale ICU could not open. Nothing when there is no format to use.
template <typename Write>
std::optional<std::string> withFormat(std::string_view locale, Write write) {
    const auto& icu = numberFormatICU();
    if (locale.empty() || icu.open == nullptr) return std::nullopt;
    // These statics belong to one instantiation of the template. Each overload passes a lambda
    // type of its own, so each has its own lock and cache, and the three never share a formatter.
    static std::mutex mutex;
    static std::map<std::string, FormatPtr, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(locale);
    if (it == cache.end()) {
        std::string name(locale);
        // ICU's locale names use underscores, so "de-DE" is opened as "de_DE". The cache key keeps
        // the caller's spelling.
        for (char& c : name)
            if (c == '-') c = '_';
        UErrorCode status = U_ZERO_ERROR;
        FormatPtr format(icu.open(UNUM_DECIMAL, nullptr, 0, name.c_str(), nullptr, &status));
        if (U_FAILURE(status)) format.reset();
        it = cache.emplace(std::string(locale), std::move(format)).first;
    }
    if (!it->second) return std::nullopt;
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = write(icu, it->second.get(), buffer, static_cast<int32_t>(std::size(buffer)), &status);
    // A length equal to the buffer's size is refused too, as it leaves no room for a terminator.
    // Very long results, such as a huge double with grouping, therefore end in the caller's
    // fallback.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(std::size(buffer))) return std::nullopt;
    return utf8(buffer, length);
}

}  // namespace

std::string formatDecimalNumber(std::int64_t value, std::string_view locale) {
    auto text = withFormat(locale, [value](const NumberFormatICU& icu, UNumberFormat* format, UChar* out, int32_t size, UErrorCode* status) {
        icu.setAttribute(format, UNUM_MIN_FRACTION_DIGITS, 0);
        icu.setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        return icu.formatInt64(format, value, out, size, nullptr, status);
    });
    return text ? std::move(*text) : std::to_string(value);
}

std::string formatDecimalNumber(std::uint64_t value, std::string_view locale) {
    // Above the signed range the digits go to ICU as a decimal string.
    const std::string digits = std::to_string(value);
    auto text = withFormat(locale, [&digits](const NumberFormatICU& icu, UNumberFormat* format, UChar* out, int32_t size, UErrorCode* status) {
        icu.setAttribute(format, UNUM_MIN_FRACTION_DIGITS, 0);
        icu.setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        return icu.formatDecimal(format, digits.c_str(), static_cast<int32_t>(digits.size()), out, size, nullptr, status);
    });
    return text ? std::move(*text) : digits;
}

std::string formatDecimalNumber(double value, int fractionDigits, std::string_view locale) {
    auto text = withFormat(locale, [&](const NumberFormatICU& icu, UNumberFormat* format, UChar* out, int32_t size, UErrorCode* status) {
        // With minimum and maximum equal, trailing zeros are kept: 2.5 with two digits has the
        // decimals 50. The cached formatter remembers the count of the call before, so both limits
        // are set every time.
        icu.setAttribute(format, UNUM_MIN_FRACTION_DIGITS, fractionDigits);
        icu.setAttribute(format, UNUM_MAX_FRACTION_DIGITS, fractionDigits);
        return icu.formatDouble(format, value, out, size, nullptr, status);
    });
    if (text) return std::move(*text);
    // Plain digits with the same number of decimals. Up to 100 decimals fit for every finite
    // double; text that does not fit gives an empty string.
    char buffer[512];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

}  // namespace outside
