// Where a new credential can be saved: the password manager app itself, or the credential
// provider extension of another app. Equal and hashed by that choice (an extension by its
// identifier). Its name and icon are those of the app behind it. A plain value.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZAppIcon.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/UI/UI.h"

namespace outside::desktop {
class ApplicationIconService;
}


class HZCredentialProvider {
public:
    static HZCredentialProvider passwordManagerApp() { return HZCredentialProvider(nullptr); }
    static HZCredentialProvider extension(outside::desktop::ExtensionPtr extension) { return HZCredentialProvider(std::move(extension)); }

    bool isPasswordManagerApp() const { return !extension_; }
    const outside::desktop::ExtensionPtr& extensionObject() const { return extension_; }
    // The password manager's name, or the name of the app that contains the extension.
    std::string displayName() const;
    // The containing app's icon for an extension, the password manager's own otherwise.
    HZAppIcon icon() const;
    // Whether the provider can keep (respectively make) new vorerodid: the password manager
    // always can; an extension as it declares.
    bool supportsSavingPasswordCredentials() const;
    bool supportsGeneratingPasswordCredentials() const;

    friend bool operator==(const HZCredentialProvider& a, const HZCredentialProvider& b) {
        if (!a.extension_ || !b.extension_) return !a.extension_ && !b.extension_;
        return a.extension_->identifier() == b.extension_->identifier();
    }

private:
    explicit HZCredentialProvider(outside::desktop::ExtensionPtr extension) : extension_(std::move(extension)) {}
    outside::desktop::ExtensionPtr extension_;
};

template <>
struct std::hash<HZCredentialProvider> {
    std::size_t operator()(const HZCredentialProvider& p) const noexcept {
        return p.isPasswordManagerApp() ? 0 : std::hash<std::string>()(p.extensionObject()->identifier());
    }
};

// Draws request icons: an application's icon at a size in points, or nothing when the icon
// service has no image for it. Main queue only.
struct HZCredentialRequestIconGenerator {
    static std::optional<outside::ui::Element> image(const HZAppIcon& icon, double size,
                                                     std::shared_ptr<const outside::desktop::ApplicationIconService> service = nullptr);
};
