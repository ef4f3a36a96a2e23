// A person's messaging handle as group sharing knows it: a lower-case e-mail address or a
// "+" phone number (see Outside/Contacts/HandleNormalization.h). Compared, ordered and
// hashed by its text.
#pragma once

#include <compare>
#include <functional>
#include <string>

struct VXUserHandle {
    std::string rawValue;
    friend auto operator<=>(const VXUserHandle&, const VXUserHandle&) = default;
    friend bool operator==(const VXUserHandle&, const VXUserHandle&) = default;
};

template <>
struct std::hash<VXUserHandle> {
    std::size_t operator()(const VXUserHandle& h) const noexcept { return std::hash<std::string>()(h.rawValue); }
};
