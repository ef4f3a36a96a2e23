/*
 * Keeps two counts per key string, one of holders and one of releases still waiting for their
 * retain, and lets each retain or release work off the opposite count first.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTCacheRetainReleasePolicy.h"

void KRTCacheRetainReleasePolicy::retainEntryForKeyString(const std::string& keyString) {
    if (keyString.empty()) return;
    if (auto early = negativeEntryRetainCounts_.find(keyString); early != negativeEntryRetainCounts_.end()) {
        if (--early->second == 0) negativeEntryRetainCounts_.erase(early);
        return;
    }
    ++entryRetainCounts_[keyString];
}

void KRTCacheRetainReleasePolicy::retainEntriesForKeyStrings(const std::vector<std::string>& keyStrings) {
    for (const auto& key : keyStrings) retainEntryForKeyString(key);
}

void KRTCacheRetainReleasePolicy::releaseEntryForKeyString(const std::string& keyString) {
    if (keyString.empty()) return;
    auto retained = entryRetainCounts_.find(keyString);
    if (retained == entryRetainCounts_.end()) {
        // Two early releases make this count 2; the next two retains take it to 1 and then erase
        // it, with nothing retained and no purge. A third retain then starts entryRetainCounts_ at
        // 1.
        ++negativeEntryRetainCounts_[keyString];
        return;
    }
    if (--retained->second > 0) return;
    // Erased before the block runs, so a block that asks finds the key no longer retained.
    entryRetainCounts_.erase(retained);
    if (purgeBlock_) purgeBlock_(keyString);
}

void KRTCacheRetainReleasePolicy::releaseEntriesForKeyStrings(const std::vector<std::string>& keyStrings) {
    for (const auto& key : keyStrings) releaseEntryForKeyString(key);
}

bool KRTCacheRetainReleasePolicy::isEntryRetainedForKeyString(const std::string& keyString) const {
    return !keyString.empty() && entryRetainCounts_.count(keyString);
}

std::set<std::string> KRTCacheRetainReleasePolicy::retainedKeyStrings() const {
    std::set<std::string> keys;
    for (const auto& [key, count] : entryRetainCounts_) keys.insert(key);
    return keys;
}
