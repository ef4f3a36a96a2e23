// A text in lower case by the Unicode rules (not only A to Z), for comparing names and addresses
// people typed in another letter case. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

std::string VXLowercased(std::string_view text);
