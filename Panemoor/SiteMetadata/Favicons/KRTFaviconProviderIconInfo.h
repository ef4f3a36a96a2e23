// What the favicon store knows of one icon (or of one rejected page/icon pair). An immutable
// value; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/Geometry.h"

// Ties an icon's URL, UUID, size and date to an optional page URL and two flags, and hands them
// out through const accessors. withPageURLString() changes a copy and leaves the original as it
// was. Equality compares every field, the page included, so one icon described for two pages gives
// two unequal values.
class KRTFaviconProviderIconInfo {
public:
    KRTFaviconProviderIconInfo(std::optional<std::string> pageURLString, std::string iconURLString,
                               std::optional<std::string> UUIDString, outside::Date dateAdded,
                               outside::imaging::Size size, bool hasGeneratedResolutions, bool isRejectedResource)
        : hasGeneratedResolutions_(hasGeneratedResolutions),
          isRejectedResource_(isRejectedResource),
          pageURLString_(std::move(pageURLString)),
          iconURLString_(std::move(iconURLString)),
          UUIDString_(std::move(UUIDString)),
          dateAdded_(dateAdded),
          size_(size) {}

    // The same icon, described for another page.
    KRTFaviconProviderIconInfo withPageURLString(std::optional<std::string> pageURLString) const {
        // The copy keeps the UUID, so it still leads to the same stored icon file. Passing nullopt
        // gives a description without a page.
        auto copy = *this;
        copy.pageURLString_ = std::move(pageURLString);
        return copy;
    }

    bool hasGeneratedResolutions() const { return hasGeneratedResolutions_; }
    bool isRejectedResource() const { return isRejectedResource_; }
    // The accessors that return references point into this object, so a caller that outlives it
    // must copy the value.
    const std::optional<std::string>& pageURLString() const { return pageURLString_; }
    const std::string& iconURLString() const { return iconURLString_; }
    const std::optional<std::string>& UUIDString() const { return UUIDString_; }
    outside::Date dateAdded() const { return dateAdded_; }
    outside::imaging::Size size() const { return size_; }

    bool operator==(const KRTFaviconProviderIconInfo&) const = default;

private:
    bool hasGeneratedResolutions_;
    bool isRejectedResource_;
    std::optional<std::string> pageURLString_;
    std::string iconURLString_;
    // May be absent, so test it before dereferencing.
    std::optional<std::string> UUIDString_;
    outside::Date dateAdded_;
    outside::imaging::Size size_;
};
