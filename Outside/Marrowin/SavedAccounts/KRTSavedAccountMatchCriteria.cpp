/*
 * Builds search criteria either from a URL or from an application identifier, and flattens a
 * search's two result lists into one list of accounts with passwords.
 */
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"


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
    // Only the exact-host bit is set, so the domain groups that option 16 reads are not needed and
    // the manager stays null.
    return KRTSavedAccountMatchCriteria(url, KRTSavedAccountMatchOptionExactHost, KRTStringQuery::queryThatMatchesEverything(),
                                        nullptr, std::nullopt);
}

KRTSavedAccountMatchCriteria KRTSavedAccountMatchCriteria::criteriaForAppIdentifier(std::string appIdentifier,
                                                                                   KRTSavedAccountMatchOptions options,
                                                                                   KRTStringQuery userNameQuery) {
    // The app's own address stands for the URL (an identifier that cannot be one names no
    // account's app, so any address that is not an app's will do).
    auto url = KRTSavedAccountAppURL::appURLForAppID(appIdentifier, std::nullopt);
    // The next statement dereferences url, so it must hold a value even when no app address could
    // be made.
    if (!url) url = outside::URL::parse("app:");
    KRTSavedAccountMatchCriteria criteria(std::move(*url), options, std::move(userNameQuery), nullptr, std::nullopt);
    // Set after construction because the constructor takes no application identifier; criteria
    // built directly from a URL leave it empty. The move comes last, as appURLForAppID reads the
    // string first.
    criteria.appIdentifier_ = std::move(appIdentifier);
    return criteria;
}

std::vector<KRTSavedAccountMatch> KRTSavedAccountMatchResult::matchesForPasswordAutoFill() const {
    std::vector<KRTSavedAccountMatch> out;
    // Order within each list is kept: exact A (password) and B (passkey only) with potential C
    // (password) give A, C.
    for (const auto* list : {&exactMatches, &potentialMatches}) {
        for (const auto& m : *list) {
            if (m.savedAccount->hasPasswordCredential()) out.push_back(m);
        }
    }
    return out;
}
