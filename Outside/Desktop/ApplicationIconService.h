// Application icons: given a bundle identifier and what the caller wants drawn (size in points,
// scale, light or dark appearance), the icon's image, or nothing. The desktop implementation
// asks the application registry whether the bundle is installed and then looks for the icon in
// the freedesktop icon themes ($XDG_DATA_HOME/icons, each $XDG_DATA_DIRS/icons, then
// /usr/share/pixmaps): the hicolor theme's "apps" icons named after the bundle identifier or
// its last component in lower case, a "-dark" variant first for the dark appearance, the
// smallest fixed size that covers the wanted pixels, else the largest, else a scalable one.
// Nothing is cached: each request looks again. Names that could leave the icon directories
// (anything but letters, digits, '.', '-' and '_', or a leading '.') are never looked up.
//
// The image holds the file it was found in and, when the service can decode it, its bitmap.
// Tests replace the service to hand out bitmaps of their own. Implementations are called on
// the main queue; the desktop one keeps no state and is thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside::desktop {

class ApplicationRegistry;

// What image of an icon is wanted.
struct IconImageDescriptor {
    double pointWidth = 0;
    double pointHeight = 0;
    double scale = 1;
    bool darkAppearance = false;
    bool drawsBorder = true;
    // The outline the icon is drawn in: 0 as the image is, 1 a rounded rectangle.
    std::int64_t shape = 0;
    bool operator==(const IconImageDescriptor&) const = default;
};

// The continuous corner radius, in points, of an icon drawn for `descriptor`: for the rounded
// rectangle, 22.5 % of the shorter side; 0 for an icon drawn as its image is.
double continuousCornerRadius(const IconImageDescriptor& descriptor);

// Pixels of an image, rows from the top, each 0xRRGGBBAA.
struct IconBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint8_t alphaAt(int x, int y) const { return static_cast<std::uint8_t>(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] & 0xffu); }
    bool operator==(const IconBitmap&) const = default;
};

struct IconImage {
    std::filesystem::path file;           // empty when the image is not from a file
    std::optional<IconBitmap> bitmap;     // absent when the service does not decode the file
    double pointWidth = 0;                // the size the image is meant to be drawn at
    double pointHeight = 0;
};

class ApplicationIconService {
public:
    virtual ~ApplicationIconService() = default;
    virtual std::optional<IconImage> prepareImage(std::string_view bundleIdentifier,
                                                  const IconImageDescriptor& descriptor) const = 0;

    // The desktop's icon themes, through `registry` (the process's registry when null).
    static std::shared_ptr<ApplicationIconService> desktop(std::shared_ptr<ApplicationRegistry> registry = nullptr,
                                                           std::vector<std::filesystem::path> iconDirectories = {});
    // $XDG_DATA_HOME/icons, each $XDG_DATA_DIRS/icons (default /usr/local/share:/usr/share), /usr/share/pixmaps.
    static std::vector<std::filesystem::path> defaultIconDirectories();
};

}  // namespace outside::desktop
