/*
 * Builds the provider value for another app's extension, either from given strings or from strings
 * read off the extension through a chain of fallbacks.
 */
#include "Outside/Pinhallow/RequestModel/HZCredentialProvider.h"

HZCredentialProvider HZCredentialProvider::thirdParty(outside::desktop::ExtensionPtr extension, std::string bundleIdentifier, std::string localizedName) {
    HZCredentialProvider provider;
    provider.kind_ = Case::thirdParty;
    provider.extension_ = std::move(extension);
    provider.bundleIdentifier_ = std::move(bundleIdentifier);
    provider.localizedName_ = std::move(localizedName);
    return provider;
}

HZCredentialProvider HZCredentialProvider::thirdParty(outside::desktop::ExtensionPtr extension) {
    // A null extension still gives a thirdParty value, with empty strings, so it stays unequal to
    // the password manager.
    if (!extension) return thirdParty(nullptr, {}, {});
    std::string bundleIdentifier;
    // An extension with no containing app whose record names an empty bundle identifier falls
    // through to its own identifier.
    if (const auto& app = extension->containingApp()) bundleIdentifier = app->bundleIdentifier;
    else if (const auto& named = extension->record().containingBundleIdentifier; named && !named->empty()) bundleIdentifier = *named;
    else bundleIdentifier = extension->identifier();
    std::string name = extension->containingAppLocalizedName();
    if (name.empty()) name = extension->localizedName();
    // Both strings must be read before this line, which gives the extension away.
    return thirdParty(std::move(extension), std::move(bundleIdentifier), std::move(name));
}

const std::string& HZCredentialProvider::extensionIdentifier() const {
    // A static empty string, because the function returns a reference that must outlive the call.
    static const std::string none;
    return extension_ ? extension_->identifier() : none;
}
