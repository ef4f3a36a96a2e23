/*
 * Opens the two defaults domains and adds small read and update helpers that work on whichever
 * Defaults object the caller passes. The browser's domain also gets an observer that turns each
 * key change into a notification named after that key. The array helpers read the whole array,
 * change their copy and store it back under the same key.
 */
#include "Outside/Marrowin/Support/vx_defaults.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"

namespace {

std::shared_ptr<outside::Defaults> domain(std::string_view name) {
    auto defaults = outside::Defaults::forDomain(name);
    // The names are valid constants, so this fails only without a usable configuration
    // directory; the process's standard defaults then stand in.
    return defaults ? *defaults : outside::Defaults::standard();
}

}  // namespace

std::shared_ptr<outside::Defaults> vx_defaults() { return domain("com.zantic.Tallykeep"); }
// The observer is registered by the first call only, as the static is initialised once; changes
// made before that call are not announced by it.
std::shared_ptr<outside::Defaults> lumora_browserDefaults() {
    auto defaults = domain("com.zantic.Lumora");
    // Every change of a key is told on the default centre under the key's own name; the
    // subscription lives as long as the process.
    static const outside::Subscription changes =
        defaults->addObserver("", [sender = defaults.get()](const std::string& key, const std::optional<outside::Value>&) {
            outside::NotificationCenter::defaultCenter().post(lumora_notificationNameForUserDefaultsKey(key), sender);
        });
    return defaults;
}

std::string lumora_notificationNameForUserDefaultsKey(std::string_view key) { return "LumoraBrowserDefaultsDidChange:" + std::string(key); }
std::shared_ptr<outside::Defaults> lumora_browserDefaultsForcingSystemLumora() { return lumora_browserDefaults(); }

void lumora_removeObjectsForKeysWithPrefix(outside::Defaults& defaults, std::string_view prefix) {
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        // An empty prefix matches every key and so clears them all.
        if (std::string_view(key).starts_with(prefix)) defaults.removeObject(key);
    }
}

// The fallback covers only an absent key. A stored value that is not a Boolean is left to
// boolForKey to interpret, and `defaultValue` plays no part.
bool lumora_boolForKey(const outside::Defaults& defaults, std::string_view key, bool defaultValue) {
    auto value = defaults.objectForKey(key);
    if (!value) return defaultValue;
    if (auto b = value->asBool()) return *b;
    return defaults.boolForKey(key);
}

void lumora_addStringValue(outside::Defaults& defaults, const std::string& value, std::string_view key) {
    outside::Value::Array array = defaults.arrayForKey(key).value_or(outside::Value::Array{});
    for (const auto& entry : array) {
        // Entries that are not strings never match, and they stay in the array.
        if (entry.asString() && *entry.asString() == value) return;
    }
    array.emplace_back(value);
    defaults.setObject(outside::Value(std::move(array)), key);
}

void lumora_removeStringValue(outside::Defaults& defaults, const std::string& value, std::string_view key) {
    auto array = defaults.arrayForKey(key);
    if (!array) return;
    std::erase_if(*array, [&](const outside::Value& entry) { return entry.asString() && *entry.asString() == value; });
    // Stored even when nothing matched; removing the last entry leaves an empty array under the
    // key.
    defaults.setObject(outside::Value(std::move(*array)), key);
}

void lumora_incrementNumberForKey(outside::Defaults& defaults, std::string_view key) {
    defaults.setInteger(defaults.integerForKey(key) + 1, key);
}

void lumora_setBoolAndNotify(outside::Defaults& defaults, bool value, std::string_view key, outside::Value::Dictionary userInfo) {
    // Stored before posting, so an observer that reads the key sees the new value. The
    // notification goes out even when the value did not change.
    defaults.setBool(value, key);
    outside::NotificationCenter::defaultCenter().post(std::string(kLumoraDefaultsValueDidChangeNotification), &defaults, std::move(userInfo));
}
