// The text to show for an English text of the core library: looked up in the string tables of
// the "Marrowin" bundle by `key` (by the English text when no key is given), in the user's
// languages; the English text when no table has it or the bundle is not installed.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string KRTLookUpLocalizedString(std::string_view englishText, std::optional<std::string_view> key = std::nullopt);
