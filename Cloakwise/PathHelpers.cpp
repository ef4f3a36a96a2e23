#include "Cloakwise/PathHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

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
    const std::string whole(path);
    auto failure = [](int code) { return std::error_code(code, std::generic_category()); };
    struct stat status {};
    if (::access(whole.c_str(), R_OK | W_OK | X_OK) == 0) {
        if (::stat(whole.c_str(), &status) != 0) return failure(errno);
        return S_ISDIR(status.st_mode) ? std::error_code() : failure(ENOTDIR);
    }
    for (std::size_t search = 1;;) {
        const std::size_t slash = whole.find('/', search);
        const std::string prefix = slash == std::string::npos ? whole : whole.substr(0, slash);
        if (::stat(prefix.c_str(), &status) != 0) {
            if (errno != ENOENT) return failure(errno);
            if (::mkdir(prefix.c_str(), 0700) != 0) return failure(errno);
        } else if (!S_ISDIR(status.st_mode)) {
            return failure(ENOTDIR);
        }
        if (slash == std::string::npos) return {};
        search = slash + 1;
    }
}

}  // namespace Platform
