#include "Panemoor/SiteMetadata/KRTTemplateIconRequest.h"

KRTTemplateIconRequest::KRTTemplateIconRequest(std::optional<outside::URL> url, std::optional<std::string> title,
                                               KRTTemplateIconMonogramConfigurationPtr monogramConfiguration,
                                               std::optional<KRTColor> overrideForegroundColor)
    : KRTSiteMetadataRequest(std::move(url)),
      monogramConfiguration_(std::move(monogramConfiguration)),
      overrideForegroundColor_(overrideForegroundColor) {
    if (title && !title->empty()) monogramTitle_ = std::move(title);
}

bool KRTTemplateIconRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    if (!KRTSiteMetadataRequest::isEqual(other)) return false;
    const auto& o = static_cast<const KRTTemplateIconRequest&>(other);
    bool configurationsEqual = (!monogramConfiguration_ && !o.monogramConfiguration_) ||
                               (monogramConfiguration_ && o.monogramConfiguration_ && monogramConfiguration_->isEqual(*o.monogramConfiguration_));
    return monogramTitle_ == o.monogramTitle_ && overrideForegroundColor_ == o.overrideForegroundColor_ && configurationsEqual;
}
