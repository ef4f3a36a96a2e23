#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"


KRTSavedAccountMatchCriteria::KRTSavedAccountMatchCriteria(
    outside::URL url, KRTSavedAccountMatchOptions options, KRTStringQuery userNameQuery,
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager,
    std::optional<std::string> webFrameIdentifier)
    : url_(std::move(url)),
      options_(options),
      userNameQuery_(std::move(userNameQuery)),
      associatedDomainsManager_(std::move(associatedDomainsManager)),
      webFrameIdentifier_(std::move(webFrameIdentifier)) {}

KRTSavedAccountMatchCriteria KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(const outside::URL& url) {
    return KRTSavedAccountMatchCriteria(url, KRTSavedAccountMatchOptionExactHost, KRTStringQuery::queryThatMatchesEverything(),
                                        nullptr, std::nullopt);
}

std::vector<KRTSavedAccountMatch> KRTSavedAccountMatchResult::matchesForPasswordAutoFill() const {
    std::vector<KRTSavedAccountMatch> out;
    for (const auto* list : {&exactMatches, &potentialMatches}) {
        for (const auto& m : *list) {
            if (m.savedAccount->hasPasswordCredential()) out.push_back(m);
        }
    }
    return out;
}
