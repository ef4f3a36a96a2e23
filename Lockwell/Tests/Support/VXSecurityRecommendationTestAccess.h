// How the library's tests make recommendations that no warning stands behind: resolved ones of
// any security type, and fixtures of a given status and id for lists that only sort and find
// them. The library itself makes them from warnings only.
#pragma once

#include <string>
#include <utility>

#include "Lockwell/Model/VXSecurityRecommendation.h"

class VXSecurityRecommendationTestAccess {
public:
    static VXSecurityRecommendation resolved(const VXSecurityRecommendation& r, VXSecurityType::Kind now) {
        VXSecurityRecommendation::ResolvedWarning what;
        what.securityType = VXSecurityType(now);
        what.savedAccountIsOnlySavedAccountForHighLevelDomain = r.savedAccountIsOnlySavedAccountForHighLevelDomain();
        what.originalSeverity = r.originalSeverity();
        what.originalSeverityScore = r.originalSeverityScore();
        return VXSecurityRecommendation(r.id(), r.savedAccount(), what);
    }
    static VXSecurityRecommendation withStatus(std::string id, KRTSavedAccountPtr account, VXSecurityRecommendation::Status status) {
        VXSecurityRecommendation made(std::move(id), std::move(account), VXSecurityRecommendation::ResolvedWarning{});
        made.status_ = status;
        return made;
    }
};
