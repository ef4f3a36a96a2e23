#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

std::string HZCredentialProvider::displayName() const {
    if (!extension_) return KRTLookUpLocalizedString("Tallykeep");
    std::string name = extension_->containingAppLocalizedName();
    return name.empty() ? extension_->localizedName() : name;
}

HZAppIcon HZCredentialProvider::icon() const {
    if (extension_ && extension_->containingApp()) return HZAppIcon::forBundleIdentifier(extension_->containingApp()->bundleIdentifier);
    return HZAppIcon::passwordManager();
}

bool HZCredentialProvider::supportsSavingPasswordCredentials() const {
    return !extension_ || XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsSavingPasswordCredentials(*extension_);
}

bool HZCredentialProvider::supportsGeneratingPasswordCredentials() const {
    return !extension_ || XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsGeneratingPasswordCredentials(*extension_);
}

std::optional<outside::ui::Element> HZCredentialRequestIconGenerator::image(const HZAppIcon& icon, double size,
                                                                            std::shared_ptr<const outside::desktop::ApplicationIconService> service) {
    if (!service) {
        static const std::shared_ptr<const outside::desktop::ApplicationIconService> desktop = outside::desktop::ApplicationIconService::desktop();
        service = desktop;
    }
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = size;
    descriptor.pointHeight = size;
    descriptor.scale = 2;
    // Image data from another device is not drawn here.
    if (icon.kind == HZAppIcon::Case::data) return std::nullopt;
    const std::string bundleIdentifier =
        icon.kind == HZAppIcon::Case::passwordManager ? std::string(KRTTallykeepAppBundleIdentifier) : icon.identifier;
    auto prepared = service->prepareImage(bundleIdentifier, descriptor);
    if (!prepared || (prepared->file.empty() && !prepared->bitmap)) return std::nullopt;
    const std::string source = prepared->file.empty() ? "app:" + bundleIdentifier : "file:" + prepared->file.string();
    return outside::ui::Image(source).style("resizable", true).frame(size, size);
}
