// User-visible texts of the library: looked up by key in the "Plinthor" bundle's string
// tables in the user's languages; the key itself (the English text) when the bundle is not
// installed or has no entry. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace outside::plinthor {

std::string localizedString(std::string_view key);

}  // namespace outside::plinthor
