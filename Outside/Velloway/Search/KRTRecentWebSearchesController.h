// The web searches a browsing profile ran recently, newest first, kept in memory per profile.
// A profile has a store once the host has opened one for it; until then the lookup gives none.
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KRTRecentWebSearchEntry {
public:
    explicit KRTRecentWebSearchEntry(std::string searchString) : searchString_(std::move(searchString)) {}
    const std::string& searchString() const { return searchString_; }

private:
    std::string searchString_;
};
using KRTRecentWebSearchEntryPtr = std::shared_ptr<const KRTRecentWebSearchEntry>;

class KRTRecentWebSearchesController {
public:
    virtual ~KRTRecentWebSearchesController() = default;
    // The most searches a profile keeps; older ones are forgotten.
    static constexpr std::size_t maximumRecentSearches = 50;

    // The store of the profile, or none when the profile has none.
    static std::shared_ptr<KRTRecentWebSearchesController> recentWebSearchesControllerForProfileIdentifier(const std::string& profileIdentifier);
    // The store of the profile, opened when it has none yet.
    static std::shared_ptr<KRTRecentWebSearchesController> openForProfileIdentifier(const std::string& profileIdentifier);
    // Forgets the profile's store (its searches go with it).
    static void closeForProfileIdentifier(const std::string& profileIdentifier);

    // Records a search as the newest; the same text searched again moves to the front.
    void addRecentSearch(const std::string& searchString);
    // Removes the search of exactly this text, if it is kept.
    void clearRecentSearch(const std::string& searchString);
    // The searches to list, newest first; calls `completion` once. This store answers at once on
    // the caller's thread; a store kept elsewhere may answer later, on another thread.
    virtual void recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler(
        const std::function<void(std::optional<std::vector<KRTRecentWebSearchEntryPtr>>)>& completion) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> searches_;
};
