// The browser's store of profiles and tab groups as the interface reads it, over one tab
// collection: a profile's record (its identifier, title and start page layout bytes), updates
// of that record, the sharing record of a tab group, and observers told of changes.
//
// The default profile (identifier KRTDefaultProfileIdentifierInTabCollection) is the
// collection's root; every other profile is a profile folder, named by its UUID.
//
// Used on the main queue.
#pragma once

#include <functional>
#include <memory>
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
};

// The record an update block changes; what it leaves alone stays as stored.
struct QNMutableProfile : QNProfile {};

// What an update changed, by attribute key.
struct QNProfileDifference {
    std::vector<std::string> changedKeys;
};

struct QNTab {
    std::string title;
    std::optional<outside::URL> url;
};

struct QNTabGroup {
    std::string uuid;
    std::string title;
    std::vector<QNTab> tabs;
    // The page that stands for the group (its first tab's, as a rule); none without tabs.
    std::optional<outside::URL> representativeURL;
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
    virtual void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& /*manager*/, const std::string& /*uuid*/) {}
    virtual void tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& /*manager*/, const std::string& /*identifier*/) {}
};

class QNTabGroupManager {
public:
    explicit QNTabGroupManager(std::shared_ptr<FoliosetTabCollection> collection);
    virtual ~QNTabGroupManager() = default;

    // None for an identifier the store does not know.
    std::optional<QNProfile> profileWithIdentifier(const std::string& identifier) const;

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

    std::shared_ptr<FoliosetTabCollection> collection_;
    std::vector<QNTabGroupManagerObserver*> observers_;
    // Records changed without being persisted, by profile identifier; read before the store.
    std::vector<QNProfile> unpersistedProfiles_;
};
