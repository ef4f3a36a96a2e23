// A person's messaging handle as group sharing knows it: a lower-case e-mail address or a
// "+" phone number (see Outside/Contacts/HandleNormalization.h). Compared, ordered and
// hashed by its text.
#pragma once

#include <compare>
#include <functional>
#include <string>

struct VXUserHandle {
    std::string rawValue;

    // The handle as it stands.
    const std::string& description() const { return rawValue; }
    // The handle in double quotation marks, with quotation marks, backslashes and control
    // characters escaped.
    std::string debugDescription() const {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out = "\"";
        for (const char c : rawValue) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') out += {'\\', c};
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (byte < 0x20) out += std::string("\\u{") + hex[byte >> 4] + hex[byte & 15] + "}";
            else out += c;
        }
        return out + "\"";
    }
    friend auto operator<=>(const VXUserHandle&, const VXUserHandle&) = default;
    friend bool operator==(const VXUserHandle&, const VXUserHandle&) = default;
};

template <>
struct std::hash<VXUserHandle> {
    std::size_t operator()(const VXUserHandle& h) const noexcept { return std::hash<std::string>()(h.rawValue); }
};
