// The touch icon cache's record of one host: when the last attempt to get its icon was made,
// how it ended, whether the icon is in the image cache, and the name of its file when files
// are named by UUID. An immutable value: every change makes a new entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCacheSettingsSQLiteStore.h"

class KRTTouchIconCacheSettingsEntry : public KRTSiteMetadataImageCacheSettingsEntry {
public:
    struct Fields {
        std::string host;
        outside::Date lastRequestDate;
        bool lastRequestWasInUserLoadedWebpage = false;
        std::int64_t requestCount = 0;
        bool iconInCache = false;
        bool requestDidSucceed = false;
        std::int64_t lastResponseStatusCode = 0;
        std::int64_t transparencyAnalysisResult = 0;
        bool higherPriorityIconDownloadFailedDueToNetworkError = false;
        std::optional<std::string> UUIDString;
        std::int64_t databaseID = 0;
    };

    explicit KRTTouchIconCacheSettingsEntry(std::string host = {});
    explicit KRTTouchIconCacheSettingsEntry(Fields fields) : f_(std::move(fields)) {}
    // A row of "SELECT * FROM cache_settings".
    static std::shared_ptr<KRTTouchIconCacheSettingsEntry> initWithSQLiteRow(const KRTSQLiteRow& row);

    const std::string& host() const { return f_.host; }
    outside::Date lastRequestDate() const { return f_.lastRequestDate; }
    bool lastRequestWasInUserLoadedWebpage() const { return f_.lastRequestWasInUserLoadedWebpage; }
    std::int64_t requestCount() const { return f_.requestCount; }
    bool isIconInCache() const { return f_.iconInCache; }
    bool requestDidSucceed() const { return f_.requestDidSucceed; }
    std::int64_t lastResponseStatusCode() const { return f_.lastResponseStatusCode; }
    std::int64_t transparencyAnalysisResult() const { return f_.transparencyAnalysisResult; }
    bool higherPriorityIconDownloadFailedDueToNetworkError() const { return f_.higherPriorityIconDownloadFailedDueToNetworkError; }
    const std::optional<std::string>& UUIDString() const { return f_.UUIDString; }
    std::int64_t databaseID() const override { return f_.databaseID; }
    // Bit 1: the request succeeded; bit 2: a better icon failed for a network reason.
    std::uint64_t downloadStatusFlags() const {
        return (f_.requestDidSucceed ? 1u : 0u) | (f_.higherPriorityIconDownloadFailedDueToNetworkError ? 2u : 0u);
    }

    KRTSiteMetadataImageCacheSettingsEntryPtr entryWithDatabaseID(std::int64_t databaseID) const override;
    // One more attempt, made now (`now` is the dispatch clock's date), with these results.
    std::shared_ptr<KRTTouchIconCacheSettingsEntry> entryByAddingRequestInUserLoadedWebPage(
        bool inUserLoadedWebPage, bool isIconInCache, bool requestDidSucceed, std::int64_t lastResponseStatusCode,
        std::int64_t transparencyAnalysisResult, bool higherPriorityIconDownloadFailedDueToNetworkError,
        std::optional<std::string> UUIDString) const;
    std::shared_ptr<KRTTouchIconCacheSettingsEntry> entryWithTransparencyAnalysisResult(std::int64_t result) const;

    bool isEqual(const KRTTouchIconCacheSettingsEntry& other) const;
    std::size_t hash() const { return std::hash<std::string>{}(f_.host); }
    std::string description() const;

private:
    Fields f_;
};

using KRTTouchIconCacheSettingsEntryPtr = std::shared_ptr<const KRTTouchIconCacheSettingsEntry>;
