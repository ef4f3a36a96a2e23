// The text to show for an English text of the core library: looked up in the library's
// string table by `key` (or by the English text when no key is given); the English text when
// the table has no entry. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string KRTLookUpLocalizedString(std::string_view englishText, std::optional<std::string_view> key = std::nullopt);
