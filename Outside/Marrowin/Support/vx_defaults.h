// The key-value defaults of the password manager (vx_defaults) and of the browser
// (lumora_browserDefaults), one shared instance each per process, and the read with a default
// that the callers use. Thread-safe (Defaults is).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside {
class Defaults;
}

// Posted on the default notification centre by lumora_setBoolAndNotify, with the defaults as
// its object and the caller's user info as its details.
inline constexpr std::string_view kLumoraDefaultsValueDidChangeNotification = "LumoraDefaultsValueDidChangeNotification";

// Domain "com.zantic.Tallykeep".
std::shared_ptr<outside::Defaults> vx_defaults();
// Domain "com.zantic.Lumora".
std::shared_ptr<outside::Defaults> lumora_browserDefaults();
// The browser's defaults even when read from another program (the same domain here).
std::shared_ptr<outside::Defaults> lumora_browserDefaultsForcingSystemLumora();
// The Boolean under `key`, or `defaultValue` when the key is absent.
bool lumora_boolForKey(const outside::Defaults& defaults, std::string_view key, bool defaultValue);
// Adds `value` to the array of strings under `key` (made when absent) unless it holds it already.
void lumora_addStringValue(outside::Defaults& defaults, const std::string& value, std::string_view key);
// Removes every `value` from the array of strings under `key`; an absent array stays absent.
void lumora_removeStringValue(outside::Defaults& defaults, const std::string& value, std::string_view key);
// Removes every key of `defaults` that begins with `prefix`.
void lumora_removeObjectsForKeysWithPrefix(outside::Defaults& defaults, std::string_view prefix);
// Adds one to the integer under `key` (0 when absent or not a number) and stores it.
void lumora_incrementNumberForKey(outside::Defaults& defaults, std::string_view key);
// The name of the default centre's notification that tells of a change of `key` in the
// browser's defaults ("LumoraBrowserDefaultsDidChange:<key>"). lumora_browserDefaults posts
// it for every key that changes, with the defaults as its object.
std::string lumora_notificationNameForUserDefaultsKey(std::string_view key);
// Stores the Boolean under `key`, then posts kLumoraDefaultsValueDidChangeNotification
// carrying `userInfo`, so that other parts of the program hear of the change.
void lumora_setBoolAndNotify(outside::Defaults& defaults, bool value, std::string_view key, outside::Value::Dictionary userInfo = {});
