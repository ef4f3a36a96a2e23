// The site metadata classes as libraries that load this one by name find them.
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"

#include "Outside/Base/RuntimeClasses.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

namespace {

// The cast is unchecked: the pointer has to be one to a live configuration, such as the creating
// entry of the table below returns. The reference only borrows it, so the caller keeps the owning
// pointer for as long as it calls the setters.
KRTTemplateIconMonogramConfiguration& monogramConfiguration(void* configuration) {
    return *static_cast<KRTTemplateIconMonogramConfiguration*>(configuration);
}

KRTSiteMetadataManager& siteMetadataManager(void* manager) { return *static_cast<KRTSiteMetadataManager*>(manager); }

// A response handler of the caller's, for the manager's responses.
std::function<void(KRTSiteMetadataResponsePtr)> responseHandlerOf(std::function<void(std::shared_ptr<const void>)> handler) {
    // The handler gets shared ownership of the response, so it may keep it after the call. What it
    // holds is a KRTSiteMetadataResponse pointer with its type erased, and touchIconResponse()
    // counts on exactly that. The handler has to be callable, since the wrapper is never empty
    // even if the handler is.
    return [handler = std::move(handler)](KRTSiteMetadataResponsePtr response) { handler(std::move(response)); };
}

std::vector<KRTSiteMetadataRequestToken> tokensOf(const std::vector<std::shared_ptr<void>>& tokens) {
    std::vector<KRTSiteMetadataRequestToken> typed;
    // A token type is itself a shared pointer, hence element_type. The cast shares ownership with
    // the caller's token and keeps order and nulls as they are.
    for (const auto& token : tokens) typed.push_back(std::static_pointer_cast<KRTSiteMetadataRequestToken::element_type>(token));
    return typed;
}

// Undoes the erasure in two steps: first back to the base type the pointer was erased from, then a
// checked cast to the touch icon response. A null pointer or a response of another kind gives
// null, which the entries using this turn into a plain "nothing".
const KRTTouchIconResponse* touchIconResponse(const void* response) {
    return dynamic_cast<const KRTTouchIconResponse*>(static_cast<const KRTSiteMetadataResponse*>(response));
}

// Entries are matched by position, so their order has to follow the declaration of the class
// table. The manager is created as a shared pointer but handed to the other entries as a bare one,
// which doesn't keep it alive.
const KRTSiteMetadataManagerClass siteMetadataManagerClass{
    [](const std::optional<std::string>& injectedBundleURL) { return std::shared_ptr<void>(KRTSiteMetadataManager::make(injectedBundleURL)); },
    [](void* manager, const std::shared_ptr<void>& provider) {
        // The pointer has to lead to the provider's KRTSiteMetadataProvider part; in a class with
        // several bases that can be a different address from the whole object's.
        siteMetadataManager(manager).registerSiteMetadataProvider(std::static_pointer_cast<KRTSiteMetadataProvider>(provider));
    },
    [](void* manager, const std::shared_ptr<const void>& request, std::int64_t priority,
       std::function<void(std::shared_ptr<const void>)> responseHandler) {
        // The returned token is the manager's own with its type erased, to be passed back to the
        // cancelling entries. The priority number is cast to the enumeration without a range
        // check.
        return std::static_pointer_cast<void>(siteMetadataManager(manager).registerRequest(
            std::static_pointer_cast<const KRTSiteMetadataRequest>(request), static_cast<KRTSiteMetadataRequestPriority>(priority),
            responseHandlerOf(std::move(responseHandler))));
    },
    [](void* manager, const std::shared_ptr<const void>& request, std::int64_t priority,
       std::function<void(std::shared_ptr<const void>)> responseHandler) {
        // Gives the caller no token, so a one-time request can't be cancelled through this table.
        siteMetadataManager(manager).registerOneTimeRequest(std::static_pointer_cast<const KRTSiteMetadataRequest>(request),
                                                            static_cast<KRTSiteMetadataRequestPriority>(priority),
                                                            responseHandlerOf(std::move(responseHandler)));
    },
    [](void* manager, const std::shared_ptr<void>& token) {
        siteMetadataManager(manager).cancelRequestWithToken(std::static_pointer_cast<KRTSiteMetadataRequestToken::element_type>(token));
    },
    [](void* manager, const std::vector<std::shared_ptr<void>>& tokens) { siteMetadataManager(manager).cancelRequestsWithTokens(tokensOf(tokens)); }};

// Each setter changes the configuration in place and leaves its other fields alone. Weight and
// design numbers are cast to their enumerations as they come.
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
        // A missing URL and one that doesn't parse look the same from here on: the request is made
        // without a URL. A null configuration stays null through the cast.
        return std::shared_ptr<const void>(KRTTouchIconRequest::requestWithTitle(
            title, url ? outside::URL::parse(*url) : std::nullopt, {minimumWidth, minimumHeight}, {maximumWidth, maximumHeight}, options,
            std::static_pointer_cast<KRTTemplateIconMonogramConfiguration>(configuration)));
    },
    [](const void* response) {
        const auto* touch = touchIconResponse(response);
        return touch && touch->isGenerated();
    },
    [](const void* response) {
        const auto* touch = touchIconResponse(response);
        return touch ? touch->touchIcon() : outside::imaging::ImagePtr();
    },
    [](const void* response) -> std::optional<outside::imaging::IconColor> {
        const auto* touch = touchIconResponse(response);
        const auto color = touch ? touch->extractedBackgroundColor() : std::nullopt;
        // The result has room for four components but not for their colour space, so a colour in
        // any space but sRGB is reported as none instead of being passed on with misleading
        // numbers.
        if (!color || color->space != KRTColorSpace::sRGB) return std::nullopt;
        return outside::imaging::IconColor{color->redComponent(), color->greenComponent(), color->blueComponent(), color->alphaComponent()};
    }};

// The registrars are constructed during static initialisation, in the order written here. They
// take the tables' addresses, so the tables have to be defined above them and last as long as the
// registration does.
const outside::runtime::ClassRegistrar siteMetadataManagerClassRegistrar(KRTSiteMetadataManagerClass::kClassName, &siteMetadataManagerClass);
const outside::runtime::ClassRegistrar monogramConfigurationClassRegistrar(KRTTemplateIconMonogramConfigurationClass::kClassName,
                                                                          &monogramConfigurationClass);
const outside::runtime::ClassRegistrar touchIconRequestClassRegistrar(KRTTouchIconRequestClass::kClassName, &touchIconRequestClass);

}  // namespace
