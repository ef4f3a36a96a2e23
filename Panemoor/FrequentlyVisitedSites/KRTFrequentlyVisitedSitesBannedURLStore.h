// The URLs the user removed from the frequently visited sites, kept per profile in a small
// property list file (an array of URL strings, written atomically, 0600) so that they stay
// removed after a restart. URL strings are compared exactly as stored. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Outside/Base/Result.h"

class KRTFrequentlyVisitedSitesBannedURLStore {
public:
    // Reads the file when it exists; a file that cannot be read as a list of strings fails.
    static outside::Result<std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore>> openAtPath(std::filesystem::path path);

    bool containsURLString(const std::string& urlString) const;
    // Adds and writes the file; on a failed write the URL is not added.
    outside::Status addURLString(const std::string& urlString);

    KRTFrequentlyVisitedSitesBannedURLStore(std::filesystem::path path, std::set<std::string> urlStrings)
        : path_(std::move(path)), urlStrings_(std::move(urlStrings)) {}

private:
    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::set<std::string> urlStrings_;  // guarded by mutex_
};
