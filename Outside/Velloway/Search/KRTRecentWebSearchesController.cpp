/*
 * Keeps one in-memory list of recent searches per profile in a process-wide registry. Two kinds of
 * lock are at work: the registry's guards the map from profile to store, and each store's own
 * guards its list. Stores are handed out as shared pointers, so work on a store never holds the
 * registry lock.
 */
#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"

#include <algorithm>
#include <map>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<KRTRecentWebSearchesController>> controllers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<KRTRecentWebSearchesController> KRTRecentWebSearchesController::recentWebSearchesControllerForProfileIdentifier(
    const std::string& profileIdentifier) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.controllers.find(profileIdentifier);
    return found == r.controllers.end() ? nullptr : found->second;
}

std::shared_ptr<KRTRecentWebSearchesController> KRTRecentWebSearchesController::openForProfileIdentifier(const std::string& profileIdentifier) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Indexing inserts a null pointer for a new profile, which the next line fills before the lock
    // is released.
    auto& controller = r.controllers[profileIdentifier];
    if (!controller) controller = std::make_shared<KRTRecentWebSearchesController>();
    return controller;
}

void KRTRecentWebSearchesController::closeForProfileIdentifier(const std::string& profileIdentifier) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Drops only the registry's reference; a caller still holding the store can go on using it,
    // and a later open makes a new, empty one.
    r.controllers.erase(profileIdentifier);
}

void KRTRecentWebSearchesController::addRecentSearch(const std::string& searchString) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps each text in the list once, so a repeated search moves forward without
    // pushing out the oldest.
    std::erase(searches_, searchString);
    searches_.insert(searches_.begin(), searchString);
    if (searches_.size() > maximumRecentSearches) searches_.resize(maximumRecentSearches);
}

void KRTRecentWebSearchesController::clearRecentSearch(const std::string& searchString) {
    std::lock_guard lock(mutex_);
    std::erase(searches_, searchString);
}

void KRTRecentWebSearchesController::recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler(
    const std::function<void(std::optional<std::vector<KRTRecentWebSearchEntryPtr>>)>& completion) const {
    std::vector<KRTRecentWebSearchEntryPtr> entries;
    {
        // The lock covers only the copying, so the completion may call back into this store
        // without deadlock.
        std::lock_guard lock(mutex_);
        entries.reserve(searches_.size());
        for (const auto& search : searches_) entries.push_back(std::make_shared<const KRTRecentWebSearchEntry>(search));
    }
    completion(std::move(entries));
}
