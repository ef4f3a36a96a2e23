// The file error domain: errors about a file's content rather than the system call that read
// it (those are POSIX errors).
#pragma once

#include <cstdint>
#include <string_view>

namespace outside {

inline constexpr std::string_view kFileErrorDomain = "com.zantic.outside.FileError";
// The file's content is not in the expected format.
inline constexpr std::int64_t kFileReadCorruptFileError = 259;

}  // namespace outside
