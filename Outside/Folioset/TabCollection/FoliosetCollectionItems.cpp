// What the browser keeps on the items of a tab collection besides their synced attributes: the
// last selected tab of a tab group, local title and address overrides of tabs, pinned tabs, and
// the start page background images of profiles and tab groups.
#include <sys/stat.h>

#include <set>
#include <system_error>

#include "Outside/Base/UUID.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

using outside::Value;

std::optional<std::filesystem::path> lumora_startPageBackgroundImageFileURLForIdentifier(const std::string& identifier) {
    // Only a UUID names a file here: nothing read from the database can point elsewhere.
    auto uuid = outside::UUID::fromString(identifier);
    if (!uuid) return std::nullopt;
    return QNLumoraContainerPath() / "StartPageBackgroundImages" / uuid->uuidString();
}

std::int64_t FoliosetCollection::lastSelectedChildID(const QNBookmarkItemRef& tabGroup) const {
    return accessor_.copyValueForKey(QNLastSelectedChildIDKey, tabGroup).asInt64().value_or(QNBookmarkNotFoundID);
}

bool FoliosetCollection::setLastSelectedChildID(std::int64_t childID, const QNBookmarkItemRef& tabGroup) {
    if (lastSelectedChildID(tabGroup) == childID) return true;
    return accessor_.setValue(childID == QNBookmarkNotFoundID ? Value() : Value(childID), QNLastSelectedChildIDKey, tabGroup);
}

std::string FoliosetCollection::generateNewServerIDForBookmark(const QNBookmarkItemRef&) const {
    // Random: two devices never make the same one, and a new one is taken only by a new record.
    for (;;) {
        std::string serverID = outside::UUID::random().uuidString();
        if (!bookmarkWithServerID(serverID, false)) return serverID;
    }
}

bool FoliosetCollection::setExtraAttributesValue(const Value& value, const std::string& key, const QNBookmarkItemRef& item) {
    if (key != QNLocalTitleKey && key != QNLocalURLKey) return false;
    if (accessor_.copyValueForKey(key, item) == value) return true;
    return accessor_.setValue(value, key, item);
}

bool FoliosetCollection::isPinned(const QNBookmarkItemRef& tab) const { return accessor_.copyValueForKey("IsPinned", tab).asBool().value_or(false); }

bool FoliosetCollection::setPinned(bool pinned, const std::string& title, const std::string& address, const QNBookmarkItemRef& tab) {
    auto setIfChanged = [&](const Value& value, const char* key) {
        return accessor_.copyValueForKey(key, tab) == value || accessor_.setValue(value, key, tab);
    };
    return setIfChanged(pinned ? Value(true) : Value(), "IsPinned") && setIfChanged(Value(title), "Title") && setIfChanged(Value(address), "URL");
}

bool FoliosetCollection::setStartPageBackgroundImageForBookmark(const std::optional<std::filesystem::path>& source, const QNBookmarkItemRef& item) {
    auto destination = lumora_startPageBackgroundImageFileURLForIdentifier(accessor_.copyUUIDWithItem(item).value_or(""));
    if (!destination) return false;
    std::error_code ec;
    if (!source) {
        std::filesystem::remove(*destination, ec);
        if (ec) return false;
        return accessor_.setValue(Value(), "BackgroundImage", item);
    }
    std::filesystem::create_directories(destination->parent_path(), ec);
    if (ec) return false;
    ::chmod(destination->parent_path().c_str(), 0700);
    // Copied beside the file and renamed over it, so a reader never sees half an image.
    auto partial = *destination;
    partial += ".partial";
    std::filesystem::copy_file(*source, partial, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(partial, *destination, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    return accessor_.setValue(Value(destination->string()), "BackgroundImage", item);
}

std::vector<QNBookmarkItemRef> FoliosetCollection::bookmarksWithSubtype(std::int64_t subtype) const {
    std::vector<QNBookmarkItemRef> out;
    for (const auto& [localID, parent] : accessor_.copyLocalIDsAndParentLocalIDsOfAllItems(database_)) {
        (void)parent;
        auto item = accessor_.copyItemWithLocalID(localID, database_);
        if (item && accessor_.itemTypeWithItem(item) == 1 && accessor_.folderTypeWithFolder(item) == subtype) out.push_back(std::move(item));
    }
    return out;
}

void FoliosetCollection::enumerateDescendantsOfBookmarkID(std::int64_t folderID, const std::function<void(const QNBookmarkItemRef&)>& visit) const {
    std::vector<std::int64_t> stack{folderID};
    std::set<std::int64_t> seen{folderID};
    while (!stack.empty()) {
        const std::int64_t folder = stack.back();
        stack.pop_back();
        auto children = accessor_.copyLocalIDsInFolderWithLocalID(folder, database_);
        // Reversed onto the stack, so the walk keeps folder order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!seen.insert(*it).second) continue;
            stack.push_back(*it);
        }
        if (folder == folderID) continue;
        if (auto item = accessor_.copyItemWithLocalID(folder, database_)) visit(item);
    }
}
