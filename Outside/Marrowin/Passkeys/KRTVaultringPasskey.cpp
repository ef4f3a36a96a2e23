/*
 * Reads and writes a passkey's optional metadata in two maps, where an absent key stands for an
 * absent value.
 */
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"

std::optional<std::string> KRTVaultringPasskey::Metadata::string(StringKeys key) const {
    auto it = strings.find(key);
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<outside::Data> KRTVaultringPasskey::Metadata::data(DataKeys key) const {
    auto it = bytes.find(key);
    return it == bytes.end() ? std::nullopt : std::optional<outside::Data>(it->second);
}

// Passing none erases the entry, so a cleared string compares equal to one never set; an empty
// string is kept as a value.
void KRTVaultringPasskey::Metadata::setString(StringKeys key, std::optional<std::string> value) {
    if (value) strings[key] = std::move(*value);
    else strings.erase(key);
}

void KRTVaultringPasskey::Metadata::setData(DataKeys key, std::optional<outside::Data> value) {
    if (value) bytes[key] = std::move(*value);
    else bytes.erase(key);
}
