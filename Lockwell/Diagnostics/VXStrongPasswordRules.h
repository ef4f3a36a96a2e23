// The password requirements known for one form, as their four sources give them, for hosts
// that make a strong password meeting them: the form's password field, its confirm-password
// field, the quirks database, and the browser's own structured form of the rules. Nothing is
// parsed, checked or combined here; a missing rule stays missing (an empty one stays empty).
// Immutable once made; there is no way to make one without the four rules.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class VXStrongPasswordRules {
public:
    VXStrongPasswordRules(std::optional<std::string> passwordFieldPasswordRules, std::optional<std::string> confirmPasswordFieldPasswordRules,
                          std::optional<std::string> passwordRulesFromQuirks,
                          std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules);
    VXStrongPasswordRules() = delete;

    const std::optional<std::string>& passwordFieldPasswordRules() const { return passwordFieldPasswordRules_; }
    const std::optional<std::string>& confirmPasswordFieldPasswordRules() const { return confirmPasswordFieldPasswordRules_; }
    const std::optional<std::string>& passwordRulesFromQuirks() const { return passwordRulesFromQuirks_; }
    const std::optional<outside::Value::Dictionary>& lumoraFormatPasswordRules() const { return lumoraFormatPasswordRules_; }

private:
    const std::optional<std::string> passwordFieldPasswordRules_;
    const std::optional<std::string> confirmPasswordFieldPasswordRules_;
    const std::optional<std::string> passwordRulesFromQuirks_;
    const std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules_;
};
