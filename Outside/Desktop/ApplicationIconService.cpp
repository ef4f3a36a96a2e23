/*
 * Finds an icon file for a registered application by trying names made from its bundle identifier
 * in a list of icon directories. Names go from most to least preferred, and all directories are
 * searched for one name before the next is tried, so a full-identifier icon in the last directory
 * beats a short-name icon in the first. The result carries the file's path and the requested point
 * size; the image itself is not read. The corner radius is worked out separately, from the
 * descriptor alone.
 */
#include "Outside/Desktop/ApplicationIconService.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"

namespace outside::desktop {

namespace {

// A name is used as a file name only when it cannot step out of the icon directories.
bool isSafeIconName(std::string_view name) {
    // The allowed characters leave out '/', and refusing a leading dot also rules out "." and
    // "..".
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

bool isFile(const std::filesystem::path& p) {
    // With an error code the check does not throw: a path that cannot be examined is just not a
    // file.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// The fixed sizes of the hicolor theme, smallest first.
constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

class DesktopIconService final : public ApplicationIconService {
public:
    DesktopIconService(std::shared_ptr<ApplicationRegistry> registry, std::vector<std::filesystem::path> directories)
        : registry_(std::move(registry)), directories_(std::move(directories)) {}

    std::optional<IconImage> prepareImage(std::string_view bundleIdentifier, const IconImageDescriptor& descriptor) const override {
        // Without a registry of its own the service asks for the shared one at each call, so it
        // follows a later replacement.
        auto registry = registry_ ? registry_ : ApplicationRegistry::shared();
        if (!registry || !registry->recordForBundleIdentifier(bundleIdentifier)) return std::nullopt;
        std::vector<std::string> names;
        // For "org.example.Viewer" this is "viewer"; an identifier without a dot is taken whole.
        // In dark appearance the order is "org.example.Viewer-dark", "org.example.Viewer",
        // "viewer-dark", "viewer".
        std::string lastComponent(bundleIdentifier.substr(bundleIdentifier.rfind('.') == std::string_view::npos ? 0 : bundleIdentifier.rfind('.') + 1));
        for (char& c : lastComponent) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& base : {std::string(bundleIdentifier), lastComponent}) {
            if (!isSafeIconName(base)) continue;
            if (descriptor.darkAppearance) names.push_back(base + "-dark");
            names.push_back(base);
        }
        // The longer side in pixels: 32 by 24 points at scale 2 asks for 64.
        const double wanted = std::max(descriptor.pointWidth, descriptor.pointHeight) * descriptor.scale;
        for (const std::string& name : names) {
            if (auto file = find(name, wanted)) {
                IconImage image;
                image.file = *file;
                image.pointWidth = descriptor.pointWidth;
                image.pointHeight = descriptor.pointHeight;
                return image;
            }
        }
        return std::nullopt;
    }

private:
    // Directory order outranks size: a 16-pixel icon in the first directory wins over a 512-pixel
    // one in the second.
    std::optional<std::filesystem::path> find(const std::string& name, double wantedPixels) const {
        for (const auto& dir : directories_) {
            const auto apps = [&](const std::string& size) { return dir / "hicolor" / size / "apps"; };
            std::optional<std::filesystem::path> largest;
            for (int size : kThemeSizes) {
                auto p = apps(std::to_string(size) + "x" + std::to_string(size)) / (name + ".png");
                if (!isFile(p)) continue;
                // Sizes ascend, so the first one large enough is the closest fit. For 50 wanted
                // pixels, 48 is only remembered and 64 is returned; if nothing larger exists, 48
                // is used, even ahead of a scalable icon.
                if (size >= wantedPixels) return p;
                largest = p;
            }
            if (largest) return largest;
            if (auto p = apps("scalable") / (name + ".svg"); isFile(p)) return p;
            // Files lying directly in the directory come last; this is how icons in
            // /usr/share/pixmaps are usually found.
            for (const char* ext : {".png", ".svg"})
                if (auto p = dir / (name + ext); isFile(p)) return p;
        }
        return std::nullopt;
    }

    std::shared_ptr<ApplicationRegistry> registry_;
    std::vector<std::filesystem::path> directories_;
};

}  // namespace

std::vector<std::filesystem::path> ApplicationIconService::defaultIconDirectories() {
    std::vector<std::filesystem::path> out{xdg::dataHome() / "icons"};
    const char* raw = std::getenv("XDG_DATA_DIRS");
    // An empty variable is treated like an unset one, as the XDG base directory rules ask.
    std::string dirs = raw && *raw ? raw : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // Skips empty entries: "/a::/b" adds only "/a/icons" and "/b/icons".
        if (end > start) out.push_back(std::filesystem::path(dirs.substr(start, end - start)) / "icons");
        start = end + 1;
    }
    out.emplace_back("/usr/share/pixmaps");
    return out;
}

std::shared_ptr<ApplicationIconService> ApplicationIconService::desktop(std::shared_ptr<ApplicationRegistry> registry,
                                                                        std::vector<std::filesystem::path> iconDirectories) {
    // An empty list means the default directories, so a service with no directories cannot be made
    // this way.
    if (iconDirectories.empty()) iconDirectories = defaultIconDirectories();
    return std::make_shared<DesktopIconService>(std::move(registry), std::move(iconDirectories));
}

}  // namespace outside::desktop

double outside::desktop::continuousCornerRadius(const IconImageDescriptor& descriptor) {
    if (descriptor.shape != 1) return 0;
    // The shorter side sets the radius: 60 by 40 points gives 40 * 0.225 = 9. A side of zero or
    // less gives 0.
    const double side = descriptor.pointWidth < descriptor.pointHeight ? descriptor.pointWidth : descriptor.pointHeight;
    return side > 0 ? side * 0.225 : 0;
}
