// One keyboard command of a web extension: its name, its description and its shortcut (the
// manifest's suggested key, or the user's customisation). Immutable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"

class KRTWebExtensionCommand {
public:
    // Modifier bits of a shortcut.
    static constexpr std::uint64_t kShiftModifier = 0x20000;
    static constexpr std::uint64_t kControlModifier = 0x40000;
    static constexpr std::uint64_t kOptionModifier = 0x80000;
    static constexpr std::uint64_t kCommandModifier = 0x100000;

    // The commands of a manifest's "commands" object, by name; a suggested key that does not
    // parse gives a command without shortcut.
    static std::vector<KRTWebExtensionCommand> commandsFromManifest(const outside::Value::Dictionary& manifest);
    // "Ctrl+Shift+Y" → ("Y", control|shift); nothing for a malformed shortcut.
    static std::optional<std::pair<std::string, std::uint64_t>> parseShortcut(const std::string& text);

    const std::string& identifier() const { return identifier_; }
    const std::string& description() const { return description_; }
    const std::string& activationKey() const { return activationKey_; }
    std::uint64_t modifierFlags() const { return modifierFlags_; }
    // The shortcut as the user sees it ("Ctrl+Shift+Y"); empty without one.
    std::string userVisibleShortcut() const;

    KRTWebExtensionCommand(std::string identifier, std::string description, std::string activationKey, std::uint64_t modifierFlags)
        : identifier_(std::move(identifier)), description_(std::move(description)), activationKey_(std::move(activationKey)),
          modifierFlags_(modifierFlags) {}

private:
    std::string identifier_;
    std::string description_;
    std::string activationKey_;
    std::uint64_t modifierFlags_;
};

// A shortcut another extension's command already uses, with that extension's names.
class KRTWebExtensionCommandShortcutConflict {
public:
    KRTWebExtensionCommandShortcutConflict(std::string shortcut, std::string extensionDisplayName, std::string extensionDisplayShortName)
        : shortcut_(std::move(shortcut)), extensionDisplayName_(std::move(extensionDisplayName)),
          extensionDisplayShortName_(std::move(extensionDisplayShortName)) {}

    const std::string& shortcut() const { return shortcut_; }
    const std::string& extensionDisplayName() const { return extensionDisplayName_; }
    const std::string& extensionDisplayShortName() const { return extensionDisplayShortName_; }
    friend bool operator==(const KRTWebExtensionCommandShortcutConflict&, const KRTWebExtensionCommandShortcutConflict&) = default;

private:
    std::string shortcut_;
    std::string extensionDisplayName_;
    std::string extensionDisplayShortName_;
};
