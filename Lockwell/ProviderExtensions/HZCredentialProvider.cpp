#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"

#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

std::string HZCredentialProvider::displayName() const {
    if (!extension_) return KRTLookUpLocalizedString("Tallykeep");
    std::string name = extension_->containingAppLocalizedName();
    return name.empty() ? extension_->localizedName() : name;
}

HZAppIcon HZCredentialProvider::icon() const {
    if (!extension_) return HZAppIcon::passwordManager();
    // An extension is always shown by its own provider's icon, never the password manager's: the
    // containing app's when it is known, else the app the extension names, else the extension.
    if (const auto& app = extension_->containingApp()) return HZAppIcon::forBundleIdentifier(app->bundleIdentifier);
    const auto& named = extension_->record().containingBundleIdentifier;
    return HZAppIcon::forBundleIdentifier(named && !named->empty() ? *named : extension_->identifier());
}

bool HZCredentialProvider::supportsSavingPasswordCredentials() const {
    return !extension_ || XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsSavingPasswordCredentials(*extension_);
}

bool HZCredentialProvider::supportsGeneratingPasswordCredentials() const {
    return !extension_ || XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsGeneratingPasswordCredentials(*extension_);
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
