// A request for a site's template icon (a one-colour picture, or a monogram when the site has
// none), with the title and drawing parameters of the monogram and an override colour for its
// letters. Equal URLs, titles, configurations (by their equality) and colours are one request.
#pragma once

#include <optional>
#include <string>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"

class KRTTemplateIconRequest : public KRTSiteMetadataRequest {
public:
    KRTTemplateIconRequest(std::optional<outside::URL> url, std::optional<std::string> title,
                           KRTTemplateIconMonogramConfigurationPtr monogramConfiguration, std::optional<KRTColor> overrideForegroundColor);

    std::string className() const override { return "KRTTemplateIconRequest"; }
    // Read back from the extra information ("monogramTitleExtraInfoKey",
    // "monogramConfigurationExtraInfoKey", "overrideForegroundColorKey"); none for an empty title.
    std::optional<std::string> monogramTitle() const;
    KRTTemplateIconMonogramConfigurationPtr monogramConfiguration() const;
    std::optional<KRTColor> overrideForegroundColor() const;

    bool isEqual(const KRTSiteMetadataRequest& other) const override;
};
