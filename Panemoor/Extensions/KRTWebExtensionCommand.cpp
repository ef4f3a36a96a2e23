/*
 * Presents the engine's extension commands as views with a readable shortcut text. A manifest's
 * commands are parsed by the engine, and each result is moved into a fresh engine command that its
 * view owns; a view can also share a command that the engine already holds. Both ways end in the
 * constructor that takes a pointer, where name, description and shortcut text are copied once.
 */
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"

#include <cstdio>

using outside::Value;

std::optional<std::pair<std::string, std::uint64_t>> KRTWebExtensionCommand::parseShortcut(const std::string& text) {
    return outside::webengine::WebExtensionCommand::parseShortcut(text);
}

std::vector<KRTWebExtensionCommand> KRTWebExtensionCommand::commandsFromManifest(const Value::Dictionary& manifest) {
    std::vector<KRTWebExtensionCommand> out;
    // The loop owns the parsed list, so its strings can be moved out.
    for (auto& command : outside::webengine::WebExtensionCommand::commandsFromManifest(manifest))
        out.emplace_back(std::move(command.identifier), std::move(command.description), std::move(command.activationKey), command.modifierFlags);
    return out;
}

namespace {

std::string addressText(const void* object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

}  // namespace

std::string KRTWebExtensionCommand::userVisibleShortcut(std::string_view activationKey, std::uint64_t modifierFlags) {
    if (activationKey.empty()) return "";
    std::string out;
    // Names follow this table's order, not the bits' values: "K" with command and option gives
    // "Alt+Super+K".
    for (auto [name, bit] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"Ctrl", kControlModifier}, {"Alt", kOptionModifier}, {"Shift", kShiftModifier}, {"Super", kCommandModifier}})
        if (modifierFlags & bit) out += std::string(name) + "+";
    return out + std::string(activationKey);
}

// A null `command` is replaced by an empty one, so wevcoreCommand_ is never null in a new view. It
// is declared first, so the other members can be initialised from it.
KRTWebExtensionCommand::KRTWebExtensionCommand(std::shared_ptr<KRTWebExtensionEngineCommand> command)
    : wevcoreCommand_(command ? std::move(command) : std::make_shared<KRTWebExtensionEngineCommand>()),
      commandName_(wevcoreCommand_->identifier), commandDescription_(wevcoreCommand_->description),
      shortcut_(userVisibleShortcut(wevcoreCommand_->activationKey, wevcoreCommand_->modifierFlags)) {}

KRTWebExtensionCommand::KRTWebExtensionCommand(std::string identifier, std::string description, std::string activationKey,
                                               std::uint64_t modifierFlags)
    : KRTWebExtensionCommand(std::make_shared<KRTWebExtensionEngineCommand>(
          KRTWebExtensionEngineCommand{std::move(identifier), std::move(description), std::move(activationKey), modifierFlags})) {}

std::string KRTWebExtensionCommand::debugDescription() const {
    return "<KRTWebExtensionCommand: " + addressText(this) + "; wevcoreCommand = " + wevcoreCommand_->debugDescription() + ">";
}

std::string KRTWebExtensionCommandShortcutConflict::description() const {
    return "<KRTWebExtensionCommandShortcutConflict: " + addressText(this) + "; shortcut = " + shortcut_ +
           "; extensionDisplayName = " + extensionDisplayName_ + " extensionDisplayShortName = " + extensionDisplayShortName_ + ">";
}
