/*
 * Keeps the start page's ordered list of section descriptors and answers queries by filtering it.
 * The list comes from the storage, or from the defaults when nothing is stored. A change made here
 * is written back and then announced; a change made elsewhere arrives through the storage's
 * notices, which reload the list and announce it the same way.
 */
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"

#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"

namespace {

std::mutex& startPageDefaultManagerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<KRTStartPageSectionManager>& startPageDefaultManagerSlot() {
    static std::shared_ptr<KRTStartPageSectionManager> manager;
    return manager;
}

}  // namespace

std::shared_ptr<KRTStartPageSectionManager> KRTStartPageSectionManager::defaultManager() {
    std::lock_guard lock(startPageDefaultManagerMutex());
    auto& slot = startPageDefaultManagerSlot();
    // A manager made here has no storage, so its changes last as long as it does. Setting a null
    // default manager makes the next call build a new one.
    if (!slot) slot = make(nullptr);
    return slot;
}

void KRTStartPageSectionManager::setDefaultManager(std::shared_ptr<KRTStartPageSectionManager> manager) {
    std::lock_guard lock(startPageDefaultManagerMutex());
    startPageDefaultManagerSlot() = std::move(manager);
}

std::shared_ptr<KRTStartPageSectionManager> KRTStartPageSectionManager::make(std::shared_ptr<KRTStartPageSectionManagerStorage> storage) {
    std::shared_ptr<KRTStartPageSectionManager> manager(new KRTStartPageSectionManager(std::move(storage)));
    if (manager->storage_) {
        // Subscribing happens here and not in the constructor because a weak reference needs the
        // owning shared_ptr to exist. The manager holds the subscription, so a strong capture
        // could keep the manager alive through its own callback.
        std::weak_ptr<KRTStartPageSectionManager> weak = manager;
        manager->storageSubscription_ = manager->storage_->keyValueChanges.subscribe([weak](const KRTStartPageSectionManagerStorageChange& change) {
            if (change.isPrior || change.key != KRTStartPageSectionManagerStorageKey) return;
            if (auto strong = weak.lock(); strong && !strong->writingToStorage_) {
                // The reload comes before the post, so observers that ask for sections() see the
                // new list.
                strong->reloadFromStorage();
                strong->postSectionsDidChange();
            }
        });
    }
    return manager;
}

KRTStartPageSectionManager::KRTStartPageSectionManager(std::shared_ptr<KRTStartPageSectionManagerStorage> storage)
    : storage_(std::move(storage)) {
    reloadFromStorage();
}

// FrequentlyVisited is listed twice with different flags, so an identifier alone does not name a
// single entry.
std::vector<KRTStartPageSectionDescriptor> KRTStartPageSectionManager::defaultSectionDescriptors() {
    return {
        {KRTStartPageSectionFavorites, true, false},
        {KRTStartPageSectionFrequentlyVisited, true, false},
        {KRTStartPageSectionPrivacyReport, true, false},
        {KRTStartPageSectionSuggestions, true, false},
        {KRTStartPageSectionReadingList, true, false},
        {KRTStartPageSectionCloudTabs, true, false},
        {KRTStartPageSectionTabGroupFavorites, true, false},
        {KRTStartPageSectionRecentlyClosedTabs, false, false},
        {KRTStartPageSectionResumeBrowsing, true, false},
        {KRTStartPageSectionHighlights, true, true},
        {KRTStartPageSectionFrequentlyVisited, true, true},
    };
}

void KRTStartPageSectionManager::reloadFromStorage() {
    auto stored = storage_ ? storage_->startPageSectionDescriptors() : std::nullopt;
    // A stored list that is missing or empty gives the defaults, so the list does not end up empty
    // after a load. The defaults are not written back here.
    descriptors_ = stored && !stored->empty() ? std::move(*stored) : defaultSectionDescriptors();
}

void KRTStartPageSectionManager::postSectionsDidChange() {
    outside::NotificationCenter::defaultCenter().post(KRTStartPageSectionManagerSectionsDidChangeNotification, this);
}

// Together with suggestionsDataSourceSections() this splits the list in two: a descriptor appears
// in exactly one of the results, in stored order.
std::vector<KRTStartPageSectionDescriptor> KRTStartPageSectionManager::sections() const {
    std::vector<KRTStartPageSectionDescriptor> out;
    for (const auto& descriptor : descriptors_) {
        if (!descriptor.isSuggestionsDataSource) out.push_back(descriptor);
    }
    return out;
}

std::vector<KRTStartPageSectionDescriptor> KRTStartPageSectionManager::suggestionsDataSourceSections() const {
    std::vector<KRTStartPageSectionDescriptor> out;
    for (const auto& descriptor : descriptors_) {
        if (descriptor.isSuggestionsDataSource) out.push_back(descriptor);
    }
    return out;
}

// Covers both kinds of section, so an identifier with two enabled entries appears twice.
std::vector<std::string> KRTStartPageSectionManager::enabledSectionIdentifiers() const {
    std::vector<std::string> out;
    for (const auto& descriptor : descriptors_) {
        if (descriptor.isEnabled) out.push_back(descriptor.identifier);
    }
    return out;
}

void KRTStartPageSectionManager::setSectionEnabled(const std::string& identifier, bool enabled) {
    bool changed = false;
    // The loop goes on after a match, so every entry with this identifier is switched, and the
    // change is still written and posted once.
    for (auto& descriptor : descriptors_) {
        if (descriptor.identifier == identifier && descriptor.isEnabled != enabled) {
            descriptor.isEnabled = enabled;
            changed = true;
        }
    }
    // An unknown identifier or a value already set causes no write and no notification.
    if (!changed) return;
    if (storage_) {
        // The storage's notice of this write is the manager's own change, posted once below.
        writingToStorage_ = true;
        storage_->setStartPageSectionDescriptors(descriptors_);
        // The flag covers notices that arrive during the write; one arriving later is handled like
        // a change from elsewhere.
        writingToStorage_ = false;
    }
    postSectionsDidChange();
}
