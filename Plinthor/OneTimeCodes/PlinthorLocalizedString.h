// The library's localized texts (internal): the English text is the key of the "Plinthor"
// bundle's string table; the key itself when the bundle or the entry is missing. Formats are
// filled by outside::formatLocalized, never by printf. Thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside::plinthor {

std::string localizedString(std::string_view key);
std::string localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments);

}  // namespace outside::plinthor
