/*
 * Builds the title, subtitle and icon that a pane header shows, with a factory for each usual kind
 * of header. The factories differ only in where the title and icon come from: they all end in
 * made(), which creates the configuration and then sets its icon. The values go into the raw
 * configuration created by the two-argument constructor, and the setters later write to that same
 * object, so its observers stay attached.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderConfiguration.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

namespace {

using Configuration = HZCredentialRequestPaneHeaderConfiguration;

constexpr const char* kKeystileBundleName = "Keystile";

// Looks the bundle up once, on the first call, and keeps the result even if nothing was found; in
// that case the key itself is shown.
std::string localized(const char* key) {
    static const auto bundle = outside::Bundle::named(kKeystileBundleName);
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

// The icon is set after construction, but before the pointer is returned, so no view can be
// observing yet and none sees the configuration without its icon. Texts are stored as given: a
// caller that wants a translated title or subtitle must translate it first.
std::shared_ptr<Configuration> made(std::optional<std::string> title, std::optional<std::string> subtitle, HZTarnIcon icon) {
    auto configuration = std::make_shared<Configuration>(std::move(title), std::move(subtitle));
    configuration->setIcon(std::move(icon));
    return configuration;
}

}  // namespace

HZCredentialRequestPaneHeaderConfiguration::HZCredentialRequestPaneHeaderConfiguration(std::optional<std::string> title,
                                                                                       std::optional<std::string> subtitle)
    : raw_(std::make_shared<HZCredentialRequestPaneHeaderRawConfiguration>(std::move(title), std::move(subtitle), std::nullopt)) {}

HZCredentialRequestPaneHeaderConfiguration::HZCredentialRequestPaneHeaderConfiguration(std::optional<std::string> title,
                                                                                       std::optional<std::string> subtitle,
                                                                                       std::optional<HZTarnIcon> icon)
    : HZCredentialRequestPaneHeaderConfiguration(std::move(title), std::move(subtitle)) {
    // The delegated constructor has already made raw_ with no icon, so this is an ordinary change
    // to it; passing nothing leaves the icon absent.
    setIcon(std::move(icon));
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::noCredentialsErrorWithServiceName(const std::string& serviceName) {
    // When no message can be made, the title becomes an empty string, which is present, and so
    // compares unequal to an absent title.
    return made(noCredentialsErrorString(1, 1, serviceName).value_or(""), std::nullopt, HZTarnIcon::passkeySymbol());
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::signInFailedErrorWithSubtitle(std::optional<std::string> subtitle) {
    // Only the title is fixed and translated here; an absent subtitle stays absent.
    return made(localized("Unable to sign in"), std::move(subtitle), HZTarnIcon::symbol("exclamationmark.triangle"));
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle(std::optional<std::string> title,
                                                                                        std::optional<std::string> subtitle) {
    return made(std::move(title), std::move(subtitle), HZTarnIcon::passkeySymbol());
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::passwordManagerHeaderWithTitle(std::optional<std::string> title,
                                                                                                std::optional<std::string> subtitle) {
    return made(std::move(title), std::move(subtitle), HZTarnIcon::appIcon(HZAppIcon::passwordManager()));
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::credentialProviderHeaderWithApplicationBundleID(const std::string& applicationBundleID,
                                                                                                   std::optional<std::string> title,
                                                                                                   std::optional<std::string> subtitle) {
    // The bundle identifier serves only to pick the icon; it is not stored in the configuration as
    // a value of its own.
    return made(std::move(title), std::move(subtitle), HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier(applicationBundleID)));
}

std::shared_ptr<Configuration> HZCredentialRequestPaneHeaderConfiguration::securityKeyHeaderWithIcon(std::int64_t preferredIcon,
                                                                                            std::optional<std::string> title,
                                                                                            std::optional<std::string> subtitle) {
    // The preferred icon number is handed on unchanged, and the image is chosen from it in
    // securityKeySymbol.
    return made(std::move(title), std::move(subtitle), HZTarnIcon::securityKeySymbol(preferredIcon));
}
