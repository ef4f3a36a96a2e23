#include "Outside/Imaging/IconService.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace outside::imaging {

namespace {

struct ThemeIcon {
    std::string_view type;
    std::string_view context;  // the theme's folder for the icon's kind
    std::string_view name;
};

constexpr ThemeIcon kIcons[] = {
    {kGraphicIconPrivacyType, "status", "security-high-symbolic"},
};

// An icon file larger than this is not a theme icon.
constexpr std::uintmax_t kLargestIconFile = 1 << 20;

std::vector<std::filesystem::path> dataDirectories() {
    const char* fromEnvironment = std::getenv("XDG_DATA_DIRS");
    std::string dirs = fromEnvironment && *fromEnvironment ? fromEnvironment : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> out;
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir.front() == '/') out.emplace_back(dir);
    return out;
}

}  // namespace

ImagePtr iconForType(std::string_view typeIdentifier) {
    const ThemeIcon* icon = nullptr;
    for (const auto& entry : kIcons)
        if (entry.type == typeIdentifier) icon = &entry;
    if (!icon) return nullptr;
    for (const auto& dir : dataDirectories()) {
        for (const char* theme : {"Adwaita", "hicolor"}) {
            auto file = dir / "icons" / theme / "scalable" / icon->context / (std::string(icon->name) + ".svg");
            std::error_code ec;
            auto size = std::filesystem::file_size(file, ec);
            if (ec || size > kLargestIconFile) continue;
            std::ifstream in(file, std::ifstream::binary);
            std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) continue;
            // Symbolic theme icons are drawn on a 16-point grid.
            return std::make_shared<Image>(Size{16, 16}, std::vector<Representation>{Representation::ofSVG(std::move(source), 16, 16)});
        }
    }
    return nullptr;
}

}  // namespace outside::imaging
