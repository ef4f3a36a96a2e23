// What the classes of libPanemoor's site metadata (KRTSiteMetadataManager, KRTTouchIconRequest
// and KRTTemplateIconMonogramConfiguration) offer a library that finds them by name once it has
// loaded libPanemoor (Outside/Base/RuntimeClasses.h): the calls that make and set them up, each
// object held opaquely. Both sides agree on them here, in the core library they both see; a
// caller that knows the types (it includes libPanemoor's headers) may cast the objects back.
//
// Header only: including it links nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"

struct KRTSiteMetadataManagerClass {
    static constexpr const char* kClassName = "KRTSiteMetadataManager";

    // A new manager whose web views load the injected bundle at the URL.
    std::shared_ptr<void> (*initWithInjectedBundleURL)(const std::optional<std::string>& injectedBundleURL);
    // Asks `provider` (a KRTSiteMetadataProvider) too, from now on.
    void (*registerSiteMetadataProvider)(void* manager, const std::shared_ptr<void>& provider);
    // Registers `request` (a KRTSiteMetadataRequest, such as a touch icon request) at `priority`
    // (the request priority's numeric value); `responseHandler` gets each response (a
    // KRTSiteMetadataResponse) on the main queue. Answers the token that cancels it.
    std::shared_ptr<void> (*registerRequest)(void* manager, const std::shared_ptr<const void>& request, std::int64_t priority,
                                             std::function<void(std::shared_ptr<const void> response)> responseHandler);
    // The same for a request that is not kept and cannot be cancelled.
    void (*registerOneTimeRequest)(void* manager, const std::shared_ptr<const void>& request, std::int64_t priority,
                                   std::function<void(std::shared_ptr<const void> response)> responseHandler);
    void (*cancelRequestWithToken)(void* manager, const std::shared_ptr<void>& token);
    void (*cancelRequestsWithTokens)(void* manager, const std::vector<std::shared_ptr<void>>& tokens);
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

    // What a response to a touch icon request answers (`response` is a KRTSiteMetadataResponse;
    // one that is not a touch icon response answers false, none and none).
    bool (*isGenerated)(const void* response);
    outside::imaging::ImagePtr (*touchIcon)(const void* response);
    // The background extracted from the icon, when there is one in sRGB.
    std::optional<outside::imaging::IconColor> (*extractedBackgroundColor)(const void* response);
};
