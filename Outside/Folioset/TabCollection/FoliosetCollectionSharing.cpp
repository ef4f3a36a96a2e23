// Shared tab groups in the collection: items by UUID, participants' presence and the flag that
// some tab group holds a share record. Presence and strings live in the engine's sync data
// entries; a participant identifier is outside input and only ever a part of a key's value
// lookup, compared literally.
#include <charconv>

#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

using outside::Data;

namespace {

constexpr const char* kPresencePrefix = "TabGroupSync.Presence.";
constexpr const char* kContainsShareKey = "TabGroupSync.ContainsQSShareRecord";
constexpr const char* kStringPrefix = "TabGroupSync.String.";

std::string presenceKey(const std::string& participantID) { return kPresencePrefix + participantID; }

// "<tab group server ID>\\0<tab server ID>[\\0<expiration, seconds since the reference date>]".
struct Presence {
    std::string tabGroupServerID;
    std::string tabServerID;
    std::optional<outside::Date> expiration;
};

std::optional<Presence> decodePresence(const Data& data) {
    const std::string text(data.begin(), data.end());
    const auto split = text.find('\0');
    if (split == std::string::npos) return std::nullopt;
    Presence presence{text.substr(0, split), text.substr(split + 1), std::nullopt};
    const auto expirationStart = presence.tabServerID.find('\0');
    if (expirationStart != std::string::npos) {
        const std::string seconds = presence.tabServerID.substr(expirationStart + 1);
        presence.tabServerID.resize(expirationStart);
        double value = 0;
        const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
        if (error == std::errc() && end == seconds.data() + seconds.size()) presence.expiration = outside::Date{value};
    }
    return presence;
}

}  // namespace

QNBookmarkItemRef FoliosetCollection::bookmarkWithUUID(const std::string& uuid) const {
    if (uuid.empty()) return nullptr;
    for (const auto& [localID, parent] : accessor_.copyLocalIDsAndParentLocalIDsOfAllItems(database_)) {
        (void)parent;
        auto item = accessor_.copyItemWithLocalID(localID, database_);
        if (item && accessor_.copyUUIDWithItem(item) == uuid) return item;
    }
    return nullptr;
}

std::optional<std::string> FoliosetCollection::currentTabServerIDPresenceForParticipant(const std::string& participantID,
                                                                                        std::string* tabGroupServerID) const {
    if (participantID.empty()) return std::nullopt;
    auto data = syncDataForKey(presenceKey(participantID));
    auto presence = data ? decodePresence(*data) : std::nullopt;
    if (!presence) return std::nullopt;
    if (tabGroupServerID) *tabGroupServerID = presence->tabGroupServerID;
    return presence->tabServerID;
}

bool FoliosetCollection::setPresenceInTabWithServerID(const std::string& tabServerID, const std::string& tabGroupServerID,
                                                      const std::string& participantID, std::optional<outside::Date> expiration) {
    if (participantID.empty() || tabServerID.empty()) return false;
    std::string text = tabGroupServerID;
    text.push_back('\0');
    text += tabServerID;
    if (expiration) {
        char seconds[64];
        const auto written = std::to_chars(seconds, seconds + sizeof seconds, expiration->secondsSinceReferenceDate);
        text.push_back('\0');
        text.append(seconds, written.ptr);
    }
    return setSyncData(Data(text.begin(), text.end()), presenceKey(participantID));
}

bool FoliosetCollection::removePresenceForParticipant(const std::string& participantID, const std::string& tabGroupServerID) {
    std::string group;
    if (!currentTabServerIDPresenceForParticipant(participantID, &group) || group != tabGroupServerID) return false;
    return setSyncData(std::nullopt, presenceKey(participantID));
}

std::vector<std::string> FoliosetCollection::participantsWithPresenceInTabWithServerID(const std::string& tabServerID) const {
    std::vector<std::string> out;
    for (const auto& [key, data] : allSyncDataForKeysWithPrefix(kPresencePrefix)) {
        auto presence = decodePresence(data);
        if (presence && presence->tabServerID == tabServerID) out.push_back(key.substr(std::string_view(kPresencePrefix).size()));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> FoliosetCollection::removeUnusedPresenceRecords(outside::Date now) {
    std::vector<std::pair<std::string, std::string>> removed;
    for (const auto& [key, data] : allSyncDataForKeysWithPrefix(kPresencePrefix)) {
        auto presence = decodePresence(data);
        const bool unused = !presence || (presence->expiration && *presence->expiration <= now) ||
                            !bookmarkWithServerID(presence->tabServerID, true) || !bookmarkWithServerID(presence->tabGroupServerID, true);
        if (!unused || !setSyncData(std::nullopt, key)) continue;
        if (presence) removed.emplace_back(presence->tabGroupServerID, presence->tabServerID);
    }
    return removed;
}

bool FoliosetCollection::containsQSShareRecord() const {
    auto data = syncDataForKey(kContainsShareKey);
    return data && !data->empty() && (*data)[0] == '1';
}

bool FoliosetCollection::setContainsQSShareRecord(bool contains) {
    return setSyncData(contains ? std::optional<Data>(Data{'1'}) : std::nullopt, kContainsShareKey);
}

bool FoliosetCollection::updateContainsQSShareRecord() {
    bool contains = false;
    for (const auto& [localID, parent] : accessor_.copyLocalIDsAndParentLocalIDsOfAllItems(database_)) {
        (void)parent;
        auto item = accessor_.copyItemWithLocalID(localID, database_);
        if (!item || accessor_.itemTypeWithItem(item) != 1) continue;
        auto bytes = accessor_.copySyncDataWithItem(item);
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        if (syncData && syncData->shareRecord()) {
            contains = true;
            break;
        }
    }
    return setContainsQSShareRecord(contains);
}

std::optional<std::string> FoliosetCollection::syncStringForKey(const std::string& key) const {
    auto data = syncDataForKey(kStringPrefix + key);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

bool FoliosetCollection::syncSetString(const std::optional<std::string>& value, const std::string& forKey) {
    return setSyncData(value ? std::optional<Data>(Data(value->begin(), value->end())) : std::nullopt, kStringPrefix + forKey);
}
