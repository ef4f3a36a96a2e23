#include "Plinthor/Suggestions/XJStrongPasswordGenerator.h"

#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

XJStrongPasswordGenerator::XJStrongPasswordGenerator()
    : passwordGenerationManager_(KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false)->passwordGenerationManager()) {}

XJStrongPasswordGenerator::XJStrongPasswordGenerator(std::shared_ptr<const KRTPasswordGenerationManager> passwordGenerationManager)
    : passwordGenerationManager_(std::move(passwordGenerationManager)) {}

std::string XJStrongPasswordGenerator::generatedPasswordForAppWithAppID(const std::optional<std::string>&,
                                                                        const std::optional<std::vector<std::string>>& associatedDomains,
                                                                        const std::optional<std::string>& passwordRules,
                                                                        const std::optional<std::string>& confirmPasswordRules) const {
    return generatedPasswordForAppWithAssociatedDomains(associatedDomains, passwordRules, confirmPasswordRules);
}

std::string XJStrongPasswordGenerator::generatedPasswordForAppWithAssociatedDomains(const std::optional<std::vector<std::string>>& associatedDomains,
                                                                                    const std::optional<std::string>& passwordRules,
                                                                                    const std::optional<std::string>& confirmPasswordRules) const {
    const auto& manager = *passwordGenerationManager_;
    const bool hasRules = (passwordRules && !passwordRules->empty()) || (confirmPasswordRules && !confirmPasswordRules->empty());
    if (hasRules) {
        std::optional<outside::marrowin::PasswordRuleSet> ruleSet;
        for (const auto* text : {&passwordRules, &confirmPasswordRules}) {
            if (!*text || (*text)->empty()) continue;
            auto parsed = parsePasswordRules(**text);
            if (!parsed) continue;
            ruleSet = ruleSet ? mergePasswordRuleSet(*ruleSet, *parsed) : *parsed;
        }
        return manager.generatedPasswordMatchingRequirements(
            manager.requirementsForPasswordRuleSet(ruleSet, false, XJPasswordGenerationNoLengthLimit));
    }
    if (associatedDomains) {
        for (const auto& domain : *associatedDomains) {
            if (auto requirements = manager.defaultRequirementsForDomain(domain)) return manager.generatedPasswordMatchingRequirements(*requirements);
        }
    }
    return manager.generatedPasswordMatchingRequirements({});
}
