// The widget's texts: looked up in the extension's own string table (the "Glimmerpane" bundle)
// by key, the English text when the table lacks it. Thread-safe. The tree's
// `KRTLookUpLocalizedString` reads the Marrowin table, so the extension's lookup has a name of
// its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string glimmerpaneLocalizedString(std::string_view englishText, std::optional<std::string_view> key = std::nullopt);

// `text` (UTF-8) in upper case, by the rules of the person's first preferred language.
std::string glimmerpaneUppercased(std::string_view text);
