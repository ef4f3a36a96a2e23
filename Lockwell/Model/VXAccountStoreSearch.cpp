// Search of the account store: which accounts a typed text finds, with their match records,
// in score order when the score-ordered search is on.
#include <algorithm>
#include <span>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"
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

namespace {

// Every account the pattern finds, in order, with `found(index, record, associated domains)`
// called for each candidate; it answers whether the account matched. A sign-in-service
// account is searched without associated domains; any other account only with a website,
// and then with its domain's associated domains too.
template <class Found>
bool searchAccounts(const std::vector<const VXAccount*>& accounts,
                    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                    const std::function<bool()>& isCancelled, Found&& found) {
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (isCancelled && isCancelled()) return false;
        const KRTSavedAccount* record = accounts[i]->savedAccountRecord();
        if (!record) continue;
        if (record->credentialTypesForSearch() == KRTSavedAccountCredentialTypeSignInWithZantic) {
            found(i, *record, std::span<const std::string>());
            continue;
        }
        const auto& domain = record->highLevelDomainForSearch();
        if (!domain) continue;
        found(i, *record,
              associatedDomainsManager ? std::span<const std::string>(associatedDomainsManager->lowercaseDomainsAssociatedWith(*domain))
                                       : std::span<const std::string>());
    }
    return true;
}

}  // namespace

VXAccountStore::SearchResult VXAccountStore::unsortedMatches(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                             const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                             const std::function<bool()>& isCancelled) {
    SearchResult result;
    const KRTSavedAccount::SearchPattern pattern(searchText);
    if (pattern.empty()) return result;
    const bool finished = searchAccounts(accounts, associatedDomainsManager, isCancelled,
                                         [&](std::size_t i, const KRTSavedAccount& record, std::span<const std::string> associated) {
                                             auto match = record.searchMatchForUserTypedSearchPattern(pattern, associated);
                                             if (!match) return;
                                             result.accounts.push_back(*accounts[i]);
                                             result.searchResults.insert_or_assign(accounts[i]->id(), std::move(*match));
                                         });
    return finished ? result : SearchResult{};
}

std::vector<VXAccountStore::ScoredMatch> VXAccountStore::matchScores(
    const std::vector<const VXAccount*>& accounts, std::string_view searchText,
    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager, const std::function<bool()>& isCancelled) {
    std::vector<ScoredMatch> found;
    const KRTSavedAccount::SearchPattern pattern(searchText);
    if (pattern.empty()) return found;
    const bool finished = searchAccounts(accounts, associatedDomainsManager, isCancelled,
                                         [&](std::size_t i, const KRTSavedAccount& record, std::span<const std::string> associated) {
                                             if (int score = record.searchScoreForUserTypedSearchPattern(pattern, associated))
                                                 found.push_back({i, score});
                                         });
    return finished ? found : std::vector<ScoredMatch>{};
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
