/*
 * Converts between bytes and Base32 text by moving bits through a small buffer, eight at a time on
 * one side and five on the other. Both public decoders run the same two-pass routine, which first
 * checks the characters, length and padding and then builds the bytes; a flag selects the tolerant
 * rules.
 */
#include "Outside/Marrowin/OneTimeCodes/Base32.h"

#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"

namespace outside::marrowin {

namespace {

// A character's index here is its value; valueOf() must stay the exact inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The value of an alphabet character, or -1.
int valueOf(char c, bool allowLowerCase) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (allowLowerCase && c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

Error invalid(std::string what) {
    return oneTimeCodeError(OneTimeCodeErrorCode::InvalidBase32, "Invalid Base32 text: " + what);
}

// Number of data characters (mod 8) that leave whole bytes: 0, 2, 4, 5 or 7.
bool isCompleteGroupLength(std::size_t remainder) {
    // Lengths 1, 3 and 6 would leave five or more spare bits, a whole character too many: 3
    // characters are 15 bits, one byte and 7 left over.
    return remainder == 0 || remainder == 2 || remainder == 4 || remainder == 5 || remainder == 7;
}

Result<Data> decode(std::string_view text, bool tolerant) {
    // First pass: collect the data characters and check the padding's place and amount.
    std::string symbols;
    symbols.reserve(text.size());
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (tolerant && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-')) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return invalid("data after padding at position " + std::to_string(i));
        if (valueOf(c, tolerant) < 0) return invalid("unexpected character at position " + std::to_string(i));
        symbols += c;
    }
    const std::size_t remainder = symbols.size() % 8;
    if (!isCompleteGroupLength(remainder)) return invalid("length does not make whole bytes");
    // Two data characters need exactly six "="; a full group of eight takes none.
    if (padding > 0 && (remainder == 0 || (symbols.size() + padding) % 8 != 0))
        return invalid("wrong amount of padding");

    Data out;
    out.reserve(symbols.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : symbols) {
        // "MY" is 12 and 24: 12 * 32 + 24 = 408 in ten bits. The top eight give 102, the letter
        // "f", and the two spare bits are zero.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(valueOf(c, tolerant));
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    if (!tolerant && buffer != 0) return invalid("unused trailing bits are not zero");
    return out;
}

}  // namespace

std::string base32Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 4) / 5 * 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += kAlphabet[(buffer >> bits) & 31];
        }
        // Keeps only the bits not yet written, at most four, so the buffer never overflows.
        buffer &= (1u << bits) - 1;
    }
    // Fills the last character with zero bits on the right, which is what the strict decoder
    // checks for.
    if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
    while (out.size() % 8 != 0) out += '=';
    return out;
}

Result<Data> base32Decode(std::string_view text) {
    return decode(text, false);
}

Result<Data> base32DecodeUserTyped(std::string_view text) {
    return decode(text, true);
}

}  // namespace outside::marrowin
