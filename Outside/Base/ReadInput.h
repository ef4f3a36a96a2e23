// Reading what a person names as input on a command line: a regular file, or a pipe or
// device read until it ends, and standard input, whole or a line at a time; always within a
// size cap, so input that never ends (/dev/zero, `yes`) is refused instead of read for ever.
// (Implemented beside readFile, whose reading loop it shares.)
//
// Standard input is read from descriptor 0 through one buffer of this process, which the two
// standard-input functions share (nothing else of the process should read descriptor 0 or
// std::cin). Bytes handed out are wiped from that buffer. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

// A directory is EISDIR; input longer than `maxBytes` is EFBIG, after at most one byte past
// the cap has been read (so /dev/zero costs no more memory than the cap).
Result<Data> readInput(const std::filesystem::path& path, std::size_t maxBytes);

// The rest of standard input. More than `maxBytes` is EFBIG (described as such), after at most
// one byte past the cap has been read.
Result<Data> readStandardInput(std::size_t maxBytes);

// The next line of standard input without its "\n" (an unterminated last line counts); nothing
// at the end of the input. A line longer than `maxBytes` is EFBIG (described as such), found
// after reading at most one buffer past the cap; the rest of it is left unread.
Result<std::optional<std::string>> readStandardInputLine(std::size_t maxBytes);

}  // namespace outside
