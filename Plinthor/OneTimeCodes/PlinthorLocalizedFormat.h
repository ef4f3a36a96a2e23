// Localized texts with arguments (internal): the format is the library's localized text of the
// English key, filled by outside::formatLocalized (never printf); a translation with a broken
// format falls back to the English one. Thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside::plinthor {

std::string localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments);

}  // namespace outside::plinthor
