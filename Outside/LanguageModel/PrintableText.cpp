/*
 * Rewrites arbitrary bytes so that control characters, direction marks and malformed UTF-8 show up
 * as visible escapes. ASCII is handled byte by byte; a byte from 0x80 up starts a decode, whose
 * result is copied, escaped as a code point, or escaped as a raw byte when decoding fails.
 */
#include "Outside/LanguageModel/PrintableText.h"

#include <cstdint>
#include <cstdio>

#include "Outside/Base/CodingSupport.h"

namespace outside::lm {

namespace {

// The length of the UTF-8 sequence starting at `i` and its code point; 0 when it is not one.
std::size_t decodeUTF8(std::string_view text, std::size_t i, char32_t& point) {
    // Expects a lead of 0x80 or more. A stray continuation byte also gets length 2 here and is
    // turned down by the validity check.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length > text.size() || !coding::isValidUTF8(text.substr(i, length))) return 0;
    // The mask keeps the lead's payload bits: for E2 80 AE it is 0x0F, giving 0x2, then 0x80, then
    // 0x202E.
    point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return length;
}

// Covers C1 controls, line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates.
bool isInvisibleControl(char32_t point) {
    return (point >= 0x80 && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) ||
           point == 0x2028 || point == 0x2029 || point == 0x200E || point == 0x200F || point == 0x061C;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                // Doubled so that a literal backslash in the input cannot be mistaken for the
                // start of an escape.
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        std::snprintf(escape, sizeof escape, "\\x%02X", c);
                        out += escape;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        char32_t point = 0;
        const std::size_t length = decodeUTF8(text, i, point);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            // Moves on one byte, not the guessed length, so the next byte is examined afresh: C3
            // 28 gives an escaped C3, then a plain parenthesis.
            ++i;
        } else if (isInvisibleControl(point)) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(point));
            out += escape;
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace outside::lm
