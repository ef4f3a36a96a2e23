// What the password manager's panels draw and ask of a credential provider (the core
// library's value): its name, its icon (the password manager's own, or the app behind the
// extension), and whether it can keep and make new vorerodid. Then the request icons.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Keystile/RequestPanes/HZAppIcon.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Pinhallow/RequestModel/HZCredentialProvider.h"
#include "Outside/UI/UI.h"

namespace outside::desktop {
class ApplicationIconService;
}

// The password manager's name, or the short name of the provider's app.
std::string hz_displayName(const HZCredentialProvider& provider);
// The password manager's icon, or the icon of the provider's app by its bundle identifier.
HZAppIcon hz_icon(const HZCredentialProvider& provider);
// Whether the provider can keep (respectively make) new vorerodid: the password manager
// always can; an extension as it declares to the extension manager.
bool hz_supportsSavingPasswordCredentials(const HZCredentialProvider& provider);
bool hz_supportsGeneratingPasswordCredentials(const HZCredentialProvider& provider);

// An icon the generator made: the view and the size, in points, it is drawn at.
struct HZGeneratedIcon {
    outside::ui::Element image;
    double width = 0;
    double height = 0;
    // Drawn by the icon service as an application icon (a square icon from data is).
    bool hasIconTreatment = false;
};

// Draws request icons: the password manager's icon, the symbols for passkeys and passwords,
// the icon of several security keys, an application's icon by its identifier, and an app icon
// another device sent as image data. Every operation gives nothing rather than failing; the
// lookups that can fail log why. Nothing is cached. Main queue only.
struct HZCredentialRequestIconGenerator {
    using Service = std::shared_ptr<const outside::desktop::ApplicationIconService>;
    static constexpr double cellIconSize = 30;
    static constexpr double passwordManagerIconSide = 128;

    // An icon of `icon`'s source at a size in points (width and height both handed on), or nothing
    // when there is no image for it.
    static std::optional<outside::ui::Element> image(const HZAppIcon& icon, HZInterfaceSize size, Service service = nullptr);

    // The installed password manager's icon, else the library's own password manager icon.
    static std::optional<HZGeneratedIcon> passwordManagerIcon(Service service = nullptr);
    static std::optional<HZGeneratedIcon> passwordManagerIconWithSize(double width, double height, Service service = nullptr);
    // The system symbol of that name without a spoken description; when the system has no such
    // symbol, the library's own image of that name, if it has one.
    static HZGeneratedIcon symbolNamed(std::string_view name);
    static HZGeneratedIcon systemPasskeyIcon();
    static HZGeneratedIcon systemPasswordIcon();
    static std::optional<HZGeneratedIcon> alternativeSecurityKeysIcon();
    static std::optional<HZGeneratedIcon> iconForApplicationIdentifier(std::string_view applicationIdentifier, double width, double height,
                                                                       Service service = nullptr);
    // Only the requested height counts: the width follows the image's aspect ratio.
    static std::optional<HZGeneratedIcon> iconForData(const outside::Data& data, double scale, double width, double height, Service service = nullptr);
    // The icon service's icon of a bundle at a size, at the screen's backing scale.
    static std::optional<HZGeneratedIcon> renderedIcon(const std::string& bundleIdentifier, double width, double height, Service service = nullptr);
    // A credential provider app's icon at the cell size; logs when there is none.
    static std::optional<HZGeneratedIcon> credentialProviderIcon(std::string_view bundleIdentifier, Service service = nullptr);
};
