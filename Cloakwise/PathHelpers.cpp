#include "Cloakwise/PathHelpers.h"

#include <cerrno>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"

namespace Platform {

outside::Result<std::string> getUserCacheDirectory() {
    std::filesystem::path cache = outside::xdg::cacheHome();
    if (!cache.is_absolute())
        return outside::posixError(ENOENT, "find the per-user cache directory", cache);
    return cache.string();
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    std::string result(path);
    if (!result.empty() && result.back() != '/') result.push_back('/');
    result.append(component);
    return result;
}

std::error_code createDirectoryWithIntermediateDirectories(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::make_error_code(std::errc::not_supported);
    outside::Status status = outside::createDirectories(std::filesystem::path(path), 0700);
    if (status) return {};
    const outside::Error& error = status.error();
    int code = error.domain == outside::kPOSIXErrorDomain ? static_cast<int>(error.code) : EIO;
    return {code, std::generic_category()};
}

}  // namespace Platform
