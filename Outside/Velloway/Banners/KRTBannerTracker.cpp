/*
 * Keeps no counts in memory: each call reads the category's dictionary from the standard defaults,
 * and a change edits a copy and writes it back whole.
 */
#include "Outside/Velloway/Banners/KRTBannerTracker.h"

#include "Outside/Base/Defaults.h"

namespace {

// A missing entry, or one that is not a dictionary, reads as empty, so the next dismissal starts a
// new one.
outside::Value::Dictionary countsOf(const std::string& category) {
    auto stored = outside::Defaults::standard()->objectForKey(category);
    const auto* dictionary = stored ? stored->asDictionary() : nullptr;
    return dictionary ? *dictionary : outside::Value::Dictionary{};
}

}  // namespace

void KRTBannerTracker::blockBannerForIdentifier(const std::string& identifier) {
    auto counts = countsOf(categoryName());
    // An unusable stored count reads as 0 and becomes 1 here.
    counts[identifier] = outside::Value(static_cast<std::int64_t>(dismissCountForIdentifier(identifier) + 1));
    outside::Defaults::standard()->setObject(outside::Value(std::move(counts)), categoryName());
}

void KRTBannerTracker::unblockBannerForIdentifier(const std::string& identifier) {
    auto counts = countsOf(categoryName());
    // An unknown identifier causes no write.
    if (counts.erase(identifier) == 0) return;
    outside::Defaults::standard()->setObject(outside::Value(std::move(counts)), categoryName());
}

std::uint64_t KRTBannerTracker::dismissCountForIdentifier(const std::string& identifier) const {
    auto counts = countsOf(categoryName());
    auto found = counts.find(identifier);
    if (found == counts.end()) return 0;
    auto count = found->second.asInt64();
    // Negative counts become 0; casting -1 to unsigned would give a huge count.
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

bool KRTBannerTracker::isBannerBlockedForIdentifier(const std::string& identifier) const {
    return shouldBlockForIdentifier(identifier, dismissCountForIdentifier(identifier));
}
