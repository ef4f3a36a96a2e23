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

VXAccountStore::SearchResult VXAccountStore::filter(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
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
    if (KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled() && !result.searchResults.empty()) {
        const auto& matches = result.searchResults;
        // Sort keys read once per account rather than once per comparison.
        std::vector<std::pair<std::string, VXAccount>> keyed;
        keyed.reserve(result.accounts.size());
        for (auto& a : result.accounts) keyed.emplace_back(a.titleForSorting(), std::move(a));
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            auto ma = matches.find(a.second.id());
            auto mb = matches.find(b.second.id());
            if (ma == matches.end()) return false;
            if (mb == matches.end()) return true;
            if (ma->second.score != mb->second.score) return ma->second.score > mb->second.score;
            return outside::lockwell::localizedStandardCompare(a.first, b.first) < 0;
        });
        result.accounts.clear();
        for (auto& [title, a] : keyed) result.accounts.push_back(std::move(a));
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
