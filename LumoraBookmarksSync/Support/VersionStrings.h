// Dotted version strings ("618.1.9") compared part by part as numbers; missing parts count as
// 0 ("604.4" equals "604.4.0"), and a part that is not a number counts as 0 too.
#pragma once

#include <string>
#include <string_view>

bool lumora_isVersionStringGreaterThanVersionString(std::string_view version, std::string_view other);
// Inclusive at both ends.
bool lumora_isVersionStringBetweenVersionStrings(std::string_view version, std::string_view low, std::string_view high);
bool lumora_isVersionStringGreaterThanOrEqualToVersionString(std::string_view version, std::string_view other);
// The leading dotted number of a version text ("17.2 (21C62)" gives "17.2", "616.1.2." gives
// "616.1.2"); "0" when it starts with no digit.
std::string lumora_stringByNormalizingVersionString(std::string_view version);
