// Search of the account store: which accounts a typed text finds, with their match records,
// in score order when the score-ordered search is on.
#include <algorithm>
#include <span>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/Support/KRTLog.h"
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
// account is searched first without associated domains (null), then with none (an empty
// set); any other account only with a high-level domain, and then with that domain's
// associated domains. False when the search was cancelled.
template <class Found>
bool searchAccounts(const std::vector<const VXAccount*>& accounts,
                    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                    const std::function<bool()>& isCancelled, Found&& found) {
    static constexpr std::span<const std::string> kNone;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (isCancelled && isCancelled()) return false;
        const KRTSavedAccount* record = accounts[i]->savedAccountRecord();
        if (!record) continue;
        if (record->credentialTypesForSearch() == KRTSavedAccountCredentialTypeSignInWithZantic) {
            if (!found(i, *record, nullptr)) found(i, *record, &kNone);
            continue;
        }
        const auto& domain = record->highLevelDomainForSearch();
        if (!domain) continue;
        const std::span<const std::string> associated =
            associatedDomainsManager ? std::span<const std::string>(associatedDomainsManager->lowercaseDomainsAssociatedWith(*domain)) : kNone;
        found(i, *record, &associated);
    }
    return true;
}

// The signpost interval around one search, the search text its private argument.
outside::lockwell::Signpost searchSignpost(std::string_view searchText) {
    return outside::lockwell::Signpost(KRTLog::vorerodid(), "vxui.accounts.search", std::string(searchText));
}

}  // namespace

namespace {

VXAccountStore::SearchResult matchesOf(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                       const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                       const std::function<bool()>& isCancelled) {
    VXAccountStore::SearchResult result;
    const KRTSavedAccount::SearchPattern pattern(searchText);
    const bool finished = searchAccounts(accounts, associatedDomainsManager, isCancelled,
                                         [&](std::size_t i, const KRTSavedAccount& record, const std::span<const std::string>* associated) {
                                             auto match = associated ? record.searchMatchForUserTypedSearchPattern(pattern, *associated)
                                                                     : record.searchMatchForUserTypedSearchPattern(pattern);
                                             if (!match) return false;
                                             result.accounts.push_back(*accounts[i]);
                                             result.searchResults.insert_or_assign(accounts[i]->id(), std::move(*match));
                                             return true;
                                         });
    return finished ? result : VXAccountStore::SearchResult{};
}

}  // namespace

VXAccountStore::SearchResult VXAccountStore::unsortedMatches(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                             const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                             const std::function<bool()>& isCancelled) {
    const auto signpost = searchSignpost(searchText);
    auto result = matchesOf(accounts, searchText, associatedDomainsManager, isCancelled);
    signpost.end();
    return result;
}

std::vector<VXAccountStore::ScoredMatch> VXAccountStore::matchScores(
    const std::vector<const VXAccount*>& accounts, std::string_view searchText,
    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager, const std::function<bool()>& isCancelled) {
    const auto signpost = searchSignpost(searchText);
    std::vector<ScoredMatch> found;
    const KRTSavedAccount::SearchPattern pattern(searchText);
    const bool finished = searchAccounts(accounts, associatedDomainsManager, isCancelled,
                                         [&](std::size_t i, const KRTSavedAccount& record, const std::span<const std::string>* associated) {
                                             const int score = associated ? record.searchScoreForUserTypedSearchPattern(pattern, *associated)
                                                                          : record.searchScoreForUserTypedSearchPattern(pattern);
                                             if (score) found.push_back({i, score});
                                             return score != 0;
                                         });
    signpost.end();
    return finished ? found : std::vector<ScoredMatch>{};
}

VXAccountStore::SearchResult VXAccountStore::filter(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                    const std::function<bool()>& isCancelled) {
    const auto signpost = searchSignpost(searchText);
    SearchResult result = matchesOf(accounts, searchText, associatedDomainsManager, isCancelled);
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
    signpost.end();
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
