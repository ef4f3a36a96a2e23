// What the link metadata store records of one URL string: the archived metadata blob it uses
// (by UUID) and when and how its metadata was last fetched. An immutable value; safe to share.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

class KRTSQLiteRow;

class KRTLPLinkMetadataInfo {
public:
    KRTLPLinkMetadataInfo(std::string urlString, std::optional<std::string> uuidString, outside::Date lastFetchDate,
                          bool lastFetchDidSucceed, bool metadataHasImage, bool lastFetchUsedWebView = false)
        : urlString_(std::move(urlString)),
          uuidString_(std::move(uuidString)),
          lastFetchDate_(lastFetchDate),
          lastFetchDidSucceed_(lastFetchDidSucceed),
          metadataHasImage_(metadataHasImage),
          lastFetchUsedWebView_(lastFetchUsedWebView) {}

    // A page_url row read with "SELECT *": url, uuid, last_fetch_date, then the three flags.
    static KRTLPLinkMetadataInfo initWithSQLiteRow(const KRTSQLiteRow& row);

    KRTLPLinkMetadataInfo copyWithoutUUID() const {
        auto copy = *this;
        copy.uuidString_.reset();
        return copy;
    }

    const std::string& urlString() const { return urlString_; }
    const std::optional<std::string>& uuidString() const { return uuidString_; }
    outside::Date lastFetchDate() const { return lastFetchDate_; }
    bool lastFetchDidSucceed() const { return lastFetchDidSucceed_; }
    bool metadataHasImage() const { return metadataHasImage_; }
    bool lastFetchUsedWebView() const { return lastFetchUsedWebView_; }

    bool operator==(const KRTLPLinkMetadataInfo&) const = default;

private:
    std::string urlString_;
    std::optional<std::string> uuidString_;
    outside::Date lastFetchDate_;
    bool lastFetchDidSucceed_;
    bool metadataHasImage_;
    bool lastFetchUsedWebView_;
};
