#include "Lockwell/Model/LocalizedStandardCompare.h"

namespace outside::lockwell {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Lower-case ASCII letters, every other byte as it is: the C locale's tolower, inline.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        char ca = lower(a[i]), cb = lower(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// The text as tokens: every byte that is not a digit, lowered, stands for itself; a run of
// digits becomes '0' (a digit against any other byte orders as every digit does, since no
// lowered byte is a digit), the number of its digits after leading zeros as four big-endian
// bytes, then those digits. Tokens that differ differ in a byte before either ends, and
// equal runs have equal length, so the bytes compare as the texts do token by token.
std::string localizedStandardSortKey(std::string_view text) {
    std::string key;
    key.reserve(text.size() + 4);
    for (std::size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            key.push_back(lower(text[i++]));
            continue;
        }
        while (i < text.size() && text[i] == '0') ++i;
        std::size_t end = i;
        while (end < text.size() && isDigit(text[end])) ++end;
        const auto digits = static_cast<std::uint32_t>(end - i);
        key.push_back('0');
        for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>((digits >> shift) & 0xFF));
        key.append(text.substr(i, end - i));
        i = end;
    }
    return key;
}

std::uint64_t sortKeyPrefix(std::string_view key) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return word;
}

}  // namespace outside::lockwell
