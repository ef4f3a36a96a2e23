// The environment a program this process starts gets.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace outside::desktop {

// This process's environment with `overrides` applied: a variable with an empty value is left
// out altogether (an empty loader variable is no different from an absent one).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);

}  // namespace outside::desktop
