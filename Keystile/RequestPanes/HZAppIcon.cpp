#include "Keystile/RequestPanes/HZAppIcon.h"

#include <functional>
#include <string_view>

std::size_t HZAppIcon::hashValue() const {
    std::size_t hash = static_cast<std::size_t>(kind);
    const auto mix = [&hash](std::size_t value) { hash = hash * 1000003u ^ value; };
    mix(std::hash<std::string>{}(identifier));
    mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(imageData.data()), imageData.size())));
    mix(std::hash<double>{}(iconScale));
    return hash;
}
