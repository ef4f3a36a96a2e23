/*
 * Keeps four optional rule values in an object whose fields are const, and publishes a table of
 * two function pointers under the class name. A caller that looks the name up can build an
 * instance through the first pointer; the second ends the process. The registrar is a
 * namespace-scope constant, so registration belongs to the static initialisation of this file.
 */
#include "Lockwell/Diagnostics/VXStrongPasswordRules.h"

#include <cstdio>
#include <cstdlib>

#include "Outside/Base/RuntimeClasses.h"

VXStrongPasswordRules::VXStrongPasswordRules(std::optional<std::string> passwordFieldPasswordRules,
                                             std::optional<std::string> confirmPasswordFieldPasswordRules,
                                             std::optional<std::string> passwordRulesFromQuirks,
                                             std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules)
    : passwordFieldPasswordRules_(std::move(passwordFieldPasswordRules)),
      confirmPasswordFieldPasswordRules_(std::move(confirmPasswordFieldPasswordRules)),
      passwordRulesFromQuirks_(std::move(passwordRulesFromQuirks)),
      lumoraFormatPasswordRules_(std::move(lumoraFormatPasswordRules)) {}

namespace {

// stderr is unbuffered, so the message is out before abort ends the process without running
// destructors.
[[noreturn]] void initWithoutRules() {
    std::fputs("Not implemented\n", stderr);
    std::abort();
}

// Objects at namespace scope in one file are initialised in order of declaration, so the table is
// complete before the registrar below is given its address.
const VXStrongPasswordRulesClass strongPasswordRulesClass{
    [](std::optional<std::string> passwordFieldPasswordRules, std::optional<std::string> confirmPasswordFieldPasswordRules,
       std::optional<std::string> passwordRulesFromQuirks, std::optional<outside::Value::Dictionary> lumoraFormatPasswordRules) {
        return std::make_shared<const VXStrongPasswordRules>(std::move(passwordFieldPasswordRules), std::move(confirmPasswordFieldPasswordRules),
                                                             std::move(passwordRulesFromQuirks), std::move(lumoraFormatPasswordRules));
    },
    initWithoutRules};
const outside::runtime::ClassRegistrar strongPasswordRulesClassRegistrar(VXStrongPasswordRulesClass::kClassName, &strongPasswordRulesClass);

}  // namespace
