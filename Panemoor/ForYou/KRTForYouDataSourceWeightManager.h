// Remembers how often the user asked to see less of each For You source and turns the count
// into the source's weight in the ranking: e^(-1.61803 x downvotes), 1 for a source never
// downvoted. The counts persist in a key-value store under "ForYouDataSourceWeights" until
// clear(); they never decay.
//
// No locking of its own: each call reads and writes the whole dictionary at once on the
// caller's thread (the store is thread-safe).
#pragma once

#include <memory>
#include <string>

#include "Outside/Velloway/ForYou/KRTDictionaryKeyValueStore.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

inline constexpr const char* KRTForYouDataSourceWeightsKey = "ForYouDataSourceWeights";

class KRTForYouDataSourceWeightManager {
public:
    explicit KRTForYouDataSourceWeightManager(std::shared_ptr<KRTDictionaryKeyValueStore> store);

    void downvoteSource(KRTForYouLinkRecommendationSource source);
    double weightForSource(KRTForYouLinkRecommendationSource source) const;
    void clear();

    // The key a source's count is stored under; "bookmarks" for a value outside the eight.
    static std::string keyForSource(KRTForYouLinkRecommendationSource source);

private:
    std::shared_ptr<KRTDictionaryKeyValueStore> _store;
};
