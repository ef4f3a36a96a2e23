// What a generated password must satisfy: a site's rule set (if it has one) and the length
// limits of the field it goes into (0 meaning no limit). An empty value asks for the default
// strong password. A plain value type.
#pragma once

#include <cstdint>
#include <optional>

#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"

namespace outside::marrowin {

struct PasswordRequirements {
    std::optional<PasswordRuleSet> passwordRuleSet;
    std::int64_t minLength = 0;
    std::int64_t maxLength = 0;  // 0: no limit

    bool isEmpty() const { return !passwordRuleSet && minLength == 0 && maxLength == 0; }

    friend bool operator==(const PasswordRequirements&, const PasswordRequirements&) = default;
};

}  // namespace outside::marrowin
