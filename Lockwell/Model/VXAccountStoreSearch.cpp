// Search of the account store: which accounts a typed text finds, with their match records,
// in score order when the score-ordered search is on.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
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
    // The records ahead are brought in while this one is searched: a long list's records lie
    // all over memory, and waiting for each in turn is most of a search of them.
    constexpr std::size_t kAhead[] = {12, 6, 3};
    auto prefetch = [&](std::size_t i, int stage) {
        if (i < accounts.size())
            if (const KRTSavedAccount* record = accounts[i]->savedAccountRecord()) record->prefetchForSearch(stage);
    };
    for (std::size_t i = 0; i < kAhead[0] && i < accounts.size(); ++i) prefetch(i, 0);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (isCancelled && isCancelled()) return false;
        for (int stage = 0; stage < 3; ++stage) prefetch(i + kAhead[stage], stage);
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
    if (!finished) return {};
    return result;
}

// The matches' places and scores, in the accounts' order: each match made once, as a score.
std::vector<VXAccountStore::ScoredMatch> scoresOf(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                  const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                  const std::function<bool()>& isCancelled) {
    std::vector<VXAccountStore::ScoredMatch> found;
    const KRTSavedAccount::SearchPattern pattern(searchText);
    const bool finished = searchAccounts(accounts, associatedDomainsManager, isCancelled,
                                         [&](std::size_t i, const KRTSavedAccount& record, const std::span<const std::string>* associated) {
                                             const int score = associated ? record.searchScoreForUserTypedSearchPattern(pattern, *associated)
                                                                          : record.searchScoreForUserTypedSearchPattern(pattern);
                                             if (score) found.push_back({i, score});
                                             return score != 0;
                                         });
    if (!finished) return {};
    return found;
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
    auto found = scoresOf(accounts, searchText, associatedDomainsManager, isCancelled);
    signpost.end();
    return found;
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

VXAccountStore::TitleOrder::TitleOrder(std::shared_ptr<const std::vector<VXAccount>> list) : accounts(std::move(list)) {
    std::vector<std::pair<std::string, std::uint32_t>> titled;
    titled.reserve(accounts->size());
    // The records' ids, by place.
    std::vector<std::string_view> ids;
    ids.reserve(accounts->size());
    for (const auto& account : *accounts) {
        if (const KRTSavedAccount* record = account.savedAccountRecord()) {
            titled.emplace_back(outside::lockwell::localizedStandardSortKey(account.titleForSortingView()),
                                static_cast<std::uint32_t>(records.size()));
            records.push_back(record);
            ids.push_back(account.id());
        }
    }
    std::sort(titled.begin(), titled.end());
    ranks.resize(records.size());
    // Records sharing an id share their title too (a title is made of the custom title or the
    // first site, which the id holds): ids are compared only among the records of one title.
    std::vector<std::string_view> run;
    auto checkRun = [&] {
        if (sharesIDs || run.size() < 2) return;
        std::sort(run.begin(), run.end());
        sharesIDs = std::adjacent_find(run.begin(), run.end()) != run.end();
    };
    for (auto& [key, place] : titled) {
        if (keys.empty() || keys.back() != key) {
            checkRun();
            run.clear();
            keys.push_back(std::move(key));
        }
        run.push_back(ids[place]);
        ranks[place] = static_cast<std::uint32_t>(2 * keys.size());
    }
    checkRun();
}

std::uint32_t VXAccountStore::TitleOrder::rankOfKey(const std::string& key) const {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    const auto place = static_cast<std::uint32_t>(at - keys.begin());
    return at != keys.end() && *at == key ? 2 * (place + 1) : 2 * place + 1;
}

const std::unordered_map<const KRTSavedAccount*, std::uint32_t>& VXAccountStore::TitleOrder::rankOfRecord() const {
    std::call_once(indexOnce_, [this] {
        index_.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) index_.emplace(records[i], ranks[i]);
    });
    return index_;
}

namespace {

// Below this many matches a comparison sort is as quick as counting.
constexpr std::size_t kCountedSortSize = 256;

// Sorts entries by their `scoreAndRank` keeping the order of equal ones (the matches' order),
// in two counting passes: by rank (below `rankLimit`), then by score. Both are small numbers,
// and a comparison sort of ten thousand matches costs more than finding them. False, with
// nothing moved, where the scores spread too far for counting.
template <class Entry>
bool countingSort(std::vector<Entry>& entries, std::size_t rankLimit) {
    constexpr std::size_t kScoreSpread = 4096;
    auto scoreOf = [](const Entry& e) { return static_cast<std::uint32_t>(e.scoreAndRank >> 32); };
    auto rankOf = [](const Entry& e) { return static_cast<std::uint32_t>(e.scoreAndRank); };
    const auto [low, high] =
        std::minmax_element(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return scoreOf(a) < scoreOf(b); });
    const std::uint32_t lowScore = scoreOf(*low);
    if (scoreOf(*high) - lowScore >= kScoreSpread) return false;
    std::vector<Entry> scratch(entries.size());
    auto pass = [&](std::vector<Entry>& from, std::vector<Entry>& to, std::size_t limit, auto digit) {
        std::vector<std::uint32_t> starts(limit + 1, 0);
        for (const auto& e : from) ++starts[digit(e) + 1];
        for (std::size_t i = 1; i <= limit; ++i) starts[i] += starts[i - 1];
        for (const auto& e : from) to[starts[digit(e)]++] = e;
    };
    pass(entries, scratch, rankLimit, rankOf);
    pass(scratch, entries, kScoreSpread, [&](const Entry& e) { return scoreOf(e) - lowScore; });
    return true;
}

// The matches in the search's order, their titles compared through `order`: higher scores
// first, then the titles' order, then the matches' order. A score is the one the search
// records for its account's id, the later match's where two matched accounts share one: that
// is looked up only where they may (the list holds shared ids, or a match is of a record the
// list does not hold); otherwise each match's own is that one.
std::vector<VXAccountStore::ScoredMatch> sortedThrough(const std::vector<const VXAccount*>& accounts, std::vector<VXAccountStore::ScoredMatch> matched,
                                                       const VXAccountStore::TitleOrder& order) {
    struct Entry {
        std::uint64_t scoreAndRank;
        std::uint32_t place;
    };
    std::vector<std::uint32_t> ranks;
    ranks.reserve(matched.size());
    // Keys of titles ranked between the list's keys, by place; empty for the rest.
    std::vector<std::string> between;
    bool foreign = false;
    // The matches come in the accounts' order: their records are looked for further along the
    // list each time, and by address once one is not found there.
    std::size_t cursor = 0;
    bool walking = true;
    auto rankOfRecord = [&](const KRTSavedAccount* record) -> std::optional<std::uint32_t> {
        if (walking) {
            while (cursor < order.records.size() && order.records[cursor] != record) ++cursor;
            if (cursor < order.records.size()) return order.ranks[cursor++];
            walking = false;
        }
        const auto& index = order.rankOfRecord();
        const auto ranked = index.find(record);
        return ranked == index.end() ? std::nullopt : std::optional(ranked->second);
    };
    for (const auto& match : matched) {
        const VXAccount& account = *accounts[match.index];
        if (const auto ranked = rankOfRecord(account.savedAccountRecord())) {
            ranks.push_back(*ranked);
            continue;
        }
        foreign = true;
        std::string key = outside::lockwell::localizedStandardSortKey(account.titleForSortingView());
        ranks.push_back(order.rankOfKey(key));
        if (ranks.back() % 2 == 1) {
            between.resize(ranks.size());
            between.back() = std::move(key);
        }
    }
    if (order.sharesIDs || foreign) {
        std::unordered_map<std::string_view, int> recorded;
        for (const auto& match : matched) recorded[accounts[match.index]->id()] = match.score;
        for (auto& match : matched) match.score = recorded[accounts[match.index]->id()];
    }
    std::vector<Entry> entries;
    entries.reserve(matched.size());
    for (std::size_t i = 0; i < matched.size(); ++i)
        entries.push_back({(static_cast<std::uint64_t>(static_cast<std::uint32_t>(INT32_MAX - matched[i].score)) << 32) | ranks[i],
                           static_cast<std::uint32_t>(i)});
    auto before = [&](const Entry& a, const Entry& b) {
        if (a.scoreAndRank != b.scoreAndRank) return a.scoreAndRank < b.scoreAndRank;
        if (a.scoreAndRank % 2 == 1) {
            if (int c = between[a.place].compare(between[b.place]); c != 0) return c < 0;
        }
        return a.place < b.place;
    };
    if (entries.size() < kCountedSortSize || !countingSort(entries, 2 * order.keys.size() + 2)) {
        std::sort(entries.begin(), entries.end(), before);
    } else {
        // Ties of an odd rank are settled by their keys.
        for (auto run = entries.begin(); run != entries.end();) {
            const auto next = std::find_if(run, entries.end(), [&](const Entry& e) { return e.scoreAndRank != run->scoreAndRank; });
            if (run->scoreAndRank % 2 == 1 && next - run > 1) std::sort(run, next, before);
            run = next;
        }
    }
    std::vector<VXAccountStore::ScoredMatch> sorted;
    sorted.reserve(entries.size());
    for (const Entry& entry : entries) sorted.push_back(matched[entry.place]);
    return sorted;
}

}  // namespace

std::vector<VXAccountStore::ScoredMatch> VXAccountStore::sortedMatchScores(
    const std::vector<const VXAccount*>& accounts, std::string_view searchText,
    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager, const TitleOrder& order,
    const std::function<bool()>& isCancelled) {
    const auto signpost = searchSignpost(searchText);
    auto found = scoresOf(accounts, searchText, associatedDomainsManager, isCancelled);
    auto sorted = found.empty() ? std::move(found) : sortedThrough(accounts, std::move(found), order);
    signpost.end();
    return sorted;
}

std::shared_ptr<KRTAutoFillAssociatedDomainsManager> VXAccountStore::associatedDomainsManager() const {
    return autoFillQuirksManager_ ? autoFillQuirksManager_->associatedDomainsManager() : nullptr;
}

VXAccountStore::SearchResult VXAccountStore::searchMatches(const std::vector<VXAccount>& accounts, std::string_view searchText,
                                                          const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager) {
    return filter(accounts, searchText, associatedDomainsManager);
}

std::vector<VXAccount> VXAccountStore::filter(const std::vector<VXAccount>& accounts, std::string_view searchText) const {
    return filter(accounts, searchText, associatedDomainsManager()).accounts;
}

VXAccountStore::SearchResult VXAccountStore::filterWithSearchResults(const std::vector<VXAccount>& accounts,
                                                                     std::string_view searchText) const {
    return filter(accounts, searchText, associatedDomainsManager());
}
