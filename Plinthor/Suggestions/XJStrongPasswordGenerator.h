// Makes a strong password for an app from its password rules (the password field's and the
// confirmation field's) or, without rules, from the known rules of its associated domains,
// through the core library's password generation. Synchronous; thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KRTPasswordGenerationManager;

// The maximum length that means "no limit".
inline constexpr std::int64_t XJPasswordGenerationNoLengthLimit = 0;

class XJStrongPasswordGenerator {
public:
    // With the password rules of the AutoFill quirk tables.
    XJStrongPasswordGenerator();
    explicit XJStrongPasswordGenerator(std::shared_ptr<const KRTPasswordGenerationManager> passwordGenerationManager);

    // The application identifier is not used: rules and domains say everything.
    std::string generatedPasswordForAppWithAppID(const std::optional<std::string>& appID,
                                                 const std::optional<std::vector<std::string>>& associatedDomains,
                                                 const std::optional<std::string>& passwordRules,
                                                 const std::optional<std::string>& confirmPasswordRules) const;
    std::string generatedPasswordForAppWithAssociatedDomains(const std::optional<std::vector<std::string>>& associatedDomains,
                                                             const std::optional<std::string>& passwordRules,
                                                             const std::optional<std::string>& confirmPasswordRules) const;

private:
    std::shared_ptr<const KRTPasswordGenerationManager> passwordGenerationManager_;
};
