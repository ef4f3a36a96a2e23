// Texts and numbers of the tab clustering views: the string table they read and numbers in the
// user's locale.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace panemoor::tab_clustering {

// The string table the related-tabs views and the onboarding tip read their texts from with
// the core library's KRTLookUpLocalizedString: Panemoor's own.
inline constexpr KRTLibraryHandle kTabClusteringStrings{"Panemoor"};

// `value` in the locale's number format with exactly `fractionDigits` digits after its decimal
// separator (0: an integer, with the locale's grouping). The locale is the process's current one
// ("de_DE" and the like for a given one), read at each call.
std::string formattedNumber(double value, int fractionDigits, const char* localeName = nullptr);

}  // namespace panemoor::tab_clustering
