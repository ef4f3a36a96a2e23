#include "Lockwell/Diagnostics/VXStrongPasswordRules.h"

VXStrongPasswordRules::VXStrongPasswordRules(std::optional<std::string> passwordFieldPasswordRules,
                                             std::optional<std::string> confirmPasswordFieldPasswordRules,
                                             std::optional<std::string> passwordRulesFromQuirks,
                                             std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules)
    : passwordFieldPasswordRules_(std::move(passwordFieldPasswordRules)),
      confirmPasswordFieldPasswordRules_(std::move(confirmPasswordFieldPasswordRules)),
      passwordRulesFromQuirks_(std::move(passwordRulesFromQuirks)),
      lumoraFormatPasswordRules_(std::move(lumoraFormatPasswordRules)) {}
