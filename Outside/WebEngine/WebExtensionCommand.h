// One keyboard command a web extension declares (its manifest's "commands"): the name, the
// description and the shortcut that triggers it, an activation key and the platform's modifier
// flags. The extension's context holds one per command, with the manifest's shortcut until the
// browser changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Value.h"

namespace outside::webengine {

struct WebExtensionCommand {
    // The platform's modifier flags.
    static constexpr std::uint64_t kShiftModifier = 0x20000;
    static constexpr std::uint64_t kControlModifier = 0x40000;
    static constexpr std::uint64_t kOptionModifier = 0x80000;
    static constexpr std::uint64_t kCommandModifier = 0x100000;

    std::string identifier;
    std::string description;
    std::string activationKey;
    std::uint64_t modifierFlags = 0;

    // "<WebExtensionCommand: 0x…; identifier = …; activationKey = …; modifierFlags = …>".
    std::string debugDescription() const;

    // The commands of a manifest's "commands" object, by name, with their suggested shortcuts
    // (this platform's, else the default); a suggested key that does not parse gives none.
    static std::vector<WebExtensionCommand> commandsFromManifest(const Value::Dictionary& manifest);
    // "Ctrl+Shift+Y" → ("Y", control|shift); nothing for a malformed shortcut.
    static std::optional<std::pair<std::string, std::uint64_t>> parseShortcut(const std::string& text);
};

using WebExtensionCommandPtr = std::shared_ptr<WebExtensionCommand>;

}  // namespace outside::webengine
