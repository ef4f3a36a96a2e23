// What the classes of libPanemoor's site metadata (KRTSiteMetadataManager, KRTTouchIconRequest
// and KRTTemplateIconMonogramConfiguration) offer a library that finds them by name once it has
// loaded libPanemoor (Outside/Base/RuntimeClasses.h): the calls that make and set them up, each
// object held opaquely. Both sides agree on them here, in the core library they both see; a
// caller that knows the types (it includes libPanemoor's headers) may cast the objects back.
//
// Header only: including it links nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct KRTSiteMetadataManagerClass {
    static constexpr const char* kClassName = "KRTSiteMetadataManager";

    // A new manager whose web views load the injected bundle at the URL.
    std::shared_ptr<void> (*initWithInjectedBundleURL)(const std::optional<std::string>& injectedBundleURL);
};

struct KRTTemplateIconMonogramConfigurationClass {
    static constexpr const char* kClassName = "KRTTemplateIconMonogramConfiguration";

    std::shared_ptr<void> (*make)();
    void (*setFontWeight)(void* configuration, std::int64_t fontWeight);
    void (*setFontDesign)(void* configuration, std::int64_t fontDesign);
    void (*setFontSize)(void* configuration, double fontSize);
    // An sRGB colour.
    void (*setBackgroundColor)(void* configuration, double red, double green, double blue, double alpha);
};

struct KRTTouchIconRequestClass {
    static constexpr const char* kClassName = "KRTTouchIconRequest";

    // A request for the site at `url` (an absolute URL, or none), its monogram drawn with
    // `monogramConfiguration` (a KRTTemplateIconMonogramConfiguration) from `title`; sizes in
    // points.
    std::shared_ptr<const void> (*initWithTitle)(const std::optional<std::string>& title, const std::optional<std::string>& url,
                                                 double minimumWidth, double minimumHeight, double maximumWidth, double maximumHeight,
                                                 const std::shared_ptr<void>& monogramConfiguration, std::uint64_t options);
};
