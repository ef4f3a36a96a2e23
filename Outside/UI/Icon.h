// An icon object of the icon service: what is to be drawn (an application's icon, or the icon
// registered for a type), asked for an image prepared for a descriptor (its size in points and
// its scale). The rendering is synchronous: the image comes back from the call, a bitmap of the
// descriptor's pixel size (points × scale, rounded) or, when the icon cannot be drawn (no such
// application or type icon, a file that does not decode), nothing.
//
// An application's icon is the icon service's answer for its bundle identifier; a file the
// service found without decoding it is decoded here (PNG and the other bitmap formats, or SVG
// drawn at the pixel size). A type's icon is the theme icon the desktop registers for the type.
//
// Icons are immutable and shared; prepare their images on the main queue. (Here beside the
// toolkit, which sees both the application icon service and the image decoders.)
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Desktop/ApplicationIconService.h"

namespace outside::ui {

using desktop::ApplicationIconService;
using desktop::IconImage;
using desktop::IconImageDescriptor;

class Icon {
public:
    virtual ~Icon() = default;
    virtual std::optional<IconImage> prepareImage(const IconImageDescriptor& descriptor) const = 0;

    // The icon of the application with `bundleIdentifier`, found by `service` (the desktop's
    // icon themes when none).
    static std::shared_ptr<const Icon> application(std::string bundleIdentifier, std::shared_ptr<const ApplicationIconService> service = nullptr);
    // The icon registered for the type `typeIdentifier` (a document or settings type).
    static std::shared_ptr<const Icon> type(std::string typeIdentifier);

    // What the icon stands for, as given: the bundle identifier or the type identifier.
    virtual const std::string& identifier() const = 0;
    virtual bool isType() const = 0;
};

// The settings type of the password settings, whose icon stands for them.
inline constexpr const char* kPasswordSettingsIconType = "com.zantic.Tallykeep-Settings";

}  // namespace outside::ui
