// The order people expect for names: case-insensitive, runs of digits compared by their
// numeric value ("Site 2" before "Site 10"). Any thread.
#pragma once

#include <string_view>

namespace outside::lockwell {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace outside::lockwell
