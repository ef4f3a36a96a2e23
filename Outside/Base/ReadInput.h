// Reading what a person names as input on a command line: a regular file, or a pipe or
// device read until it ends, always within a size cap. (Implemented beside readFile, whose
// reading loop it shares.)
#pragma once

#include <cstddef>
#include <filesystem>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

// A directory is EISDIR; input longer than `maxBytes` is EFBIG, after at most one byte past
// the cap has been read (so /dev/zero costs no more memory than the cap).
Result<Data> readInput(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace outside
