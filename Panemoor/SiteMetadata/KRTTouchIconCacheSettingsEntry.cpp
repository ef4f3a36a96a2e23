/*
 * Builds touch icon entries from database rows, derives changed copies of them, and compares and
 * prints them. The deriving methods copy the private Fields, alter the copy and move it into a new
 * shared object, so an entry already handed out keeps its values. Columns are read by position,
 * which ties initWithSQLiteRow to the column order of the store's CREATE TABLE text. The two
 * download outcome booleans travel as one integer: downloadStatusFlags packs them for the store
 * and initWithSQLiteRow unpacks them.
 */
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsEntry.h"

#include <cstdio>

#include "Outside/Dispatch/Queue.h"

KRTTouchIconCacheSettingsEntry::KRTTouchIconCacheSettingsEntry(std::string host) { f_.host = std::move(host); }

std::shared_ptr<KRTTouchIconCacheSettingsEntry> KRTTouchIconCacheSettingsEntry::initWithSQLiteRow(const KRTSQLiteRow& row) {
    Fields f;
    f.host = row.stringAtIndex(1).value_or("");
    f.databaseID = row.int64AtIndex(0);
    f.lastRequestDate = outside::Date{row.doubleAtIndex(2)};
    f.lastRequestWasInUserLoadedWebpage = row.boolAtIndex(3);
    f.requestCount = row.int64AtIndex(4);
    f.iconInCache = row.boolAtIndex(5);
    // A stored 2 gives requestDidSucceed false and the higher priority failure true; 3 sets both.
    // Higher bits are dropped, so a 5 would be written back as 1.
    std::int64_t flags = row.int64AtIndex(6);
    f.requestDidSucceed = (flags & 1) != 0;
    f.higherPriorityIconDownloadFailedDueToNetworkError = (flags & 2) != 0;
    // Column 7 (extracted_color) is never read.
    f.transparencyAnalysisResult = row.int64AtIndex(8);
    f.UUIDString = row.isNullAtIndex(9) ? std::nullopt : row.stringAtIndex(9);
    f.lastResponseStatusCode = row.int64AtIndex(10);
    return std::make_shared<KRTTouchIconCacheSettingsEntry>(std::move(f));
}

KRTSiteMetadataImageCacheSettingsEntryPtr KRTTouchIconCacheSettingsEntry::entryWithDatabaseID(std::int64_t databaseID) const {
    Fields f = f_;
    f.databaseID = databaseID;
    return std::make_shared<KRTTouchIconCacheSettingsEntry>(std::move(f));
}

std::shared_ptr<KRTTouchIconCacheSettingsEntry> KRTTouchIconCacheSettingsEntry::entryByAddingRequestInUserLoadedWebPage(
    bool inUserLoadedWebPage, bool isIconInCache, bool requestDidSucceed, std::int64_t lastResponseStatusCode,
    std::int64_t transparencyAnalysisResult, bool higherPriorityIconDownloadFailedDueToNetworkError,
    std::optional<std::string> UUIDString) const {
    // Starting from a copy keeps host and databaseID, so an update made from the new entry still
    // addresses the same row.
    Fields f = f_;
    f.lastRequestDate = outside::dispatch::wallNow();
    f.requestCount = f_.requestCount + 1;
    f.lastRequestWasInUserLoadedWebpage = inUserLoadedWebPage;
    f.iconInCache = isIconInCache;
    f.requestDidSucceed = requestDidSucceed;
    f.lastResponseStatusCode = lastResponseStatusCode;
    f.transparencyAnalysisResult = transparencyAnalysisResult;
    f.higherPriorityIconDownloadFailedDueToNetworkError = higherPriorityIconDownloadFailedDueToNetworkError;
    // Replaces rather than merges: passing no UUID clears the one the earlier entry had.
    f.UUIDString = std::move(UUIDString);
    return std::make_shared<KRTTouchIconCacheSettingsEntry>(std::move(f));
}

std::shared_ptr<KRTTouchIconCacheSettingsEntry> KRTTouchIconCacheSettingsEntry::entryWithTransparencyAnalysisResult(
    std::int64_t result) const {
    Fields f = f_;
    f.transparencyAnalysisResult = result;
    return std::make_shared<KRTTouchIconCacheSettingsEntry>(std::move(f));
}

bool KRTTouchIconCacheSettingsEntry::isEqual(const KRTTouchIconCacheSettingsEntry& o) const {
    // hash() uses the host alone, which agrees with this test because equal entries have equal
    // hosts. The row id counts as well, so a copy given another databaseID is not equal to its
    // source.
    return f_.UUIDString == o.f_.UUIDString && f_.databaseID == o.f_.databaseID && f_.host == o.f_.host &&
           f_.lastRequestDate.secondsSinceReferenceDate == o.f_.lastRequestDate.secondsSinceReferenceDate &&
           f_.lastRequestWasInUserLoadedWebpage == o.f_.lastRequestWasInUserLoadedWebpage && f_.requestCount == o.f_.requestCount &&
           f_.iconInCache == o.f_.iconInCache && downloadStatusFlags() == o.downloadStatusFlags() &&
           f_.transparencyAnalysisResult == o.f_.transparencyAnalysisResult && f_.lastResponseStatusCode == o.f_.lastResponseStatusCode;
}

std::string KRTTouchIconCacheSettingsEntry::description() const {
    char head[64];
    // The fixed text takes 43 characters and a pointer printed as 0x with 16 digits adds 18, so
    // with the ending zero 62 of the 64 bytes are used. The host has no fixed length and is
    // therefore appended as a string afterwards.
    std::snprintf(head, sizeof head, "<KRTTouchIconCacheSettingsEntry: %p; Host = \"", static_cast<const void*>(this));
    return head + f_.host + "\"; Last request date = " + f_.lastRequestDate.iso8601() +
           "; User loaded page = " + std::to_string(int(f_.lastRequestWasInUserLoadedWebpage)) +
           "; Request count = " + std::to_string(f_.requestCount) + "; Icon in cache = " + std::to_string(int(f_.iconInCache)) +
           "; Request did succeed = " + std::to_string(int(f_.requestDidSucceed)) +
           "; Download status code = " + std::to_string(f_.lastResponseStatusCode) +
           "; Higher priority icon download failed = " + std::to_string(int(f_.higherPriorityIconDownloadFailedDueToNetworkError)) +
           "; UUID = " + f_.UUIDString.value_or("(null)") + ">";
}
