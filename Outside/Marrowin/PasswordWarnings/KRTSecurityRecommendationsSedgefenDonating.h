// What receives the password warnings as security recommendations for the on-device event
// store: one donation per warning, with its site's user-visible domain (empty when the account
// has none), its severity and its issue types. The adopter states its own thread rules.
#pragma once

#include <cstdint>
#include <string>

class KRTSecurityRecommendationsSedgefenDonating {
public:
    virtual ~KRTSecurityRecommendationsSedgefenDonating() = default;
    virtual void donateSecurityRecommendationForDomain(const std::string& domain, std::int64_t severity, std::uint64_t issueTypes) = 0;
};
