// The widget's texts: looked up in the extension's own string table (the "Glimmerpane" bundle)
// by key, the English text when the table lacks it. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string glimmerpaneLocalizedString(std::string_view englishText, std::optional<std::string_view> key = std::nullopt);
