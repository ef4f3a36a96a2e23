/*
 * Maps a device type identifier to a symbol name by cutting off a fixed prefix and looking the
 * rest up in a small table.
 */
#include "Outside/Desktop/DeviceTypeSymbols.h"

#include <array>
#include <utility>

namespace outside::desktop {

std::optional<std::string> symbolNameForDeviceType(std::string_view deviceTypeIdentifier) {
    static constexpr std::string_view kPrefix = "com.zantic.computer.";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSymbols{{
        {"laptop", "laptopcomputer"},
        {"convertible", "laptopcomputer"},
        {"desktop", "desktopcomputer"},
        {"server", "server.rack"},
        {"tablet", "tablet.landscape"},
        {"vm", "macwindow"},
        {"handset", "phone"},
        {"container", "shippingbox"},
    }};
    if (!deviceTypeIdentifier.starts_with(kPrefix)) return std::nullopt;
    // "com.zantic.computer.vm" leaves "vm", which gives "macwindow"; the match is exact, so "VM"
    // or a longer suffix gives nothing.
    const auto chassis = deviceTypeIdentifier.substr(kPrefix.size());
    for (const auto& [name, symbol] : kSymbols)
        if (name == chassis) return std::string(symbol);
    return std::nullopt;
}

}  // namespace outside::desktop
