// A person's structured name: given and family name, and the optional prefix, middle name,
// suffix, nickname and phonetic spelling. Equal when every part is equal. A plain value.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct JWXPersonNameComponents {
    std::string givenName;
    std::string familyName;
    std::optional<std::string> namePrefix;
    std::optional<std::string> middleName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;
    // The same parts as they are said; none when not known.
    std::shared_ptr<const JWXPersonNameComponents> phoneticRepresentation;

    // The default way a name is shown: given then family name, either left out when empty;
    // the nickname when both are.
    std::string formatted() const {
        std::string text = givenName;
        if (!familyName.empty()) text += (text.empty() ? "" : " ") + familyName;
        if (text.empty() && nickname) text = *nickname;
        return text;
    }

    friend bool operator==(const JWXPersonNameComponents& a, const JWXPersonNameComponents& b) {
        const bool samePhonetic = a.phoneticRepresentation && b.phoneticRepresentation
                                      ? *a.phoneticRepresentation == *b.phoneticRepresentation
                                      : !a.phoneticRepresentation && !b.phoneticRepresentation;
        return a.givenName == b.givenName && a.familyName == b.familyName && a.namePrefix == b.namePrefix && a.middleName == b.middleName
               && a.nameSuffix == b.nameSuffix && a.nickname == b.nickname && samePhonetic;
    }
};

template <>
struct std::hash<JWXPersonNameComponents> {
    std::size_t operator()(const JWXPersonNameComponents& n) const noexcept {
        std::size_t h = std::hash<std::string>()(n.givenName);
        h = h * 31 + std::hash<std::string>()(n.familyName);
        for (const auto* part : {&n.namePrefix, &n.middleName, &n.nameSuffix, &n.nickname}) h = h * 31 + (*part ? std::hash<std::string>()(**part) : 0);
        return h;
    }
};
