// Counts how many clients need a cached item, by key string, and calls the purge block when
// the last one lets go. A release that arrives before its retain is counted, and the retain
// that follows cancels it instead of retaining. Not thread-safe: its owner calls it from one
// serial queue, and the purge block runs there, inside the release call.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class KRTCacheRetainReleasePolicy {
public:
    explicit KRTCacheRetainReleasePolicy(std::function<void(const std::string&)> purgeBlock)
        : purgeBlock_(std::move(purgeBlock)) {}

    void retainEntryForKeyString(const std::string& keyString);
    void retainEntriesForKeyStrings(const std::vector<std::string>& keyStrings);
    void retainEntryWithKeyStringProvider(const std::function<std::string()>& provider) { retainEntryForKeyString(provider()); }
    void releaseEntryForKeyString(const std::string& keyString);
    void releaseEntriesForKeyStrings(const std::vector<std::string>& keyStrings);
    void releaseEntryWithKeyStringProvider(const std::function<std::string()>& provider) { releaseEntryForKeyString(provider()); }
    bool isEntryRetainedForKeyString(const std::string& keyString) const;
    std::set<std::string> retainedKeyStrings() const;

private:
    std::function<void(const std::string&)> purgeBlock_;
    // A key never has a count in both maps; counts are always above zero.
    std::unordered_map<std::string, std::size_t> entryRetainCounts_;
    std::unordered_map<std::string, std::size_t> negativeEntryRetainCounts_;
};
