// The browser's store of profiles and tab groups as the interface reads it, over one tab
// collection: a profile's record (its identifier, title and start page layout bytes), updates
// of that record, the sharing record of a tab group, and observers told of changes.
//
// The default profile (identifier KRTDefaultProfileIdentifierInTabCollection) is the
// collection's root; every other profile is a profile folder, named by its UUID.
//
// Used on the main queue; the lookups also on others.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"

// The identifier under which the store knows the default profile.
inline constexpr const char* KRTDefaultProfileIdentifierInTabCollection = "DefaultProfile";
// The profile attribute that holds its start page layout.
inline constexpr const char* QNProfileStartPageSectionsDataKey = "CustomStartPageSectionsData";
// The profile attribute that holds the browser's settings of the profile, by setting key.
inline constexpr const char* QNProfileSettingsKey = "ProfileSettings";

struct QNProfile {
    std::string identifier;
    std::string title;
    std::optional<outside::Data> startPageSectionsDataRepresentation;
    outside::Value::Dictionary settings;

    // The identifier extensions and their cloud state know the profile by.
    std::string identifierForExtensions() const { return identifier; }
};

// The record an update block changes; what it leaves alone stays as stored.
struct QNMutableProfile : QNProfile {};

// What an update changed, by attribute key.
struct QNProfileDifference {
    std::vector<std::string> changedKeys;
};

// The bookmark of the store that keeps a tab, as stored: its "Title" and its "URL" text.
struct QNTabBookmark {
    std::string title;
    std::string address;
};

struct QNTab {
    std::string title;
    std::optional<outside::URL> url;
    QNTabBookmark bookmark;
};

struct QNTabGroup {
    std::string uuid;
    std::string title;
    std::vector<QNTab> tabs;  // in the group's order
    // The page that stands for the group (its first tab's, as a rule); none without tabs.
    std::optional<outside::URL> representativeURL;
    // The profile it belongs to (KRTDefaultProfileIdentifierInTabCollection: the default one).
    std::string profileIdentifier;
    // A profile's own group of its windows' tabs, which is no folder of the store: its UUID is
    // the profile's identifier, and it has no title.
    bool isLocal = false;
    // It has a title.
    bool isNamed = false;
    // A private browsing window's group (this store keeps none).
    bool isPrivateBrowsing = false;
};

// Who takes part in a shared tab group, by participant identifier.
struct QNTabGroupShareRecord {
    std::string currentUserParticipant;
    std::string owner;
};

class QNTabGroupManager;

class QNTabGroupManagerObserver {
public:
    virtual ~QNTabGroupManagerObserver() = default;
    virtual void tabGroupManagerDidUpdateProfileWithIdentifier(QNTabGroupManager& /*manager*/, const std::string& /*identifier*/,
                                                               const QNProfileDifference& /*difference*/) {}
    // A tab of the group was added, changed, moved into it or removed from it here.
    virtual void tabGroupManagerDidUpdateTabsInTabGroupWithUUID(QNTabGroupManager& /*manager*/, const std::string& /*uuid*/) {}
    virtual void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& /*manager*/, const std::string& /*uuid*/) {}
    virtual void tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& /*manager*/, const std::string& /*identifier*/) {}
};

class QNTabGroupManager {
public:
    explicit QNTabGroupManager(std::shared_ptr<FoliosetTabCollection> collection);
    virtual ~QNTabGroupManager();
    QNTabGroupManager(const QNTabGroupManager&) = delete;
    QNTabGroupManager& operator=(const QNTabGroupManager&) = delete;

    // None for an identifier the store does not know.
    virtual std::optional<QNProfile> profileWithIdentifier(const std::string& identifier) const;
    // The profile with that server identifier (the identifier the store and the profile's
    // extensions know it by); none when the store has no such profile.
    std::optional<QNProfile> profileWithServerID(const std::string& serverID) const { return profileWithIdentifier(serverID); }

    // The tab group with that UUID (a folder of the store with its tabs, or a profile's own
    // local group); none for a UUID the store does not know. The lookups and profileWithIdentifier may be
    // asked on any queue.
    virtual std::optional<QNTabGroup> tabGroupWithUUID(const std::string& uuid) const;
    // A tab group as it was when removeTabGroupWithUUID removed it; none for any other.
    virtual std::optional<QNTabGroup> removedTabGroupWithUUID(const std::string& uuid) const;
    // The profiles besides the default one, in the store's order.
    virtual std::vector<QNProfile> namedProfiles() const;
    // Removes a tab group folder with its tabs (the removal is sent to the other devices),
    // keeps what it was for removedTabGroupWithUUID, then tells the observers. False for a
    // UUID that names no tab group folder, or when the store refused.
    bool removeTabGroupWithUUID(const std::string& uuid);

    // Lets `block` change the profile's record and stores what it changed (on disk when
    // `persist`, else for this process's manager only), then tells the observers. The
    // completion, when given, gets whether the profile was found and the change kept.
    void updateProfileWithIdentifier(const std::string& identifier, bool persist, const std::function<void(QNMutableProfile&)>& block,
                                     std::function<void(bool)> completionHandler);

    // The sharing record of a shared tab group; none for a group that is not shared. This
    // store keeps no sharing records of its own: a store that learns of shares answers them.
    virtual std::optional<QNTabGroupShareRecord> shareRecordForTabGroup(const QNTabGroup& tabGroup) const;

    // Observers are not owned; an observer removes itself before it goes.
    void addTabGroupObserver(QNTabGroupManagerObserver* observer);
    void removeTabGroupObserver(QNTabGroupManagerObserver* observer);

    const std::shared_ptr<FoliosetTabCollection>& collection() const { return collection_; }

private:
    QNBookmarkItemRef profileItem(const std::string& identifier) const;
    // Every tab group by UUID, and the named profiles when asked.
    std::map<std::string, QNTabGroup> readTabGroups(std::vector<QNProfile>* namedProfiles) const;
    std::vector<QNTab> readTabsOfTabGroupFolder(const QNBookmarkItemRef& folder, const std::string& uuid) const;
    // The tab groups whose tabs a change of this item of the store changed: the group it is a
    // tab of now, and the one it was last seen in when it moved out of that.
    std::vector<std::string> tabGroupUUIDsChangedByItem(std::int64_t localID) const;
    void localItemDidChange(std::int64_t localID);

    // Held around every use of the store, so that the lookups can come from any queue.
    mutable std::recursive_mutex storeMutex_;
    std::map<std::string, QNTabGroup> removedTabGroups_;  // storeMutex_
    // The group each tab was last seen in, by the tab's local ID.
    mutable std::map<std::int64_t, std::string> tabGroupOfTab_;  // storeMutex_

    std::shared_ptr<FoliosetTabCollection> collection_;
    std::vector<QNTabGroupManagerObserver*> observers_;
    std::uint64_t localChangeListener_ = 0;
    // Records changed without being persisted, by profile identifier; read before the store.
    std::vector<QNProfile> unpersistedProfiles_;
};
