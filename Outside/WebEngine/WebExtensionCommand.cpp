/*
 * Reads an extension's keyboard commands out of its manifest and turns shortcut strings into an
 * activation key plus modifier bits. commandsFromManifest takes each command's suggested shortcut
 * and hands it to parseShortcut, which accepts just the words in two constant tables and single
 * letters or digits. A shortcut that is refused does not drop its command: the command is listed
 * with an empty key and no flags.
 */
#include "Outside/WebEngine/WebExtensionCommand.h"

#include <cctype>
#include <cstdio>
#include <tuple>

namespace outside::webengine {

namespace {

// Names match by exact spelling and case. Ctrl and MacCtrl share one bit, so "Ctrl+MacCtrl+Y" is
// refused as a repeated modifier.
const std::vector<std::pair<std::string, std::uint64_t>>& shortcutModifierNames() {
    static const std::vector<std::pair<std::string, std::uint64_t>> names = {
        {"Ctrl", WebExtensionCommand::kControlModifier}, {"MacCtrl", WebExtensionCommand::kControlModifier},
        {"Alt", WebExtensionCommand::kOptionModifier},   {"Shift", WebExtensionCommand::kShiftModifier},
        {"Command", WebExtensionCommand::kCommandModifier},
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

// Splits at each plus sign; the last part is the key and those before it are modifiers.
// "Ctrl+Shift+y" gives the flags 0x40000 | 0x20000 = 0x60000 and the key "Y".
std::optional<std::pair<std::string, std::uint64_t>> WebExtensionCommand::parseShortcut(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes text.size() so that "Ctrl+" yields a second, empty part, which the key
    // check then refuses.
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        if (plus == std::string::npos) plus = text.size();
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    // One or two modifiers and a key: a bare "F5" is a single part and is refused.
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
    // The cast matters: isalnum and toupper are undefined for negative char values, which
    // non-ASCII bytes can be.
    const bool single = key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]));
    if (!single && !isNamedShortcutKey(key)) return std::nullopt;
    std::string activation = key;
    if (single) activation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(activation[0])));
    return std::pair{activation, flags};
}

std::vector<WebExtensionCommand> WebExtensionCommand::commandsFromManifest(const Value::Dictionary& manifest) {
    std::vector<WebExtensionCommand> out;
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
                // "default" is looked up just when there is no "linux" entry.
                for (std::string_view platform : {"linux", "default"})
                    if (!chosen) chosen = suggested->find(platform);
            }
            // Key and flags are set together or both stay at their defaults.
            if (chosen && chosen->asString())
                if (auto parsed = parseShortcut(*chosen->asString())) std::tie(key, flags) = *parsed;
        }
        out.push_back({name, std::move(description), std::move(key), flags});
    }
    return out;
}

std::string WebExtensionCommand::debugDescription() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<WebExtensionCommand: " + std::string(address) + "; identifier = " + identifier + "; activationKey = " + activationKey +
           "; modifierFlags = " + std::to_string(modifierFlags) + ">";
}

}  // namespace outside::webengine
