// Errors from system calls: domain kPOSIXErrorDomain, the errno value as the code, and a
// description naming the operation and the path it failed on. A plain value.
#pragma once

#include <filesystem>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside {

inline constexpr std::string_view kPOSIXErrorDomain = "com.zantic.outside.POSIXError";

// An error for `errorNumber` (an errno value) raised by `operation` on `path` (may be empty).
// The path goes in the details under "path" and into the description.
Error posixError(int errorNumber, std::string_view operation, const std::filesystem::path& path = {});

}  // namespace outside
