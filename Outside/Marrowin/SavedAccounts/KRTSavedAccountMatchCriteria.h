// What to look for among saved accounts for a page or app: the URL, option bits, a user name
// query, an optional passkey credential identifier and context. A plain value type.
//
// Option bits:
//   1   accounts whose site has exactly the URL's host
//   2   accounts whose site shares the URL's registrable domain (potential matches)
//   16  accounts whose sites are associated with the URL's domain through the quirks data
//   32  accounts whose site shares the URL's registrable domain, as exact matches (the URL
//       names a whole site, as a notification about an account does)
// With a passkey credential identifier, only the passkey with that identifier matches, and
// exactly when its relying party is the URL's host or a domain the host lies within.
// Criteria for an application identifier (criteriaForAppIdentifier) have no URL: the accounts
// saved for that app (an app address of it among their additional sites) are its exact
// matches, and the URL option bits play no part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"

class KRTAutoFillAssociatedDomainsManager;
class KRTSavedAccountContext;

using KRTSavedAccountMatchOptions = std::uint64_t;
inline constexpr KRTSavedAccountMatchOptions KRTSavedAccountMatchOptionExactHost = 1;
inline constexpr KRTSavedAccountMatchOptions KRTSavedAccountMatchOptionSameHighLevelDomain = 2;
inline constexpr KRTSavedAccountMatchOptions KRTSavedAccountMatchOptionAssociatedDomains = 16;
inline constexpr KRTSavedAccountMatchOptions KRTSavedAccountMatchOptionHighLevelDomainAsExact = 32;

class KRTSavedAccountMatchCriteria {
public:
    KRTSavedAccountMatchCriteria(outside::URL url, KRTSavedAccountMatchOptions options, KRTStringQuery userNameQuery,
                                 std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager,
                                 std::optional<std::string> webFrameIdentifier);
    // Accounts saved for exactly the URL's host, any user.
    static KRTSavedAccountMatchCriteria criteriaForExactFQDNPasswordMatchesOfURL(const outside::URL& url);
    // Accounts saved for the app with this application identifier whose user the query matches.
    static KRTSavedAccountMatchCriteria criteriaForAppIdentifier(std::string appIdentifier, KRTSavedAccountMatchOptions options,
                                                                 KRTStringQuery userNameQuery);

    const outside::URL& url() const { return url_; }
    KRTSavedAccountMatchOptions options() const { return options_; }
    const KRTStringQuery& userNameQuery() const { return userNameQuery_; }
    const std::optional<std::string>& webFrameIdentifier() const { return webFrameIdentifier_; }
    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    // The groups of domains that share credentials (option 16); none: no group.
    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager() const { return associatedDomainsManager_; }

    std::optional<KRTSavedAccount::PasskeyCredentialID> passkeyCredentialIdentifier;
    std::shared_ptr<KRTSavedAccountContext> savedAccountContext;

private:
    outside::URL url_;
    KRTSavedAccountMatchOptions options_;
    KRTStringQuery userNameQuery_;
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager_;
    std::optional<std::string> webFrameIdentifier_;
    std::optional<std::string> appIdentifier_;
};

// One saved account found for criteria.
struct KRTSavedAccountMatch {
    KRTSavedAccountPtr savedAccount;
    // The site of the account that matched.
    std::string matchedSite;
};

// What a search by criteria found: accounts of exactly the host, then accounts of the same
// registrable domain or of a domain associated with it, each list ordered by last use (most recent first), then by compare().
struct KRTSavedAccountMatchResult {
    std::vector<KRTSavedAccountMatch> exactMatches;
    std::vector<KRTSavedAccountMatch> potentialMatches;
    // The matches that carry a password, exact ones first.
    std::vector<KRTSavedAccountMatch> matchesForPasswordAutoFill() const;
};
