// Where the running installation lives, for files it ships beside its programs.
#pragma once

#include <filesystem>
#include <vector>

namespace outside {

// The directories above the one holding the library with this code (an installation:
// <prefix>/lib) and above the running program (<prefix>/bin), each once, in that order. The
// build tree has the same shape (<build>/lib, <build>/bin).
std::vector<std::filesystem::path> installationPrefixes();

}  // namespace outside
