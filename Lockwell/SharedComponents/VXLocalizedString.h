// Texts of the password manager's own string table (the "Lockwell" bundle), for texts that
// views compute before they show them: the English text when the bundle or the key is
// missing. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text under `key` (the English text itself when no key is given).
std::string VXLocalizedString(std::string_view english, std::optional<std::string_view> key = std::nullopt);
// The plural entry under `key` chosen for `count` and filled with it ("%lu Items Selected").
std::string VXLocalizedCountString(std::string_view key, std::uint64_t count);
