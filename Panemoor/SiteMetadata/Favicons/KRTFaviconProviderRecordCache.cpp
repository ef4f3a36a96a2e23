/*
 * Keeps one map from icon URL to info, which answers the lookups, and a second from icon UUID to
 * URL, which lets records be replaced or removed when only the UUID is known. Lookups return
 * copies, so a later change does not affect an answer already given.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderRecordCache.h"

std::optional<KRTFaviconProviderIconInfo> KRTFaviconProviderRecordCache::iconInfoForURLString(const std::string& iconURLString) const {
    auto found = iconURLStringToInfoDictionary_.find(iconURLString);
    return found == iconURLStringToInfoDictionary_.end() ? std::nullopt : std::optional(found->second);
}

void KRTFaviconProviderRecordCache::setDateAdded(outside::Date dateAdded, const std::string& forFaviconURLString,
                                                 const std::string& iconUUID, outside::imaging::Size iconSize,
                                                 bool hasGeneratedResolutions) {
    // A UUID belongs to one URL at a time: if u1 was stored under a and now comes with b, a's info
    // is dropped, or a would go on answering with u1. The info goes first because its key is read
    // from the entry erased next.
    if (auto previous = iconUUIDToURLStringDictionary_.find(iconUUID); previous != iconUUIDToURLStringDictionary_.end()) {
        iconURLStringToInfoDictionary_.erase(previous->second);
        iconUUIDToURLStringDictionary_.erase(previous);
    }
    iconURLStringToInfoDictionary_.insert_or_assign(
        forFaviconURLString,
        KRTFaviconProviderIconInfo(std::nullopt, forFaviconURLString, iconUUID, dateAdded, iconSize, hasGeneratedResolutions, false));
    iconUUIDToURLStringDictionary_[iconUUID] = forFaviconURLString;
}

std::optional<outside::Date> KRTFaviconProviderRecordCache::dateAddedForFaviconURLString(const std::string& iconURLString,
                                                                                         std::string* iconUUID,
                                                                                         outside::imaging::Size* size) const {
    auto info = iconInfoForURLString(iconURLString);
    // With no record both out-parameters stay untouched; either pointer may be null.
    if (!info) return std::nullopt;
    if (iconUUID) *iconUUID = info->UUIDString().value_or("");
    if (size) *size = info->size();
    return info->dateAdded();
}

void KRTFaviconProviderRecordCache::removeAllRecords() {
    iconURLStringToInfoDictionary_.clear();
    iconUUIDToURLStringDictionary_.clear();
}

void KRTFaviconProviderRecordCache::removeRecordForIconUUIDs(const std::vector<std::string>& iconUUIDs) {
    for (const auto& uuid : iconUUIDs) {
        auto found = iconUUIDToURLStringDictionary_.find(uuid);
        // Unknown UUIDs are skipped, and so is the second occurrence of a repeated one.
        if (found == iconUUIDToURLStringDictionary_.end()) continue;
        iconURLStringToInfoDictionary_.erase(found->second);
        iconUUIDToURLStringDictionary_.erase(found);
    }
}
