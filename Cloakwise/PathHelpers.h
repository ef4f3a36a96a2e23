// Paths of the list files: the per-user cache directory, joining, and creating a directory
// with its parents. Errors are error codes in the generic category. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "Outside/Base/Result.h"

namespace Platform {

// The per-user cache directory ($XDG_CACHE_HOME, else ~/.cache; the test override of Outside
// counts), always absolute.
outside::Result<std::string> getUserCacheDirectory();
// `path` + "/" + `component`, the slash only when `path` is not empty and does not end in one.
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// mkdir -p with mode 0700. Success (value 0) also when the directory exists; ENOTSUP for an
// empty or relative path, ENOTDIR when a component is not a directory, ELOOP when the last
// component is a symbolic link.
std::error_code createDirectoryWithIntermediateDirectories(std::string_view path);

}  // namespace Platform
