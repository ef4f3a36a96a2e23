// The tab collection of one browser store: the collection's tree holds profiles (folders of
// subtype QNProfileFolderSubtype under the root) and tab groups (folders of subtype
// QNTabGroupFolderSubtype, under the root for the default profile or under a profile), their
// tabs being the bookmarks inside. Titles are the "Title" attribute.
//
// The subtypes are the library's own item and folder types, which the tab group records'
// configurations match: a tab group is a plain folder (0) and a tab a plain bookmark (0); a
// tab group's list of scoped bookmarks is a folder of subtype 4 and each scoped bookmark a
// bookmark of subtype 2; a device entry is a folder of subtype 5 (QNDeviceFolderSubtype) and a
// profile one of subtype 6. Files written before kept profiles, tab groups and device folders
// under subtypes 10 to 13 and scoped bookmarks under subtype 1; opening such a file moves them
// to these (the store's schema step 4).
//
// Used on the main queue only.
#pragma once

#include "Outside/Folioset/TabCollection/FoliosetCollection.h"
#include "Outside/Velloway/Profiles/KRTProfileServices.h"

inline constexpr std::int64_t QNProfileFolderSubtype = 6;
inline constexpr std::int64_t QNTabGroupFolderSubtype = 0;
inline constexpr std::int64_t QNTabGroupScopedBookmarkListFolderSubtype = 4;
inline constexpr std::int64_t QNTabGroupScopedBookmarkSubtype = 2;

// Whether `item` is a tab group: a folder of QNTabGroupFolderSubtype other than the root (a
// plain folder too, which holds the whole tree and is no tab group).
bool QNIsTabGroupFolder(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& item);
// The server IDs of the placeholder items that stand for a shared tab group on devices too old
// for shared tab groups start with this; the sync engine ignores such records when fetched.
inline constexpr const char* KRTSharedTabGroupLegacyPlaceholderServerIDPrefix = "SharedTabGroupLegacyPlaceholder_";

struct QNIndexableProfile {
    std::int64_t identifier;  // the profile folder's local ID
    std::string uuid;
    std::string displayTitle;
};

struct QNIndexableTabGroup {
    std::int64_t identifier;
    std::string uuid;
    std::string displayTitle;
};

class FoliosetTabCollection : public FoliosetCollection, public KRTProfileProvider {
public:
    // Nothing when the database cannot be opened.
    static std::shared_ptr<FoliosetTabCollection> initWithConfiguration(const QNCollectionConfiguration& configuration);

    std::vector<QNIndexableProfile> indexableProfiles() const;
    // True when the user made a profile besides the default one.
    bool hasMultipleProfiles() const override { return !indexableProfiles().empty(); }
    // Tab groups of the default profile that have a title, in order.
    std::vector<QNIndexableTabGroup> indexableNamedTabGroupsInDefaultProfile() const;
    // Every tab group of a profile (BookmarksRootID: the default profile), named or not, in order.
    std::vector<QNIndexableTabGroup> tabGroupsInProfile(std::int64_t profileLocalID) const {
        return foldersOfSubtype(QNTabGroupFolderSubtype, profileLocalID);
    }

    // A new profile, or a tab group in a profile (BookmarksRootID: the default profile).
    QNBookmarkItemRef createProfile(const std::string& title);
    QNBookmarkItemRef createTabGroup(const std::string& title, std::int64_t profileLocalID);
    // A tab group standing for `sharedTabGroup` on devices too old for shared tab groups: under
    // the root, named like it, holding one tab titled like it that opens the share's link (when
    // its sync data holds the share). Server IDs are the shared tab group's with
    // KRTSharedTabGroupLegacyPlaceholderServerIDPrefix in front (the tab's with "/Link" after).
    // Its making is not logged as a local change (it is to live as records only). Answers the
    // placeholder's local ID, or QNBookmarkNotFoundID when it cannot be made.
    std::int64_t createLegacyPlaceholderTabGroupBookmarksForSharedTabGroup(const QNBookmarkItemRef& sharedTabGroup);

protected:
    using FoliosetCollection::FoliosetCollection;

private:
    QNBookmarkItemRef createTitledFolder(std::int64_t subtype, std::int64_t parent, const std::string& title);
    std::vector<QNIndexableTabGroup> foldersOfSubtype(std::int64_t subtype, std::int64_t parent) const;
};
