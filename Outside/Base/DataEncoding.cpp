#include "Outside/Base/DataEncoding.h"

#include <array>

#include "Outside/Base/Coding.h"

namespace outside {

namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

Error malformed(std::string_view what, std::size_t position) {
    return Error::withDescription(std::string(kCodingErrorDomain), std::int64_t(CodingErrorCode::Malformed),
                                  std::string(what) + " at offset " + std::to_string(position));
}

std::array<std::int8_t, 256> reverseTable(std::string_view alphabet) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
    return table;
}

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool padded) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = bytes[i] << 16 | (left == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        if (left == 2) out += alphabet[(v >> 6) & 63];
        if (padded) out.append(3 - left, '=');
    }
    return out;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Result<Data> decode(std::string_view text, const std::array<std::int8_t, 256>& table, bool ignoreWhitespace,
                    Base64Padding padding) {
    // First pass: the significant characters and their offsets in the text (for messages).
    std::string symbols;
    std::vector<std::size_t> offsets;
    symbols.reserve(text.size());
    std::size_t paddingCount = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (ignoreWhitespace && isWhitespace(c)) continue;
        if (c == '=') {
            ++paddingCount;
        } else if (table[static_cast<unsigned char>(c)] < 0) {
            return malformed("character outside the Base64 alphabet", i);
        } else if (paddingCount > 0) {
            return malformed("data after Base64 padding", i);
        }
        symbols += c;
        offsets.push_back(i);
    }
    std::size_t dataCount = symbols.size() - paddingCount;
    if (paddingCount > 2) return malformed("too much Base64 padding", offsets[dataCount]);
    if (paddingCount > 0 && padding == Base64Padding::Absent) return malformed("unexpected Base64 padding", offsets[dataCount]);
    if (paddingCount == 0 && padding == Base64Padding::Required && dataCount % 4 != 0)
        return malformed("missing Base64 padding", text.size());
    if (paddingCount > 0 && symbols.size() % 4 != 0) return malformed("wrong Base64 padding", text.size());
    if (dataCount % 4 == 1) return malformed("truncated Base64 text", text.size());

    Data out;
    out.reserve(dataCount * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataCount; ++i) {
        acc = (acc << 6) | std::uint32_t(table[static_cast<unsigned char>(symbols[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // A canonical encoder leaves the unused low bits of the last symbol at zero; text with
    // other bits set decodes to the same bytes and would give one value two spellings.
    if (acc != 0) return malformed("non-zero trailing bits in Base64 text", offsets[dataCount - 1]);
    return out;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandardAlphabet, true); }

Result<Data> base64Decode(std::string_view text, const Base64DecodeOptions& options) {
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
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0) return malformed("non-hex character", i);
        if (lo < 0) return malformed("non-hex character", i + 1);
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return out;
}

}  // namespace outside
