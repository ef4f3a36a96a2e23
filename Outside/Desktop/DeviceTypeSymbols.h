// The symbol that stands for a kind of computer, by its device type identifier
// ("com.zantic.computer.<chassis>", the chassis as the host name service reports it: "laptop",
// "desktop", "server", "tablet", "convertible", "vm", "handset", "container"). Nothing for any other
// identifier.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outside::desktop {

std::optional<std::string> symbolNameForDeviceType(std::string_view deviceTypeIdentifier);

}  // namespace outside::desktop
