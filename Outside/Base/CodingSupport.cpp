/*
 * Builds coding errors with a uniform message, checks and produces UTF-8, and converts
 * floating-point numbers for the value codings. Error text is composed in one place, error(),
 * which unrepresentable() also goes through. The Base64 pair only adapts argument and result types
 * around the functions of DataEncoding. The functions share no state, so callers may use them in
 * any order.
 */
#include "Outside/Base/CodingSupport.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/Error.h"

namespace outside::coding {

Error error(CodingErrorCode code, std::string_view format, std::string_view what,
            std::optional<std::size_t> offset) {
    std::string text(format);
    text += ": ";
    text += what;
    if (offset) text += " at byte " + std::to_string(*offset);
    // The offset goes into the text for people and, below, into the details as a number, so that
    // callers need not parse the message.
    Error e = Error::withDescription(std::string(kCodingErrorDomain), static_cast<std::int64_t>(code), text);
    if (offset) e.set("byteOffset", static_cast<std::uint64_t>(*offset));
    return e;
}

Error unrepresentable(std::string_view format, Value::Type type) {
    return error(CodingErrorCode::Unsupported, format, std::string("cannot carry a value of type ") + typeName(type));
}

// Skips ASCII quickly, then decodes one multi-byte sequence at a time and checks the resulting
// code point. A failure is reported at the sequence's lead byte, even when a continuation byte is
// the faulty one. Empty text is valid.
bool isValidUTF8(std::string_view text, std::size_t* badOffset) {
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    auto fail = [&](std::size_t at) {
        if (badOffset) *badOffset = at;
        return false;
    };
    while (i < n) {
        // Runs of ASCII, most text, eight bytes at a time.
        while (n - i >= 8) {
            // memcpy allows any alignment, and the mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // Fewer than eight ASCII bytes left before a lead byte or the end (short keys and
        // names are nearly all ASCII): a byte at a time, without going round the outer loop.
        while (i < n && bytes[i] < 0x80) ++i;
        if (i == n) break;
        unsigned char c = bytes[i];
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 could only start overlong two-byte forms, so they are refused here and the
        // check after the loop needs no case for length 2.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return fail(i);
        }
        // Must come before the continuation bytes are read, or a sequence cut off by the end of
        // the text would be read past it.
        if (n - i < len) return fail(i);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = bytes[i + k];
            if ((cc & 0xC0) != 0x80) return fail(i);
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which
            // is U+20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return fail(i);
        i += len;
    }
    return true;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The codings share the one strict Base64 of DataEncoding.
std::string base64Encode(const std::uint8_t* bytes, std::size_t size) {
    return outside::base64Encode(std::span<const std::uint8_t>(bytes, size));
}

std::optional<Data> base64Decode(std::string_view text, bool skipWhitespace) {
    // Padding stays at the option's default, Required. The reason for a failure is dropped here,
    // so a caller that wants to report one supplies its own message.
    Base64DecodeOptions options;
    options.ignoreWhitespace = skipWhitespace;
    auto decoded = outside::base64Decode(text, options);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::string formatDouble(double value) {
    char buf[64];
    // Without a precision argument to_chars gives the shortest text that reads back exactly, at
    // most 24 characters for a double. Infinities and NaN come out as words, not numbers.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

double halfToDouble(std::uint16_t h) {
    int exp = (h >> 10) & 0x1F;
    int mant = h & 0x3FF;
    double v;
    // Exponent 0 holds zero and the subnormals, which lack the implicit leading 1024: 0x0001 is
    // 2^-24. Otherwise 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    if (exp == 0)
        v = std::ldexp(mant, -24);
    else if (exp != 31)
        v = std::ldexp(mant + 1024, exp - 25);
    else
        v = mant == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return (h & 0x8000) ? -v : v;
}

}  // namespace outside::coding
