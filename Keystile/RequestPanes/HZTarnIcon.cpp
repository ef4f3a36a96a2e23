#include "Keystile/RequestPanes/HZTarnIcon.h"

#include <functional>
#include <string_view>

std::size_t HZTarnIcon::hashValue() const {
    std::size_t h = static_cast<std::size_t>(kind);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(name));
    mix(std::hash<std::string>{}(bundle));
    mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())));
    mix(app.hashValue());
    return h;
}

HZTarnIcon HZTarnIcon::fromIconType(const HZAuthorizationUIContext::IconType& icon) {
    using Case = HZAuthorizationUIContext::IconType::Case;
    switch (icon.kind) {
    case Case::appIcon: return appIcon(icon.appIcon);
    case Case::symbol: return symbol(icon.name);
    case Case::internalSymbol: return internalSymbol(icon.name);
    case Case::biometrics: return biometrics(icon.biometrics);
    }
    return symbol(icon.name);
}
