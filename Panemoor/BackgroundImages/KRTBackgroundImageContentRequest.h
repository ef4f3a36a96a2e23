// The base of the site metadata requests for a start page background or its thumbnail: the
// UUID string of the tab group or profile whose start page asks. Equal when of exactly the
// same class with equal UUID strings. Immutable.
#pragma once

#include <string>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTBackgroundImageContentRequest : public KRTSiteMetadataRequest {
public:
    explicit KRTBackgroundImageContentRequest(std::string uuidString) : KRTSiteMetadataRequest(std::nullopt, std::nullopt), _uuidString(std::move(uuidString)) {}

    const std::string& uuidString() const { return _uuidString; }
    std::string className() const override { return "KRTBackgroundImageContentRequest"; }
    bool isEqual(const KRTSiteMetadataRequest& other) const override;
    std::size_t hash() const override { return std::hash<std::string>()(_uuidString); }

private:
    std::string _uuidString;
};
