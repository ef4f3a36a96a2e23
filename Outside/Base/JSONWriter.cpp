// The JSON text writer. Numbers and escapes follow nlohmann's serializer, which json::encode()
// used to run over a document built first: doubles go through the very digit generation it
// uses (its Grisu2 and layout), so the text stays the same byte for byte.
#include "Outside/Base/JSONWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Outside/Base/CodingSupport.h"

namespace outside::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that are written escaped: '"', '\\' and the control characters.
constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The length of the start of `bytes` that is written as it stands: no byte of it is escaped
// or of a multi-byte UTF-8 sequence. Eight bytes are looked at a time; a word is passed over
// when none of its bytes is below 0x20, '"', '\\' or 0x80 and above (a borrow or a match is
// seen only where such a byte is).
std::size_t plainPrefix(const unsigned char* bytes, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
        const std::uint64_t marked = w | ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
        if (marked & highs) break;
    }
    while (i < n && bytes[i] < 0x80 && !needsEscape(bytes[i])) ++i;
    return i;
}

bool isPlain(std::string_view text) { return plainPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size(); }

// Appends `before`, `text` (written as it stands) quoted and `after`, each of `before` and
// `after` none (0) or one character. A short text goes in one append.
void appendPlainQuoted(std::string& out, char before, std::string_view text, char after) {
    constexpr std::size_t kShort = 60;
    const std::size_t n = text.size();
    if (n > kShort) {
        if (before) out += before;
        out += '"';
        out.append(text);
        out += '"';
        if (after) out += after;
        return;
    }
    char buffer[kShort + 4];
    std::size_t at = 0;
    if (before) buffer[at++] = before;
    buffer[at++] = '"';
    if (n > 0) std::memcpy(buffer + at, text.data(), n);
    at += n;
    buffer[at++] = '"';
    if (after) buffer[at++] = after;
    out.append(buffer, at);
}

}  // namespace

bool appendQuoted(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::size_t plain = plainPrefix(bytes, n);
    if (plain == n) {
        appendPlainQuoted(out, 0, text, 0);
        return true;
    }
    out.reserve(out.size() + n + 2);
    bool ascii = true;
    for (std::size_t i = plain; i < n; ++i) {
        if (bytes[i] >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii && !coding::isValidUTF8(text)) return false;
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = plain; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (!needsEscape(c)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, sizeof escaped);
            }
        }
    }
    out.append(text.data() + run, n - run);
    out += '"';
    return true;
}

void Writer::newLine(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) return;
    auto& container = open_.back();
    if (!container.empty) out_ += ',';
    container.empty = false;
    if (indent_ >= 0) newLine(open_.size());
}

void Writer::open(char bracket) {
    beforeValue();
    out_ += bracket;
    open_.push_back({bracket == '{', true});
}

void Writer::close(char bracket) {
    const bool wasEmpty = open_.back().empty;
    open_.pop_back();
    if (!wasEmpty && indent_ >= 0) newLine(open_.size());
    out_ += bracket;
}

bool Writer::key(std::string_view name) {
    auto& container = open_.back();
    // Compact, and a name written as it stands: the separator, the name and the colon at once.
    if (indent_ < 0 && isPlain(name)) {
        appendPlainQuoted(out_, container.empty ? 0 : ',', name, ':');
        container.empty = false;
        afterKey_ = true;
        return true;
    }
    const auto mark = out_.size();
    if (!container.empty) out_ += ',';
    if (indent_ >= 0) newLine(open_.size());
    if (!appendQuoted(out_, name)) {
        out_.resize(mark);
        return false;
    }
    container.empty = false;
    if (indent_ >= 0) {
        out_ += ": ";
    } else {
        out_ += ':';
    }
    afterKey_ = true;
    return true;
}

bool Writer::string(std::string_view text) {
    // Compact, and a text written as it stands: the separator (see beforeValue) and the text
    // at once.
    if (indent_ < 0 && isPlain(text)) {
        char separator = 0;
        if (afterKey_) {
            afterKey_ = false;
        } else if (!open_.empty()) {
            if (!open_.back().empty) separator = ',';
            open_.back().empty = false;
        }
        appendPlainQuoted(out_, separator, text, 0);
        return true;
    }
    const auto mark = out_.size();
    const bool wasAfterKey = afterKey_;
    const bool wasEmpty = !open_.empty() && open_.back().empty;
    beforeValue();
    if (appendQuoted(out_, text)) return true;
    out_.resize(mark);
    afterKey_ = wasAfterKey;
    if (!open_.empty()) open_.back().empty = wasEmpty;
    return false;
}

void Writer::integer(std::int64_t n) {
    beforeValue();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
}

void Writer::unsignedInteger(std::uint64_t n) {
    beforeValue();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
}

void Writer::real(double d) {
    beforeValue();
    if (!std::isfinite(d)) {
        out_ += "null";
        return;
    }
    char digits[64];
    auto end = nlohmann::detail::to_chars(digits, digits + sizeof digits, d);
    out_.append(digits, end);
}

}  // namespace outside::json
