// One completion request of the address field: which kinds of suggestions to gather, the
// search experiment parameters in force (shared, compared by value) and the browsing profile.
// A plain value; contexts key the completion list's sections and the fetchers' running tasks.
// Equal contexts have equal parameters, kinds and profile; the hash is the parameters' alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "Outside/Velloway/Search/KRTTrialSearchParameters.h"

// Couples a bit set of suggestion kinds with shared parameters and a profile string, so that the
// whole can serve as a key in hashed containers. The nested set type works by plain bit arithmetic
// on one integer, and its named constants are declared inside it but defined after the class. The
// constructor replaces null parameters with a default object, which lets equality and hashing
// dereference the pointer without a check. Equality looks at all three fields and the hash at one,
// so a field added here must join equality, while the hash may leave it out.
class KRTCompletionListContext {
public:
    // A set of kinds of suggestions over a 64-bit raw value.
    struct FetchingSuggestionTypes {
        // One bit per kind: the single kinds defined below take bits 0 to 16, and a composed set
        // is the bitwise or of its members. A new single kind needs a bit of its own, or it would
        // be taken for an existing one.
        std::int64_t rawValue = 0;

        constexpr FetchingSuggestionTypes() = default;
        // Explicit, so a bare integer does not silently turn into a set where one is expected.
        // Bits that belong to no named kind are kept as given.
        constexpr explicit FetchingSuggestionTypes(std::int64_t raw) : rawValue(raw) {}
        // The union of the listed sets; order and duplicates make no difference.
        constexpr FetchingSuggestionTypes(std::initializer_list<FetchingSuggestionTypes> members) {
            for (auto member : members) rawValue |= member.rawValue;
        }

        // True only if every bit of the argument is present, which matters for composed sets: a
        // set holding just cloudTabs (0x20) does not contain tabs (0x60), since 0x20 & 0x60 is
        // 0x20. The empty set is contained in every set.
        constexpr bool contains(FetchingSuggestionTypes other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr FetchingSuggestionTypes unionWith(FetchingSuggestionTypes other) const { return FetchingSuggestionTypes(rawValue | other.rawValue); }
        // Followed by isEmpty(), this tests for any overlap, where contains() asks for all of the
        // bits.
        constexpr FetchingSuggestionTypes intersection(FetchingSuggestionTypes other) const { return FetchingSuggestionTypes(rawValue & other.rawValue); }
        constexpr void insert(FetchingSuggestionTypes other) { rawValue |= other.rawValue; }
        // Kinds that are not in the set are ignored: tabs (0x60) without cloudTabs (0x20) leaves
        // localTabs (0x40).
        constexpr void remove(FetchingSuggestionTypes other) { rawValue &= ~other.rawValue; }
        constexpr FetchingSuggestionTypes operator|(FetchingSuggestionTypes other) const { return unionWith(other); }
        constexpr FetchingSuggestionTypes operator&(FetchingSuggestionTypes other) const { return intersection(other); }
        constexpr bool operator==(const FetchingSuggestionTypes&) const = default;

        // Only declared here, because the type is still incomplete inside its own body and cannot
        // yet have constexpr values. The inline definitions after the class supply them, one
        // object shared by all files that include this header.
        static const FetchingSuggestionTypes searchEngineProviders;
        static const FetchingSuggestionTypes tip;
        static const FetchingSuggestionTypes history;
        static const FetchingSuggestionTypes bookmarks;
        static const FetchingSuggestionTypes readingListItems;
        static const FetchingSuggestionTypes cloudTabs;
        static const FetchingSuggestionTypes localTabs;
        static const FetchingSuggestionTypes asTypedSearchEngineSuggestion;
        static const FetchingSuggestionTypes recentSearches;
        static const FetchingSuggestionTypes networkedSearchEngineSuggestions;
        static const FetchingSuggestionTypes offlineSearchEngineSuggestions;
        static const FetchingSuggestionTypes ostrelle;
        static const FetchingSuggestionTypes calculation;
        static const FetchingSuggestionTypes quickWebsiteSearchSuggestions;
        static const FetchingSuggestionTypes suggestedSites;
        static const FetchingSuggestionTypes findOnPage;
        static const FetchingSuggestionTypes clearRecentSearches;

        static const FetchingSuggestionTypes tabs;
        static const FetchingSuggestionTypes historyDatabaseSuggestions;
        static const FetchingSuggestionTypes urlCompletionMatches;
        static const FetchingSuggestionTypes offlineSuggestions;
        static const FetchingSuggestionTypes defaultCompletionList;
        static const FetchingSuggestionTypes recentSearchesView;
    };

    // Null search parameters stand for the defaults (no experiment, plain icons).
    KRTCompletionListContext(KRTTrialSearchParametersPtr searchParameters, std::string profileIdentifier, FetchingSuggestionTypes suggestionsToFetch)
        : suggestionsToFetch(suggestionsToFetch),
          searchParameters_(searchParameters ? std::move(searchParameters) : std::make_shared<const KRTTrialSearchParameters>()),
          profileIdentifier(std::move(profileIdentifier)) {}

    // Writable after construction. It counts in equality but not in the hash, so changing it
    // leaves hash() as it was.
    FetchingSuggestionTypes suggestionsToFetch;
    // Refers to the member itself, so it lasts no longer than the context; copy the pointer to
    // keep the parameters beyond that.
    const KRTTrialSearchParametersPtr& searchParameters() const { return searchParameters_; }

private:
    // Sits between the two public fields so that declaration order, which is the order of
    // initialization, matches the constructor's list.
    KRTTrialSearchParametersPtr searchParameters_;

public:
    std::string profileIdentifier;

    // Dereferences both pointers, so contexts built from separate parameter objects with equal
    // contents are equal.
    bool operator==(const KRTCompletionListContext& other) const {
        return *searchParameters_ == *other.searchParameters_ && suggestionsToFetch.rawValue == other.suggestionsToFetch.rawValue
            && profileIdentifier == other.profileIdentifier;
    }
    // Contexts that differ only in kinds or profile collide here, and a hashed container tells
    // them apart through operator==.
    std::size_t hash() const { return searchParameters_->hash(); }
};

using KRTFetchingSuggestionTypes = KRTCompletionListContext::FetchingSuggestionTypes;

inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::searchEngineProviders{0x1};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::tip{0x2};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::history{0x4};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::bookmarks{0x8};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::readingListItems{0x10};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::cloudTabs{0x20};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::localTabs{0x40};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::asTypedSearchEngineSuggestion{0x80};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::recentSearches{0x100};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::networkedSearchEngineSuggestions{0x200};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::offlineSearchEngineSuggestions{0x400};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::ostrelle{0x800};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::calculation{0x1000};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::quickWebsiteSearchSuggestions{0x2000};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::suggestedSites{0x4000};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::findOnPage{0x8000};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::clearRecentSearches{0x10000};

// 0x20 | 0x40 = 0x60. The composed sets must come after the constants they are built from, whose
// values they need at compile time.
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::tabs{cloudTabs | localTabs};
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::historyDatabaseSuggestions{history | bookmarks | readingListItems};
// 0x1C from the history database kinds and 0x60 from the tabs make 0x7C.
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::urlCompletionMatches{historyDatabaseSuggestions | tabs};
// Comes to 0x947C. It is not a subset of defaultCompletionList, which lacks
// offlineSearchEngineSuggestions and findOnPage.
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::offlineSuggestions{
    urlCompletionMatches | offlineSearchEngineSuggestions | calculation | findOnPage};
// Comes to 0x7AFE. Of the single kinds it leaves out searchEngineProviders, recentSearches,
// offlineSearchEngineSuggestions, findOnPage and clearRecentSearches.
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::defaultCompletionList{urlCompletionMatches | tip | asTypedSearchEngineSuggestion
    | networkedSearchEngineSuggestions | ostrelle | calculation | quickWebsiteSearchSuggestions | suggestedSites};
// 0x10101, which shares no bit with defaultCompletionList or offlineSuggestions.
inline constexpr KRTFetchingSuggestionTypes KRTFetchingSuggestionTypes::recentSearchesView{searchEngineProviders | recentSearches | clearRecentSearches};

template <>
struct std::hash<KRTCompletionListContext> {
    std::size_t operator()(const KRTCompletionListContext& context) const { return context.hash(); }
};

namespace KRTCompletionListSuggestionFetcherConstants {
// The most bookmark and history items a fetcher generates for one context.
inline constexpr std::int64_t maxBookmarksAndHistoryItemsToGenerate = 19;
}  // namespace KRTCompletionListSuggestionFetcherConstants
