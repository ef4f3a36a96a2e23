// The password requirements known for one form, as their four sources give them, for hosts
// that make a strong password meeting them: the form's password field, its confirm-password
// field, the quirks database, and the browser's own structured form of the rules. Nothing is
// parsed, checked or combined here; a missing rule stays missing (an empty one stays empty).
// Immutable once made; there is no way to make one without the four rules.
//
// Hosts reach the class by name: the library registers VXStrongPasswordRulesClass under
// "VXStrongPasswordRules" (outside::runtime::lookUpClass), whose initialiser hands out a
// reference-counted instance. Its initialiser without rules is a programming error: it stops
// the process with "Not implemented".
#pragma once

#include <memory>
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

// The class as hosts find it by name.
struct VXStrongPasswordRulesClass {
    static constexpr const char* kClassName = "VXStrongPasswordRules";

    std::shared_ptr<const VXStrongPasswordRules> (*initWithPasswordFieldPasswordRules)(
        std::optional<std::string> passwordFieldPasswordRules, std::optional<std::string> confirmPasswordFieldPasswordRules,
        std::optional<std::string> passwordRulesFromQuirks, std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules);
    // The root initialiser, without rules: never returns.
    void (*init)();
};
