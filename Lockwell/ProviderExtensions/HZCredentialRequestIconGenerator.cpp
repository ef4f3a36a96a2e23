#include <cmath>
#include <limits>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using Generator = HZCredentialRequestIconGenerator;
using outside::ui::Element;

namespace {

// Icons are rendered at the main screen's backing scale so that they are sharp. A process with
// no main screen (headless, no window host yet) draws at 2, as the other icon views here do.
double backingScale() {
    const auto scale = outside::imaging::mainScreenBackingScaleFactor();
    return scale && *scale > 0 ? *scale : 2.0;
}

Generator::Service orDesktop(Generator::Service service) {
    if (service) return service;
    static const Generator::Service desktop = outside::desktop::ApplicationIconService::desktop();
    return desktop;
}

// Drawn at the size given; a size of 0 keeps the image's own.
HZGeneratedIcon sized(Element image, double width, double height, bool treatment = false) {
    if (width <= 0 || height <= 0) return {std::move(image), 0, 0, treatment};
    return {std::move(image).style("resizable", true).frame(width, height), width, height, treatment};
}

}  // namespace

std::optional<HZGeneratedIcon> Generator::renderedIcon(const std::string& bundleIdentifier, double width, double height, Service service) {
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = width;
    descriptor.pointHeight = height;
    descriptor.scale = backingScale();
    descriptor.shape = 0;
    auto prepared = orDesktop(service)->prepareImage(bundleIdentifier, descriptor);
    if (!prepared) return std::nullopt;
    // A new image from the prepared image's pixels; the file it came from when the service
    // could not decode it.
    if (prepared->bitmap && prepared->bitmap->width > 0 && prepared->bitmap->height > 0 &&
        prepared->bitmap->pixels.size() == std::size_t(prepared->bitmap->width) * std::size_t(prepared->bitmap->height)) {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(prepared->bitmap->pixels.size() * 4);
        for (const std::uint32_t pixel : prepared->bitmap->pixels)
            for (const int shift : {24, 16, 8, 0}) rgba.push_back(static_cast<std::uint8_t>(pixel >> shift));
        outside::ui::BitmapImage image;
        image.pixelWidth = prepared->bitmap->width;
        image.pixelHeight = prepared->bitmap->height;
        image.scale = descriptor.scale;
        image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
        return sized(outside::ui::Image(std::move(image)), width, height, true);
    }
    if (prepared->file.empty()) return std::nullopt;
    return sized(outside::ui::Image("file:" + prepared->file.string()), width, height, true);
}

namespace {

// The system symbol of that name, without a spoken description.
HZGeneratedIcon systemSymbol(std::string_view name) {
    return sized(outside::ui::Image(std::string(name)).style("accessibilityHidden", true), 0, 0);
}

}  // namespace

HZGeneratedIcon Generator::symbolNamed(std::string_view name) {
    if (!outside::imaging::systemSymbolImage(name)) {
        if (auto path = hz_imageNamed(name)) return sized(outside::ui::Image("file:" + path->string()), 0, 0);
    }
    return systemSymbol(name);
}

std::optional<HZGeneratedIcon> Generator::passwordManagerIcon(Service service) {
    if (KRTFeatureAvailability::isTallykeepAppInstalled()) {
        if (auto icon = renderedIcon(std::string(KRTTallykeepAppBundleIdentifier), passwordManagerIconSide, passwordManagerIconSide, service)) return icon;
    }
    auto own = hz_passwordManagerIcon();
    if (!own) return std::nullopt;
    return sized(outside::ui::Image(*own), passwordManagerIconSide, passwordManagerIconSide);
}

std::optional<HZGeneratedIcon> Generator::passwordManagerIconWithSize(double width, double height, Service service) {
    auto icon = passwordManagerIcon(std::move(service));
    if (!icon) return std::nullopt;
    return sized(std::move(icon->image), width, height, icon->hasIconTreatment);
}

HZGeneratedIcon Generator::systemPasskeyIcon() { return symbolNamed("person.badge.key.fill"); }

HZGeneratedIcon Generator::systemPasswordIcon() { return systemSymbol("key.fill"); }

std::optional<HZGeneratedIcon> Generator::alternativeSecurityKeysIcon() {
    auto path = hz_imageNamed("SecurityKeysIcon");
    if (!path) return std::nullopt;
    return sized(outside::ui::Image("file:" + path->string()), 0, 0);
}

std::optional<HZGeneratedIcon> Generator::iconForApplicationIdentifier(std::string_view applicationIdentifier, double width, double height,
                                                                       Service service) {
    if (applicationIdentifier == KRTLumoraViewServiceBundleIdentifier) {
        KRTLog::authorization().debug("Attempting to fetch icon for LumoraViewService", {});
        return std::nullopt;
    }
    auto record = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier(applicationIdentifier);
    if (!record) {
        const auto& log = KRTLog::authorization();
        if (outside::log::isEnabled(log, outside::log::Level::Error))
            log.error("Could not get bundle record to get icon for credential with error: {}.",
                      {outside::log::Pub("no application is registered as " + std::string(applicationIdentifier))});
        return std::nullopt;
    }
    return renderedIcon(record->bundleIdentifier, width, height, service);
}

namespace {

outside::ui::BitmapImage bitmapImage(outside::imaging::Bitmap bitmap, double scale) {
    outside::ui::BitmapImage image;
    image.pixelWidth = bitmap.width;
    image.pixelHeight = bitmap.height;
    image.scale = scale;
    image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap.rgba));
    return image;
}

}  // namespace

std::optional<HZGeneratedIcon> Generator::iconForData(const outside::Data& data, double scale, double, double height, Service) {
    auto decoded = outside::imaging::decodeBitmap(data);
    if (!decoded || decoded->width <= 0) return std::nullopt;
    const double ratio = decoded->height == 0 ? 1.0 : static_cast<double>(decoded->width) / static_cast<double>(decoded->height);
    const double width = height * ratio;
    const double imageScale = scale > 0 ? scale : 1;
    // A square image is an app icon: it becomes the one image of an icon of the icon service,
    // drawn at the icon's size at the screen's scale as application icons are.
    if (std::fabs(ratio - 1.0) <= std::numeric_limits<float>::epsilon()) {
        const outside::imaging::ImageIcon icon({{std::move(*decoded), imageScale}});
        const double screenScale = backingScale();
        auto drawn = icon.preparedBitmap({width, height}, screenScale);
        if (!drawn) return std::nullopt;
        return sized(outside::ui::Image(bitmapImage(std::move(*drawn), screenScale)), width, height, true);
    }
    return sized(outside::ui::Image(bitmapImage(std::move(*decoded), imageScale)), width, height);
}

std::optional<HZGeneratedIcon> Generator::credentialProviderIcon(std::string_view bundleIdentifier, Service service) {
    auto icon = renderedIcon(std::string(bundleIdentifier), cellIconSize, cellIconSize, service);
    if (!icon) KRTLog::authorization().error("Could not get icon for password provider", {});
    return icon;
}
