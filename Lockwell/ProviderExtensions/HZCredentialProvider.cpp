#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"

#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

std::string hz_displayName(const HZCredentialProvider& provider) {
    if (provider.isTallykeepApp()) return KRTLookUpLocalizedString("Tallykeep");
    return provider.localizedName();
}

HZAppIcon hz_icon(const HZCredentialProvider& provider) {
    // An extension is always shown by its own provider's icon, never the password manager's.
    if (provider.kind() == HZCredentialProvider::Case::thirdParty) return HZAppIcon::forBundleIdentifier(provider.bundleIdentifier());
    return HZAppIcon::passwordManager();
}

bool hz_supportsSavingPasswordCredentials(const HZCredentialProvider& provider) {
    if (provider.isTallykeepApp()) return true;
    const auto& extension = provider.extensionObject();
    return extension && XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsSavingPasswordCredentials(*extension);
}

bool hz_supportsGeneratingPasswordCredentials(const HZCredentialProvider& provider) {
    if (provider.isTallykeepApp()) return true;
    const auto& extension = provider.extensionObject();
    return extension && XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsGeneratingPasswordCredentials(*extension);
}

std::optional<outside::ui::Element> HZCredentialRequestIconGenerator::image(const HZAppIcon& icon, HZInterfaceSize size, Service service) {
    std::optional<HZGeneratedIcon> made;
    switch (icon.kind) {
    case HZAppIcon::Case::passwordManager: made = passwordManagerIconWithSize(size.width, size.height, std::move(service)); break;
    // Only a registered application has an icon; the view service never gives one.
    case HZAppIcon::Case::bundleIdentifier: made = iconForApplicationIdentifier(icon.identifier, size.width, size.height, std::move(service)); break;
    case HZAppIcon::Case::data: made = iconForData(icon.imageData, icon.iconScale, size.width, size.height, std::move(service)); break;
    }
    if (!made) return std::nullopt;
    return made->image;
}
