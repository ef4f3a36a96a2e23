/*
 * Turns a format string and a span of arguments into text in one pass from left to right. Each
 * placeholder is parsed into a Field and checked against the arguments; its conversion then picks
 * a text maker (objectText, decimalText, integerText or realText), and pad() appends the result at
 * the asked width. Locale digits come from formatDecimalNumber(), while the plain paths use
 * std::to_chars, which ignores the process's C locale. A bad placeholder ends the whole call with
 * an error, and the text gathered so far is dropped.
 */
#include "Outside/Base/LocalizedFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Outside/Base/BundleError.h"
#include "Outside/Base/LocalizedNumber.h"

namespace outside {

namespace {

// What one placeholder asks for, apart from its argument's position. Width 0 means no padding. An
// empty precision is kept distinct from 0, since "%f" gives six decimals and "%.0f" gives none.
struct Field {
    bool leftAlign = false;
    bool zeroPad = false;
    char sign = 0;  // '+', ' ' or none
    std::size_t width = 0;
    std::optional<int> precision;
    char conversion = 0;
};

Error invalid(std::string_view format, const std::string& why) {
    return makeBundleError(BundleErrorCode::invalidFormat,
                           "The format \"" + std::string(format) + "\" cannot be filled: " + why);
}

// Reads a decimal number of at most a few digits (widths, precisions, positions).
std::optional<std::size_t> readNumber(std::string_view s, std::size_t& i) {
    // i moves past the digits as they are read, so a caller that only wants to look ahead passes a
    // copy. Nothing comes back when there is no digit or when a fifth one follows: "9999" gives
    // 9999, "10000" gives none.
    std::size_t start = i;
    std::size_t value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i - start >= 4) return std::nullopt;  // nothing sensible needs more than 9999
        value = value * 10 + static_cast<std::size_t>(s[i] - '0');
        ++i;
    }
    if (i == start) return std::nullopt;
    return value;
}

void pad(std::string& out, std::string body, const Field& field, bool numeric) {
    // The width is a minimum: a body that is as long or longer is appended whole.
    if (body.size() >= field.width) {
        out += body;
        return;
    }
    const std::size_t fill = field.width - body.size();
    // Tested first, so left alignment wins over zero padding: with both flags the fill is spaces
    // on the right.
    if (field.leftAlign) {
        out += body;
        out.append(fill, ' ');
    } else if (field.zeroPad && numeric) {
        // Zeros go between the sign and the digits.
        std::size_t signLength = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        // For "-42" in a width of 6 the fill is 3: the sign goes out first, then "000", then "42",
        // which gives "-00042".
        out.append(body, 0, signLength);
        out.append(fill, '0');
        out.append(body, signLength);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// Writes sign and magnitude in the given base, so -255 in base 16 becomes "-ff" and not a two's
// complement pattern. Callers test isInteger() first, because the asInt64() result is dereferenced
// directly when asUInt64() is empty.
std::string integerText(const Value& v, int base, bool upper, char sign) {
    // A 64-bit value has at most 64 digits, in base 2, so to_chars cannot run out of room here.
    char buffer[72];
    std::to_chars_result r;
    bool negative = false;
    if (auto u = v.asUInt64()) {
        r = std::to_chars(buffer, buffer + sizeof buffer, *u, base);
    } else {
        const std::int64_t i = *v.asInt64();
        negative = i < 0;
        // Magnitude as unsigned, so the most negative value does not overflow.
        const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
        r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    }
    std::string digits(buffer, r.ptr);
    if (upper)
        for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (negative) return "-" + digits;
    return sign ? sign + digits : digits;
}

std::string realText(double d, const Field& field) {
    // NaN and the infinities are settled before to_chars, so precision does not apply to them. An
    // infinity still takes the asked sign; NaN does not.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : (field.sign ? std::string(1, field.sign) + "inf" : "inf");
    std::chars_format style = std::chars_format::fixed;
    switch (field.conversion) {
    case 'e': case 'E': style = std::chars_format::scientific; break;
    case 'g': case 'G': style = std::chars_format::general; break;
    default: break;
    }
    // 'f' of a huge value may need ~310 digits plus precision.
    char buffer[512];
    // Six is C's default precision. The cap of 100 keeps the longest fixed text inside the buffer:
    // a minus, 309 digits, the point and 100 decimals make 411 characters.
    const int precision = std::min(field.precision.value_or(6), 100);
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d, style, precision);
    std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
    if (field.conversion == 'E' || field.conversion == 'G' || field.conversion == 'F')
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (field.sign && d >= 0) text.insert(text.begin(), field.sign);
    return text;
}

// A decimal integer: the locale's digits and grouping when there is a locale, else plain digits.
std::string decimalText(const Value& v, char sign, std::string_view locale) {
    if (locale.empty()) return integerText(v, 10, false, sign);
    // The asked sign is put in front here because formatDecimalNumber() has no option for it. A
    // negative value skips this and brings its own minus.
    if (auto u = v.asUInt64()) return (sign ? std::string(1, sign) : std::string()) + formatDecimalNumber(*u, locale);
    const std::int64_t i = *v.asInt64();
    return (sign && i >= 0 ? std::string(1, sign) : std::string()) + formatDecimalNumber(i, locale);
}

std::string objectText(const Value& v, std::string_view locale) {
    // The order of these tests matters: asDouble() answers for integers too, so they have to be
    // caught before it or they would lose the locale's digits and grouping.
    if (auto s = v.asString()) return *s;
    if (v.isInteger()) return decimalText(v, 0, locale);
    if (auto d = v.asDouble()) {
        // Shortest form that reads back as the same number.
        char buffer[64];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, r.ptr);
    }
    if (auto b = v.asBool()) return *b ? "YES" : "NO";
    if (v.isNull()) return "(null)";
    return v.debugDescription();
}

}  // namespace

Result<std::string> formatLocalized(std::string_view format, std::span<const Value> arguments) {
    return formatLocalized(format, arguments, std::string_view());
}

Result<std::string> formatLocalized(std::string_view format, std::span<const Value> arguments, std::string_view locale) {
    std::string out;
    out.reserve(format.size());
    // Counts only the placeholders without a position: in "%2$@ %@" the second one still takes
    // argument 1.
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }

        // Optional position "n$".
        std::size_t index = nextArgument;
        bool positional = false;
        {
            // Looks ahead with a copy of i, because digits here may be a width instead. "%2$@" has
            // its '$', so index becomes 1 and i moves past it; "%10d" has none, so i stays and the
            // 10 is read again below as the width.
            std::size_t j = i;
            if (auto n = readNumber(format, j); n && j < format.size() && format[j] == '$') {
                // Position 0 would wrap around in the unsigned subtraction below.
                if (*n == 0) return invalid(format, "argument positions start at 1");
                index = *n - 1;
                positional = true;
                i = j + 1;
            }
        }

        Field field;
        // Flags may come in any order and may repeat; '+' beats a space whichever comes first. A
        // '0' is taken here as a flag, which is why a width has to start with 1 to 9: "%05d" is
        // zero padding with width 5.
        for (; i < format.size(); ++i) {
            const char f = format[i];
            if (f == '-') field.leftAlign = true;
            else if (f == '0') field.zeroPad = true;
            else if (f == '+') field.sign = '+';
            else if (f == ' ') { if (field.sign != '+') field.sign = ' '; }
            else break;
        }
        if (i < format.size() && format[i] >= '1' && format[i] <= '9') {
            auto width = readNumber(format, i);
            if (!width) return invalid(format, "a field width is too large");
            field.width = *width;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A '.' with no digit after it means precision 0, as in C.
            auto precision = (i < format.size() && format[i] >= '0' && format[i] <= '9') ? readNumber(format, i)
                                                                                          : std::optional<std::size_t>(0);
            if (!precision) return invalid(format, "a precision is too large");
            field.precision = static_cast<int>(*precision);
        }
        while (i < format.size() && std::string_view("hlqztjL").find(format[i]) != std::string_view::npos) ++i;
        if (i >= format.size()) return invalid(format, "it ends inside a placeholder");
        field.conversion = format[i++];

        if (std::string_view("@sdiuxXofFeEgG").find(field.conversion) == std::string_view::npos)
            return invalid(format, std::string("the conversion '") + field.conversion + "' is not supported");
        // Checked as each placeholder is reached, so a missing argument fails while surplus
        // arguments are ignored.
        if (index >= arguments.size())
            return invalid(format, "it asks for argument " + std::to_string(index + 1) + " of " +
                                       std::to_string(arguments.size()));
        if (!positional) ++nextArgument;
        const Value& argument = arguments[index];

        switch (field.conversion) {
        case '@':
        case 's': {
            std::string text = objectText(argument, locale);
            if (field.precision && text.size() > static_cast<std::size_t>(*field.precision))
                text.resize(static_cast<std::size_t>(*field.precision));
            pad(out, std::move(text), field, false);
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
            if (!argument.isInteger())
                return invalid(format, "argument " + std::to_string(index + 1) + " is not an integer");
            // Only base 10 takes the sign flags and the locale; octal and hexadecimal text carries
            // a minus at most.
            const int base = field.conversion == 'o' ? 8 : (field.conversion == 'x' || field.conversion == 'X') ? 16 : 10;
            // Zero padding keeps plain digits: a locale's digits and separators have no zeros to pad with.
            pad(out,
                base == 10 && !field.zeroPad ? decimalText(argument, field.sign, locale)
                                             : integerText(argument, base, field.conversion == 'X', base == 10 ? field.sign : 0),
                field, true);
            break;
        }
        default: {
            const auto number = argument.asDouble();  // integers convert
            if (!number) return invalid(format, "argument " + std::to_string(index + 1) + " is not a number");
            // The locale's writer serves finite fixed-point fields only; an infinity or NaN goes
            // to realText() for its fixed words.
            const bool localeFixed = !locale.empty() && (field.conversion == 'f' || field.conversion == 'F') && !field.zeroPad &&
                                     std::isfinite(*number);
            std::string text = localeFixed ? formatDecimalNumber(*number, std::min(field.precision.value_or(6), 100), locale)
                                           : realText(*number, field);
            if (localeFixed && field.sign && *number >= 0) text.insert(text.begin(), field.sign);
            // An infinity or NaN is not filled with zeros: "%08f" of infinity gives five spaces
            // and "inf".
            pad(out, std::move(text), field, std::isfinite(*number));
            break;
        }
        }
    }
    return out;
}

}  // namespace outside
