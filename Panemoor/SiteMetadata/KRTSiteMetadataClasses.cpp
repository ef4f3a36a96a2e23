// The site metadata classes as libraries that load this one by name find them.
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"

#include "Outside/Base/RuntimeClasses.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

namespace {

KRTTemplateIconMonogramConfiguration& monogramConfiguration(void* configuration) {
    return *static_cast<KRTTemplateIconMonogramConfiguration*>(configuration);
}

const KRTSiteMetadataManagerClass siteMetadataManagerClass{
    [](const std::optional<std::string>& injectedBundleURL) { return std::shared_ptr<void>(KRTSiteMetadataManager::make(injectedBundleURL)); }};

const KRTTemplateIconMonogramConfigurationClass monogramConfigurationClass{
    [] { return std::shared_ptr<void>(std::make_shared<KRTTemplateIconMonogramConfiguration>()); },
    [](void* configuration, std::int64_t weight) { monogramConfiguration(configuration).fontWeight = static_cast<KRTFontWeight>(weight); },
    [](void* configuration, std::int64_t design) { monogramConfiguration(configuration).fontDesign = static_cast<KRTFontDesign>(design); },
    [](void* configuration, double size) { monogramConfiguration(configuration).fontSize = size; },
    [](void* configuration, double red, double green, double blue, double alpha) {
        monogramConfiguration(configuration).backgroundColor = KRTColor::sRGB(red, green, blue, alpha);
    }};

const KRTTouchIconRequestClass touchIconRequestClass{
    [](const std::optional<std::string>& title, const std::optional<std::string>& url, double minimumWidth, double minimumHeight,
       double maximumWidth, double maximumHeight, const std::shared_ptr<void>& configuration, std::uint64_t options) {
        return std::shared_ptr<const void>(KRTTouchIconRequest::requestWithTitle(
            title, url ? outside::URL::parse(*url) : std::nullopt, {minimumWidth, minimumHeight}, {maximumWidth, maximumHeight}, options,
            std::static_pointer_cast<KRTTemplateIconMonogramConfiguration>(configuration)));
    }};

const outside::runtime::ClassRegistrar siteMetadataManagerClassRegistrar(KRTSiteMetadataManagerClass::kClassName, &siteMetadataManagerClass);
const outside::runtime::ClassRegistrar monogramConfigurationClassRegistrar(KRTTemplateIconMonogramConfigurationClass::kClassName,
                                                                          &monogramConfigurationClass);
const outside::runtime::ClassRegistrar touchIconRequestClassRegistrar(KRTTouchIconRequestClass::kClassName, &touchIconRequestClass);

}  // namespace
