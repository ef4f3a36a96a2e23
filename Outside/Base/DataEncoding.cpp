/*
 * Converts bytes to and from Base64, Base64URL and hexadecimal text. Both Base64 variants run
 * through the same encode() and decode(), which take the alphabet, or its reverse table, as a
 * parameter. Decoding validates the whole text before it allocates the result, then converts
 * without further character checks. The reverse tables are built on first use and only read
 * afterwards.
 */
#include "Outside/Base/DataEncoding.h"

#include <array>

#include "Outside/Base/Coding.h"

namespace outside {

namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The position counts characters of the text as given, including skipped white space. It appears
// in the message only, not as a separate detail.
Error malformed(std::string_view what, std::size_t position) {
    return Error::withDescription(std::string(kCodingErrorDomain), std::int64_t(CodingErrorCode::Malformed),
                                  std::string(what) + " at offset " + std::to_string(position));
}

// Maps each character to its 6-bit value, or -1 when it is not in the alphabet. With 256 entries,
// every unsigned char is a valid index.
std::array<std::int8_t, 256> reverseTable(std::string_view alphabet) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
    return table;
}

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool padded) {
    const std::size_t whole = bytes.size() / 3, left = bytes.size() % 3;
    // The string starts out filled with '=', so padding never has to be written. One leftover byte
    // takes 4 characters padded or 2 unpadded; two take 4 or 3.
    std::string out(whole * 4 + (left == 0 ? 0 : padded ? 4 : left + 1), '=');
    char* to = out.data();
    const std::uint8_t* from = bytes.data();
    for (std::size_t i = 0; i < whole; ++i, from += 3) {
        const std::uint32_t v = from[0] << 16 | from[1] << 8 | from[2];
        *to++ = alphabet[v >> 18];
        *to++ = alphabet[(v >> 12) & 63];
        *to++ = alphabet[(v >> 6) & 63];
        *to++ = alphabet[v & 63];
    }
    if (left > 0) {
        // Missing bytes count as zero, which leaves the unused low bits zero as decode() demands.
        // The single byte 0x4D gives symbols 19 and 16, hence "TQ==".
        const std::uint32_t v = from[0] << 16 | (left == 2 ? from[1] << 8 : 0);
        *to++ = alphabet[v >> 18];
        *to++ = alphabet[(v >> 12) & 63];
        if (left == 2) *to++ = alphabet[(v >> 6) & 63];
        // The padding is already in place.
    }
    return out;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Result<Data> decode(std::string_view text, const std::array<std::int8_t, 256>& table, bool ignoreWhitespace,
                    Base64Padding padding) {
    // First pass: check every character and count the symbols, keeping the offsets in the text
    // the messages name (the first padding character, the last data symbol).
    std::size_t dataCount = 0, paddingCount = 0, firstPadding = 0, lastData = 0;
    // Records whether white space was really met, not just allowed, so that unwrapped text still
    // takes the fast path below.
    bool skipped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (ignoreWhitespace && isWhitespace(c)) {
            skipped = true;
            continue;
        }
        if (c == '=') {
            if (paddingCount++ == 0) firstPadding = i;
        } else if (table[static_cast<unsigned char>(c)] < 0) {
            return malformed("character outside the Base64 alphabet", i);
        } else if (paddingCount > 0) {
            return malformed("data after Base64 padding", i);
        } else {
            ++dataCount;
            lastData = i;
        }
    }
    const std::size_t symbolCount = dataCount + paddingCount;
    // These checks depend on their order: each relies on the cases that the ones before it have
    // ruled out.
    if (paddingCount > 2) return malformed("too much Base64 padding", firstPadding);
    if (paddingCount > 0 && padding == Base64Padding::Absent) return malformed("unexpected Base64 padding", firstPadding);
    if (paddingCount == 0 && padding == Base64Padding::Required && dataCount % 4 != 0)
        return malformed("missing Base64 padding", text.size());
    // "TQ=" has two data symbols and one '=', three in all, so its padding is wrong even where
    // padding is optional.
    if (paddingCount > 0 && symbolCount % 4 != 0) return malformed("wrong Base64 padding", text.size());
    // A lone last symbol carries 6 bits, too few for a byte. Only unpadded text gets this far with
    // such a count, since the padding checks have already refused it otherwise.
    if (dataCount % 4 == 1) return malformed("truncated Base64 text", text.size());

    // Second pass: the data symbols, four to three bytes (whitespace skipped when there was any).
    Data out(dataCount * 3 / 4);
    // Only for symbols that passed the first pass; the -1 of any other character would turn into a
    // huge unsigned number.
    auto value = [&table](char c) { return std::uint32_t(table[static_cast<unsigned char>(c)]); };
    std::uint8_t* to = out.data();
    std::size_t i = 0, read = 0;
    // Without white space the first dataCount characters are exactly the data symbols, since
    // padding can only follow them, so text can be indexed directly.
    if (!skipped) {
        for (; read + 4 <= dataCount; read += 4, i += 4) {
            const std::uint32_t v = value(text[i]) << 18 | value(text[i + 1]) << 12 | value(text[i + 2]) << 6 | value(text[i + 3]);
            *to++ = std::uint8_t(v >> 16);
            *to++ = std::uint8_t(v >> 8);
            *to++ = std::uint8_t(v);
        }
    }
    std::uint32_t acc = 0;
    int bits = 0;
    // Takes the last 2 or 3 symbols, or all of them when white space was met. Counting data
    // symbols rather than characters ends the loop before any padding.
    for (; read < dataCount; ++i) {
        if (skipped && isWhitespace(text[i])) continue;
        acc = (acc << 6) | value(text[i]);
        ++read;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *to++ = std::uint8_t(acc >> bits);
            // Keeps only the bits not yet written out, so whatever is left at the end is the
            // unused tail. "TR==" gives 19 and 17, so acc is 1233; the byte is 77 and the
            // remaining 1 gets the text refused.
            acc &= (1u << bits) - 1;
        }
    }
    // A canonical encoder leaves the unused low bits of the last symbol at zero; text with
    // other bits set decodes to the same bytes and would give one value two spellings.
    if (acc != 0) return malformed("non-zero trailing bits in Base64 text", lastData);
    return out;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandardAlphabet, true); }

Result<Data> base64Decode(std::string_view text, const Base64DecodeOptions& options) {
    // Initialised once, even when several threads make the first call together.
    static const auto table = reverseTable(kStandardAlphabet);
    return decode(text, table, options.ignoreWhitespace, options.padding);
}

std::string base64URLEncode(std::span<const std::uint8_t> bytes, bool padded) {
    return encode(bytes, kURLAlphabet, padded);
}

Result<Data> base64URLDecode(std::string_view text, Base64Padding padding) {
    static const auto table = reverseTable(kURLAlphabet);
    return decode(text, table, false, padding);
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Result<Data> hexDecode(std::string_view text) {
    // Checked first so that text[i + 1] exists for every pair in the loop.
    if (text.size() % 2 != 0) return malformed("odd number of hex digits", text.size());
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Data out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Both digits are looked up before either is tested, but the high one is tested first, so
        // the error names the earliest bad character.
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0) return malformed("non-hex character", i);
        if (lo < 0) return malformed("non-hex character", i + 1);
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return out;
}

}  // namespace outside
