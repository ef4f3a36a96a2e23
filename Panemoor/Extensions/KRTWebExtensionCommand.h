// One keyboard command of a web extension: its name, its description and its shortcut (the
// manifest's suggested key, or the user's customisation). Immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/WebExtensionCommand.h"

// The engine's command, which the extension's context holds: the web extension data applies the
// user's shortcut to it, so every view made of it sees a change of shortcut at once.
using KRTWebExtensionEngineCommand = outside::webengine::WebExtensionCommand;

class KRTWebExtensionCommand {
public:
    // Modifier bits of a shortcut.
    static constexpr std::uint64_t kShiftModifier = KRTWebExtensionEngineCommand::kShiftModifier;
    static constexpr std::uint64_t kControlModifier = KRTWebExtensionEngineCommand::kControlModifier;
    static constexpr std::uint64_t kOptionModifier = KRTWebExtensionEngineCommand::kOptionModifier;
    static constexpr std::uint64_t kCommandModifier = KRTWebExtensionEngineCommand::kCommandModifier;

    // The commands of a manifest's "commands" object, by name; a suggested key that does not
    // parse gives a command without shortcut.
    static std::vector<KRTWebExtensionCommand> commandsFromManifest(const outside::Value::Dictionary& manifest);
    // "Ctrl+Shift+Y" → ("Y", control|shift); nothing for a malformed shortcut.
    static std::optional<std::pair<std::string, std::uint64_t>> parseShortcut(const std::string& text);
    // The shortcut as the user sees it ("Ctrl+Shift+Y"); empty without an activation key.
    static std::string userVisibleShortcut(std::string_view activationKey, std::uint64_t modifierFlags);

    // A view of `command`: its name, description and shortcut text are copied now; its key and
    // modifiers are read from it on every call.
    explicit KRTWebExtensionCommand(std::shared_ptr<KRTWebExtensionEngineCommand> command);
    // A view of a command of its own with these values.
    KRTWebExtensionCommand(std::string identifier, std::string description, std::string activationKey, std::uint64_t modifierFlags);

    const std::shared_ptr<KRTWebExtensionEngineCommand>& wevcoreCommand() const { return wevcoreCommand_; }
    const std::string& commandName() const { return commandName_; }
    const std::string& commandDescription() const { return commandDescription_; }
    // Never set here: a command made from the extension's own command does not name it.
    const std::optional<std::string>& extensionComposedIdentifier() const { return extensionComposedIdentifier_; }
    // Read live from the command.
    const std::string& keyEquivalent() const { return wevcoreCommand_->activationKey; }
    std::uint64_t keyEquivalentModifierMask() const { return wevcoreCommand_->modifierFlags; }
    // The shortcut text as it was when this view was made; empty without one.
    const std::string& shortcut() const { return shortcut_; }
    // "<KRTWebExtensionCommand: 0x…; wevcoreCommand = <the command's debug description>>".
    std::string debugDescription() const;

private:
    std::shared_ptr<KRTWebExtensionEngineCommand> wevcoreCommand_;
    std::string commandName_;
    std::string commandDescription_;
    std::string shortcut_;
    std::optional<std::string> extensionComposedIdentifier_;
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
    // "<KRTWebExtensionCommandShortcutConflict: 0x…; shortcut = …; extensionDisplayName = …
    // extensionDisplayShortName = …>".
    std::string description() const;

private:
    std::string shortcut_;
    std::string extensionDisplayName_;
    std::string extensionDisplayShortName_;
};
