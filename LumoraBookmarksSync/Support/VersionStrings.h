// Dotted version strings ("618.1.9") compared part by part as numbers; missing parts count as
// 0 ("604.4" equals "604.4.0"), and a part that is not a number counts as 0 too.
#pragma once

#include <string_view>

bool lumora_isVersionStringGreaterThanVersionString(std::string_view version, std::string_view other);
// Inclusive at both ends.
bool lumora_isVersionStringBetweenVersionStrings(std::string_view version, std::string_view low, std::string_view high);
