// An extension's icons: the engine's icon drawn by the icon service (on the platter colour for
// an unpacked extension), else its containing app's icon, else the extension symbol (on the
// platter for an unpacked extension); and its toolbar image.
#include <algorithm>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWebExtensionDataVimbleExtensions.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace imaging = outside::imaging;

namespace {

// The system colour a platter is named after.
imaging::SystemColor iconsPlatterSystemColor(KRTWebExtensionPlatterColor color) {
    using System = imaging::SystemColor;
    switch (color) {
    case KRTWebExtensionPlatterColor::Red: return System::red;
    case KRTWebExtensionPlatterColor::Orange: return System::orange;
    case KRTWebExtensionPlatterColor::Yellow: return System::yellow;
    case KRTWebExtensionPlatterColor::Green: return System::green;
    case KRTWebExtensionPlatterColor::Teal: return System::teal;
    case KRTWebExtensionPlatterColor::Blue: return System::blue;
    case KRTWebExtensionPlatterColor::Indigo: return System::indigo;
    case KRTWebExtensionPlatterColor::Pink: return System::pink;
    case KRTWebExtensionPlatterColor::Purple: return System::purple;
    case KRTWebExtensionPlatterColor::Brown: return System::brown;
    }
    return System::red;
}

// The system symbol that stands for an extension; as a plain symbol image it takes the colour
// of its context.
constexpr std::string_view kIconsExtensionSymbolName = "puzzlepiece.extension.fill";

imaging::ImagePtr iconsExtensionSymbol() { return imaging::systemSymbolImage(kIconsExtensionSymbolName); }

// The extension symbol rendered by the icon service, `size` pixels wide: in white on the
// platter colour when there is one, else alone in black (a packaged extension has no platter).
imaging::ImagePtr iconsExtensionSymbolOnPlatter(std::optional<KRTWebExtensionPlatterColor> color, int size) {
    if (size <= 0) return nullptr;
    imaging::GraphicIconConfiguration configuration;
    if (color) {
        configuration.symbolColors = {imaging::systemColor(imaging::SystemColor::white)};
        configuration.enclosureColors = {imaging::systemColor(iconsPlatterSystemColor(*color))};
        configuration.renderingMode = imaging::kIconRenderingModeFilledEnclosure;
    } else {
        configuration.symbolColors = {imaging::systemColor(imaging::SystemColor::black)};
        configuration.renderingMode = imaging::kIconRenderingModeMonochrome;
    }
    auto icon = imaging::GraphicIcon::make(kIconsExtensionSymbolName, std::move(configuration));
    if (!icon) return nullptr;
    const double side = size;
    auto bitmap = icon->preparedBitmap({side, side}, 1);
    if (!bitmap || bitmap->width != size || bitmap->height != size) return nullptr;
    return imaging::Image::withBitmap(std::move(*bitmap), imaging::Size{side, side});
}

// `image` rendered by the icon service as an icon of images, `size` pixels wide, on the
// platter colour when there is one: each bitmap at its own pixels per point, a drawing or a
// vector image drawn at the size asked.
imaging::ImagePtr iconsRenderedByIconService(const imaging::Image& image, std::optional<KRTWebExtensionPlatterColor> platter, int size) {
    if (size <= 0) return nullptr;
    const double side = size;
    std::vector<imaging::ImageIcon::Representation> images;
    const double points = image.size().width > 0 ? image.size().width : side;
    for (const auto& representation : image.representations())
        if (representation.bitmap && representation.bitmap->width > 0)
            images.push_back({*representation.bitmap, representation.bitmap->width / points});
    if (images.empty())
        if (auto drawn = image.render(size, size)) images.push_back({imaging::unpremultiplied(*drawn), 1});
    std::optional<imaging::IconColor> enclosure;
    if (platter) enclosure = imaging::systemColor(iconsPlatterSystemColor(*platter));
    auto bitmap = imaging::ImageIcon(std::move(images), enclosure).preparedBitmap({side, side}, 1);
    if (!bitmap || bitmap->width != size || bitmap->height != size) return nullptr;
    return imaging::Image::withBitmap(std::move(*bitmap), imaging::Size{side, side});
}

// Made by the engine for this system (generated) or read from a folder (unpacked): no
// containing app stands behind either.
bool iconsHasNoContainingApp(const outside::desktop::Extension* extension) {
    return !extension || KRTExtensionsController::isVimbleExtension(*extension) || KRTExtensionsController::isUnpackedExtension(*extension);
}

}  // namespace

// The containing app's icon is the icon the desktop shows for the app. On this platform an
// app's file carries no icon of its own: the desktop shows the icon its application entry
// names, which the application icon service finds by the app's identifier, so that is where
// the icon of the app at the containing path is asked for.
imaging::ImagePtr KRTWebExtensionData::_containingAppIcon(int pointSize) const {
    if (iconsHasNoContainingApp(extension_.get()) || !extension_->containingApp()) return nullptr;
    const double side = pointSize > 0 ? pointSize : webExtensionLargeIconIdealPointSize;
    auto icon = outside::desktop::ApplicationIconService::desktop()->prepareImage(extension_->containingApp()->bundleIdentifier,
                                                                                  {.pointWidth = side, .pointHeight = side});
    if (!icon) return nullptr;
    if (icon->bitmap && icon->bitmap->width > 0) {
        imaging::Bitmap bitmap;
        bitmap.width = icon->bitmap->width;
        bitmap.height = icon->bitmap->height;
        bitmap.rgba.reserve(icon->bitmap->pixels.size() * 4);
        for (std::uint32_t pixel : icon->bitmap->pixels)
            for (int shift : {24, 16, 8, 0}) bitmap.rgba.push_back(static_cast<std::uint8_t>(pixel >> shift));
        return imaging::Image::withBitmap(std::move(bitmap), imaging::Size{side, side});
    }
    if (icon->file.empty()) return nullptr;
    auto bytes = outside::readFile(icon->file, 8 << 20);
    return bytes ? imaging::Image::withData(*bytes) : nullptr;
}

imaging::ImagePtr KRTWebExtensionData::_iconForPointSize(int pointSize) const {
    if (pointSize <= 0) return nullptr;
    // A generated extension's icon is drawn from its record (its 64-point icon), not read from
    // its own files.
    if (wevcoreExtension_) {
        const auto& store = KRTVimbleExtensionsDatabaseController::shared();
        if (store && store->vimbleExtension(wevcoreExtension_)) return KRTWebExtensionDataVimbleExtensions::vimbleExtensionIcon(*this, store);
    }
    const bool unpacked = extension_ && KRTExtensionsController::isUnpackedExtension(*extension_);
    std::optional<KRTWebExtensionPlatterColor> platter;
    if (unpacked) platter = _stableSymbolPlatterColor();
    auto engineIcon = wevcoreExtension_ ? wevcoreExtension_->iconForSize(pointSize) : nullptr;
    if (engineIcon)
        if (auto rendered = iconsRenderedByIconService(*engineIcon, platter, pointSize)) return rendered;
    if (engineIcon) return engineIcon;
    if (auto appIcon = _containingAppIcon(pointSize)) return appIcon;
    return iconsExtensionSymbolOnPlatter(platter, pointSize);
}

imaging::ImagePtr KRTWebExtensionData::icon() const { return _iconForPointSize(webExtensionLargeIconIdealPointSize); }

imaging::ImagePtr KRTWebExtensionData::preferencesIcon() const { return _iconForPointSize(webExtensionPreferencesIconIdealPointSize); }

imaging::ImagePtr KRTWebExtensionData::toolbarImage() {
    auto controller = extensionsController();
    const int size = controller ? static_cast<int>(controller->toolbarItemIdealPointSize()) : 0;
    if (wevcoreExtension_)
        if (auto icon = wevcoreContext()->actionForTab(nullptr)->iconForSize(size)) return icon;
    if (!iconsHasNoContainingApp(extension_.get()))
        if (auto appIcon = _containingAppIcon(size)) return appIcon;
    return iconsExtensionSymbol();
}
