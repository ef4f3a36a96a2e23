#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderIconInfo.h"

// Icon infos by icon URL for the icons whose rows were written or read during this run, so
// icon-URL questions need no query. Not thread-safe (one serial caller).
class KRTFaviconProviderRecordCache {
public:
    std::optional<KRTFaviconProviderIconInfo> iconInfoForURLString(const std::string& iconURLString) const;
    void setDateAdded(outside::Date dateAdded, const std::string& forFaviconURLString, const std::string& iconUUID,
                      outside::imaging::Size iconSize, bool hasGeneratedResolutions);
    std::optional<outside::Date> dateAddedForFaviconURLString(const std::string& iconURLString, std::string* iconUUID,
                                                             outside::imaging::Size* size) const;
    void removeAllRecords();
    void removeRecordForIconUUIDs(const std::vector<std::string>& iconUUIDs);

private:
    std::map<std::string, KRTFaviconProviderIconInfo> iconURLStringToInfoDictionary_;
    std::map<std::string, std::string> iconUUIDToURLStringDictionary_;
};
