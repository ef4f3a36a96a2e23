#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"

#include <cmath>

namespace {

constexpr double kDownvoteExponent = 1.61803;

std::int64_t countIn(const outside::Value::Dictionary& weights, const std::string& key) {
    auto it = weights.find(key);
    if (it == weights.end() || !it->second.isNumber()) return 0;
    auto count = it->second.asInt64();
    return count ? *count : static_cast<std::int64_t>(it->second.asDouble().value_or(0));
}

}  // namespace

KRTForYouDataSourceWeightManager::KRTForYouDataSourceWeightManager(std::shared_ptr<KRTDictionaryKeyValueStore> store)
    : _store(std::move(store)) {}

std::string KRTForYouDataSourceWeightManager::keyForSource(KRTForYouLinkRecommendationSource source) {
    switch (static_cast<std::uint64_t>(source)) {
    case 1: return "readingList";
    case 2: return "suggestions";
    case 3: return "relaywise";
    case 4: return "cloudTabs";
    case 5: return "foundInMessages";
    case 6: return "foundInCalendar";
    case 7: return "foundInReminders";
    default: return "bookmarks";
    }
}

void KRTForYouDataSourceWeightManager::downvoteSource(KRTForYouLinkRecommendationSource source) {
    auto weights = _store->dictionaryForKey(KRTForYouDataSourceWeightsKey).value_or(outside::Value::Dictionary{});
    const auto key = keyForSource(source);
    weights.insert_or_assign(key, outside::Value(countIn(weights, key) + 1));
    _store->setObject(outside::Value(std::move(weights)), KRTForYouDataSourceWeightsKey);
}

double KRTForYouDataSourceWeightManager::weightForSource(KRTForYouLinkRecommendationSource source) const {
    auto weights = _store->dictionaryForKey(KRTForYouDataSourceWeightsKey);
    if (!weights) return 1.0;
    return std::exp(-static_cast<double>(countIn(*weights, keyForSource(source))) * kDownvoteExponent);
}

void KRTForYouDataSourceWeightManager::clear() { _store->setObject(std::nullopt, KRTForYouDataSourceWeightsKey); }
