/*
 * Presents a tab collection as profiles and tab groups, reading the store anew for each lookup,
 * and turns changes into observer calls. Changes of single items arrive through a listener
 * registered at construction and are traced to their groups with the help of tabGroupOfTab_, which
 * reading tabs fills. Profile records that were changed without being persisted lie in memory and
 * hide the stored ones. Store work is done under storeMutex_, which is recursive because the
 * lookups call one another; removing a group and updating a profile release it before they tell
 * the observers.
 */
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"

#include <algorithm>

QNTabGroupManager::QNTabGroupManager(std::shared_ptr<FoliosetTabCollection> collection) : collection_(std::move(collection)) {
    // The store tells of every change written through it, whoever writes: the manager passes
    // those of tabs on as changes of their group.
    if (collection_) localChangeListener_ = collection_->addLocalChangeListener([this](std::int64_t localID) { localItemDidChange(localID); });
}

QNTabGroupManager::~QNTabGroupManager() {
    // The listener captured a bare pointer to this manager, while the shared collection may
    // outlive it, so the listener has to go first.
    if (collection_) collection_->removeLocalChangeListener(localChangeListener_);
}

// The caller holds storeMutex_, since tabGroupOfTab_ is written here, and passes a folder that is
// not null.
std::vector<QNTab> QNTabGroupManager::readTabsOfTabGroupFolder(const QNBookmarkItemRef& folder, const std::string& uuid) const {
    std::vector<QNTab> tabs;
    const QNBookmarkDBAccess& access = collection_->accessor();
    const auto text = [&](const char* key, const QNBookmarkItemRef& item) {
        const outside::Value value = access.copyValueForKey(key, item);
        return value.asString() ? *value.asString() : std::string();
    };
    for (std::int64_t id : access.copyLocalIDsInFolderWithLocalID(folder->localID, collection_->database()).value_or(std::vector<std::int64_t>{})) {
        QNBookmarkItemRef item = access.copyItemWithLocalID(id, collection_->database());
        // Only bookmarks directly in the folder are tabs; a subfolder is skipped together with its
        // contents.
        if (!item || access.itemTypeWithItem(item) != 0) continue;
        // Remembering the group now lets a later removal be reported: once the tab is gone, its
        // parent can no longer be asked for.
        tabGroupOfTab_[id] = uuid;
        QNTab tab;
        tab.bookmark = {text("Title", item), text("URL", item)};
        tab.title = tab.bookmark.title;
        // An address that does not parse leaves url empty, while bookmark.address still holds the
        // stored text.
        tab.url = outside::URL::parse(tab.bookmark.address);
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

// Compares the group the tab was last seen in with the one it is in now. A tab last seen in A and
// now in B gives B, then A; one still in A, or deleted from it, gives A alone; an item that
// neither was nor is a tab of a group gives nothing.
std::vector<std::string> QNTabGroupManager::tabGroupUUIDsChangedByItem(std::int64_t localID) const {
    std::lock_guard lock(storeMutex_);
    const QNBookmarkDBAccess& access = collection_->accessor();
    std::vector<std::string> changed;
    std::optional<std::string> before;
    if (auto seen = tabGroupOfTab_.find(localID); seen != tabGroupOfTab_.end()) {
        before = seen->second;
        // The entry is dropped first and put back only when the item is found in a group, so
        // deleted tabs and tabs moved elsewhere leave no stale entry.
        tabGroupOfTab_.erase(seen);
    }
    QNBookmarkItemRef item = access.copyItemWithLocalID(localID, collection_->database());
    if (item && access.itemTypeWithItem(item) == 0) {
        QNBookmarkItemRef folder = access.copyItemWithLocalID(access.parentLocalIDWithItem(item), collection_->database());
        // A bookmark directly under the root or in a folder of another subtype belongs to no tab
        // group.
        if (QNIsTabGroupFolder(access, folder))
            if (auto uuid = access.copyUUIDWithItem(folder); uuid && !uuid->empty()) {
                changed.push_back(*uuid);
                tabGroupOfTab_[localID] = *uuid;
            }
    }
    // At this point the list holds at most the present group, so comparing with its front is
    // enough to avoid naming one group twice.
    if (before && (changed.empty() || changed.front() != *before)) changed.push_back(*before);
    return changed;
}

void QNTabGroupManager::localItemDidChange(std::int64_t localID) {
    for (const std::string& uuid : tabGroupUUIDsChangedByItem(localID)) {
        // Callbacks may add or remove observers, which would invalidate iteration over observers_
        // itself, so the loop walks a copy.
        const auto observers = observers_;
        for (auto* observer : observers) {
            // An observer removed by an earlier callback may already be destroyed. The search
            // compares pointers only, so the stale one is skipped without being touched.
            if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
            observer->tabGroupManagerDidUpdateTabsInTabGroupWithUUID(*this, uuid);
        }
    }
}

// Leaves the tabs of every group empty, so that listing does not read all bookmarks;
// tabGroupWithUUID fills in those of the one group asked for.
std::map<std::string, QNTabGroup> QNTabGroupManager::readTabGroups(std::vector<QNProfile>* namedProfiles) const {
    std::lock_guard lock(storeMutex_);
    std::map<std::string, QNTabGroup> groups;
    auto add = [&](const std::string& profile, std::int64_t localID) {
        // The profile's own group needs no folder, so it is there even without a collection.
        QNTabGroup own;
        own.uuid = own.profileIdentifier = profile;
        own.isLocal = true;
        groups.emplace(profile, own);
        if (!collection_) return;
        for (const auto& folder : collection_->tabGroupsInProfile(localID)) {
            QNTabGroup group;
            group.uuid = folder.uuid;
            group.title = folder.displayTitle;
            group.profileIdentifier = profile;
            group.isNamed = !folder.displayTitle.empty();
            // A group without a UUID could not be looked up and is left out. For a duplicate UUID
            // emplace keeps the entry that came first.
            if (!group.uuid.empty()) groups.emplace(group.uuid, std::move(group));
        }
    };
    add(KRTDefaultProfileIdentifierInTabCollection, BookmarksRootID);
    if (collection_)
        for (const auto& folder : collection_->indexableProfiles()) {
            if (folder.uuid.empty()) continue;
            add(folder.uuid, folder.identifier);
            // Only identifier and title are filled in; profileWithIdentifier reads the start page
            // layout and the settings as well.
            if (namedProfiles) namedProfiles->push_back(QNProfile{folder.uuid, folder.displayTitle, std::nullopt, {}});
        }
    return groups;
}

std::optional<QNTabGroup> QNTabGroupManager::tabGroupWithUUID(const std::string& uuid) const {
    std::lock_guard lock(storeMutex_);
    auto groups = readTabGroups(nullptr);
    auto found = groups.find(uuid);
    if (found == groups.end()) return std::nullopt;
    QNTabGroup group = std::move(found->second);
    // Without a collection every group is local, so this test also guards the use of collection_
    // below.
    if (!group.isLocal)
        if (QNBookmarkItemRef folder = collection_->bookmarkWithUUID(uuid)) group.tabs = readTabsOfTabGroupFolder(folder, uuid);
    return group;
}

std::optional<QNTabGroup> QNTabGroupManager::removedTabGroupWithUUID(const std::string& uuid) const {
    std::lock_guard lock(storeMutex_);
    auto found = removedTabGroups_.find(uuid);
    return found == removedTabGroups_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<QNProfile> QNTabGroupManager::namedProfiles() const {
    std::vector<QNProfile> profiles;
    readTabGroups(&profiles);
    return profiles;
}

bool QNTabGroupManager::removeTabGroupWithUUID(const std::string& uuid) {
    // The copy, tabs included, has to be taken before the deletion, as the store cannot give it
    // afterwards.
    auto group = tabGroupWithUUID(uuid);
    if (!group || group->isLocal || !collection_) return false;
    {
        std::lock_guard lock(storeMutex_);
        auto item = collection_->bookmarkWithUUID(uuid);
        if (!item || !collection_->deleteBookmark(item, true)) return false;
        // Kept only once the deletion succeeded, and before the observers are told, so that they
        // can already ask removedTabGroupWithUUID from their callback.
        removedTabGroups_[uuid] = *group;
    }
    const auto observers = observers_;
    for (auto* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        observer->tabGroupManagerDidRemoveTabGroupWithUUID(*this, uuid);
    }
    return true;
}

// Finds the folder that holds a profile's attributes; callers hold storeMutex_. The default
// profile is fetched by local ID because its identifier is a fixed name and not a folder's UUID.
QNBookmarkItemRef QNTabGroupManager::profileItem(const std::string& identifier) const {
    if (!collection_) return nullptr;
    const auto& accessor = collection_->accessor();
    if (identifier == KRTDefaultProfileIdentifierInTabCollection) return accessor.copyItemWithLocalID(BookmarksRootID, collection_->database());
    auto item = collection_->bookmarkWithUUID(identifier);
    // A tab group has a UUID too, so the subtype test keeps one from being taken for a profile.
    if (!item || accessor.itemTypeWithItem(item) != 1 || accessor.folderTypeWithFolder(item) != QNProfileFolderSubtype) return nullptr;
    return item;
}

std::optional<QNProfile> QNTabGroupManager::profileWithIdentifier(const std::string& identifier) const {
    std::lock_guard lock(storeMutex_);
    auto unpersisted = std::find_if(unpersistedProfiles_.begin(), unpersistedProfiles_.end(),
                                    [&](const QNProfile& profile) { return profile.identifier == identifier; });
    // The record in memory is returned whole, not merged with the stored attributes.
    if (unpersisted != unpersistedProfiles_.end()) return *unpersisted;
    auto item = profileItem(identifier);
    if (!item) return std::nullopt;
    const auto& accessor = collection_->accessor();
    QNProfile profile{identifier, {}, std::nullopt, {}};
    // For each of the three attributes, a missing value or one of another type leaves the field at
    // its empty default.
    if (auto title = accessor.copyValueForKey("Title", item); title.asString()) profile.title = *title.asString();
    if (auto settings = accessor.copyValueForKey(QNProfileSettingsKey, item); settings.asDictionary()) profile.settings = *settings.asDictionary();
    if (auto data = accessor.copyValueForKey(QNProfileStartPageSectionsDataKey, item); data.asData()) {
        profile.startPageSectionsDataRepresentation = *data.asData();
    }
    return profile;
}

// Works on a copy: reads the current record, lets the block change the copy, notes which fields
// differ, then keeps the result and tells the observers. An unknown identifier ends it early, with
// the block never run and the completion given false.
void QNTabGroupManager::updateProfileWithIdentifier(const std::string& identifier, bool persist,
                                                    const std::function<void(QNMutableProfile&)>& block,
                                                    std::function<void(bool)> completionHandler) {
    auto current = profileWithIdentifier(identifier);
    if (!current) {
        if (completionHandler) completionHandler(false);
        return;
    }
    QNMutableProfile changed;
    static_cast<QNProfile&>(changed) = *current;
    // The block runs before this method takes storeMutex_, so slow work in it does not hold up
    // lookups on other queues.
    block(changed);
    // Undoes any change the block made to the identifier, under which the record is looked up and
    // kept.
    changed.identifier = identifier;

    // Worked out from the two records before anything is stored: a block that changes only the
    // title gives the single key "Title".
    QNProfileDifference difference;
    if (changed.title != current->title) difference.changedKeys.push_back("Title");
    if (changed.startPageSectionsDataRepresentation != current->startPageSectionsDataRepresentation) {
        difference.changedKeys.push_back(QNProfileStartPageSectionsDataKey);
    }
    if (changed.settings != current->settings) difference.changedKeys.push_back(QNProfileSettingsKey);
    bool kept = true;
    std::unique_lock lock(storeMutex_);
    // Dropped in both cases: a new unpersisted record takes its place, and a persisted one would
    // otherwise stay hidden behind it, because lookups search this list first.
    std::erase_if(unpersistedProfiles_, [&](const QNProfile& profile) { return profile.identifier == identifier; });
    if (persist) {
        auto item = profileItem(identifier);
        // collection_ cannot be null here, since without a collection no profile would have been
        // found above.
        const auto& accessor = collection_->accessor();
        kept = item && collection_->performDatabaseUpdatesWithTransaction(
                           [&] {
                               const outside::Value blob = changed.startPageSectionsDataRepresentation
                                                               ? outside::Value(*changed.startPageSectionsDataRepresentation)
                                                               : outside::Value();
                               if (!accessor.setValue(blob, QNProfileStartPageSectionsDataKey, item)) return false;
                               // Only a change of the settings is written (and so marked for sync).
                               const outside::Value settings = changed.settings.empty() ? outside::Value() : outside::Value(changed.settings);
                               if (changed.settings != current->settings && !accessor.setValue(settings, QNProfileSettingsKey, item)) return false;
                               return identifier == KRTDefaultProfileIdentifierInTabCollection ||
                                      accessor.setValue(outside::Value(changed.title), "Title", item);
                           },
                           false);
    } else {
        unpersistedProfiles_.push_back(changed);
    }
    // Released before the callbacks, so that an observer waiting on another queue's lookup does
    // not block it.
    lock.unlock();
    // A refused write or a block that changed nothing reaches no observer.
    if (kept && !difference.changedKeys.empty()) {
        const auto observers = observers_;
        for (auto* observer : observers) {
            if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
            observer->tabGroupManagerDidUpdateProfileWithIdentifier(*this, identifier, difference);
        }
    }
    // Called last, after the observers. An update that changed nothing still counts as kept, so
    // false means an unknown profile or a failed write.
    if (completionHandler) completionHandler(kept);
}

std::optional<QNTabGroupShareRecord> QNTabGroupManager::shareRecordForTabGroup(const QNTabGroup& /*tabGroup*/) const {
    return std::nullopt;
}

void QNTabGroupManager::addTabGroupObserver(QNTabGroupManagerObserver* observer) {
    // Null and repeated registrations are ignored, so an observer added twice is told once and
    // needs a single removal.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void QNTabGroupManager::removeTabGroupObserver(QNTabGroupManagerObserver* observer) {
    // Removing an observer that is not registered does nothing. A removal from within a callback
    // is fine too, as the notifying loops walk copies and check this list before each call.
    std::erase(observers_, observer);
}
