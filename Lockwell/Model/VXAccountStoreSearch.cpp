// Search of the account store: which accounts a typed text finds, with their match records,
// in score order when the score-ordered search is on.
#include <algorithm>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

VXAccountStore::SearchResult VXAccountStore::filter(const std::vector<VXAccount>& accounts, std::string_view searchText,
                                                    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                    const std::function<bool()>& isCancelled) {
    std::vector<const VXAccount*> pointers;
    pointers.reserve(accounts.size());
    for (const auto& account : accounts) pointers.push_back(&account);
    return filter(pointers, searchText, associatedDomainsManager, isCancelled);
}

VXAccountStore::SearchResult VXAccountStore::unsortedMatches(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                             const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                             const std::function<bool()>& isCancelled) {
    SearchResult result;
    const std::set<std::string> noAssociatedDomains;
    for (const VXAccount* each : accounts) {
        const VXAccount& account = *each;
        if (isCancelled && isCancelled()) return {};
        auto record = account.savedAccount();
        if (!record) continue;
        std::optional<KRTSavedAccountSearchMatch> match;
        if (record->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) {
            match = record->searchMatchForUserTypedSearchPattern(searchText);
            if (!match) match = record->searchMatchForUserTypedSearchPattern(searchText, noAssociatedDomains);
        } else {
            auto domain = record->highLevelDomain();
            if (!domain) continue;
            std::optional<std::set<std::string>> associated;
            if (associatedDomainsManager) associated = associatedDomainsManager->domainsWithAssociatedCredentialsForDomain(*domain);
            match = record->searchMatchForUserTypedSearchPattern(searchText, associated ? *associated : noAssociatedDomains);
        }
        if (!match) continue;
        result.accounts.push_back(account);
        result.searchResults.insert_or_assign(account.id(), *match);
    }
    return result;
}

VXAccountStore::SearchResult VXAccountStore::filter(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                    const std::function<bool()>& isCancelled) {
    SearchResult result = unsortedMatches(accounts, searchText, associatedDomainsManager, isCancelled);
    if (KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled() && !result.searchResults.empty()) {
        const auto& matches = result.searchResults;
        // Sort keys (the match's score and the title) read once per account rather than once
        // per comparison.
        struct Keyed {
            int score;
            std::string title;
            VXAccount account;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(result.accounts.size());
        for (auto& a : result.accounts) {
            const int score = matches.find(a.id())->second.score;
            keyed.push_back({score, a.titleForSorting(), std::move(a)});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.score != b.score) return a.score > b.score;
            return outside::lockwell::localizedStandardCompare(a.title, b.title) < 0;
        });
        result.accounts.clear();
        for (auto& k : keyed) result.accounts.push_back(std::move(k.account));
    }
    return result;
}

std::shared_ptr<KRTAutoFillAssociatedDomainsManager> VXAccountStore::associatedDomainsManager() const {
    return autoFillQuirksManager_ ? autoFillQuirksManager_->associatedDomainsManager() : nullptr;
}

std::vector<VXAccount> VXAccountStore::filter(const std::vector<VXAccount>& accounts, std::string_view searchText) const {
    return filter(accounts, searchText, associatedDomainsManager()).accounts;
}

VXAccountStore::SearchResult VXAccountStore::filterWithSearchResults(const std::vector<VXAccount>& accounts,
                                                                     std::string_view searchText) const {
    return filter(accounts, searchText, associatedDomainsManager());
}
