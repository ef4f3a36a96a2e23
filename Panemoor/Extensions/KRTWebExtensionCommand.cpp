#include "Panemoor/Extensions/KRTWebExtensionCommand.h"

#include <cctype>
#include <cstdio>

using outside::Value;

namespace {

const std::vector<std::pair<std::string, std::uint64_t>>& shortcutModifierNames() {
    static const std::vector<std::pair<std::string, std::uint64_t>> names = {
        {"Ctrl", KRTWebExtensionCommand::kControlModifier}, {"MacCtrl", KRTWebExtensionCommand::kControlModifier},
        {"Alt", KRTWebExtensionCommand::kOptionModifier},   {"Shift", KRTWebExtensionCommand::kShiftModifier},
        {"Command", KRTWebExtensionCommand::kCommandModifier},
    };
    return names;
}

// Keys a shortcut may end in besides a letter or digit.
bool isNamedShortcutKey(const std::string& key) {
    static const std::vector<std::string> keys = {"Comma", "Period", "Home", "End", "PageUp", "PageDown", "Space", "Insert", "Delete",
                                                  "Up", "Down", "Left", "Right", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
                                                  "F10", "F11", "F12"};
    for (const auto& k : keys)
        if (k == key) return true;
    return false;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> KRTWebExtensionCommand::parseShortcut(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        if (plus == std::string::npos) plus = text.size();
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    std::uint64_t flags = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        bool known = false;
        for (const auto& [name, bit] : shortcutModifierNames())
            if (parts[i] == name && !(flags & bit)) {
                flags |= bit;
                known = true;
            }
        if (!known) return std::nullopt;
    }
    // Shift alone is no shortcut: it only types a capital.
    if (flags == kShiftModifier) return std::nullopt;
    const std::string& key = parts.back();
    const bool single = key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]));
    if (!single && !isNamedShortcutKey(key)) return std::nullopt;
    std::string activation = key;
    if (single) activation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(activation[0])));
    return std::pair{activation, flags};
}

std::vector<KRTWebExtensionCommand> KRTWebExtensionCommand::commandsFromManifest(const Value::Dictionary& manifest) {
    std::vector<KRTWebExtensionCommand> out;
    auto commands = manifest.find("commands");
    if (commands == manifest.end() || !commands->second.asDictionary()) return out;
    for (const auto& [name, value] : *commands->second.asDictionary()) {
        auto entry = value.asDictionary();
        if (!entry) continue;
        std::string description;
        if (auto d = value.find("description"); d && d->asString()) description = *d->asString();
        std::string key;
        std::uint64_t flags = 0;
        if (auto suggested = value.find("suggested_key")) {
            const Value* chosen = nullptr;
            if (suggested->asString()) chosen = suggested;
            else if (suggested->asDictionary()) {
                for (std::string_view platform : {"linux", "default"})
                    if (!chosen) chosen = suggested->find(platform);
            }
            if (chosen && chosen->asString())
                if (auto parsed = parseShortcut(*chosen->asString())) std::tie(key, flags) = *parsed;
        }
        out.emplace_back(name, std::move(description), std::move(key), flags);
    }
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
    for (auto [name, bit] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"Ctrl", kControlModifier}, {"Alt", kOptionModifier}, {"Shift", kShiftModifier}, {"Super", kCommandModifier}})
        if (modifierFlags & bit) out += std::string(name) + "+";
    return out + std::string(activationKey);
}

KRTWebExtensionCommand::KRTWebExtensionCommand(std::shared_ptr<KRTWebExtensionEngineCommand> command)
    : wevcoreCommand_(command ? std::move(command) : std::make_shared<KRTWebExtensionEngineCommand>()),
      commandName_(wevcoreCommand_->identifier), commandDescription_(wevcoreCommand_->description),
      shortcut_(userVisibleShortcut(wevcoreCommand_->activationKey, wevcoreCommand_->modifierFlags)) {}

KRTWebExtensionCommand::KRTWebExtensionCommand(std::string identifier, std::string description, std::string activationKey,
                                               std::uint64_t modifierFlags)
    : KRTWebExtensionCommand(std::make_shared<KRTWebExtensionEngineCommand>(
          KRTWebExtensionEngineCommand{std::move(identifier), std::move(description), std::move(activationKey), modifierFlags})) {}

std::string KRTWebExtensionEngineCommand::debugDescription() const {
    return "<KRTWebExtensionEngineCommand: " + addressText(this) + "; identifier = " + identifier + "; activationKey = " + activationKey +
           "; modifierFlags = " + std::to_string(modifierFlags) + ">";
}

std::string KRTWebExtensionCommand::debugDescription() const {
    return "<KRTWebExtensionCommand: " + addressText(this) + "; wevcoreCommand = " + wevcoreCommand_->debugDescription() + ">";
}

std::string KRTWebExtensionCommandShortcutConflict::description() const {
    return "<KRTWebExtensionCommandShortcutConflict: " + addressText(this) + "; shortcut = " + shortcut_ +
           "; extensionDisplayName = " + extensionDisplayName_ + " extensionDisplayShortName = " + extensionDisplayShortName_ + ">";
}
