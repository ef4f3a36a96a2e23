#include "Keystile/RequestPanes/HZTarnIcon.h"

#include <functional>
#include <string_view>

std::size_t HZTarnIcon::hashValue() const {
    std::size_t h = static_cast<std::size_t>(kind);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(name));
    mix(std::hash<std::string>{}(bundle));
    mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())));
    return h;
}
