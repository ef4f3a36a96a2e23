#include "Outside/Marrowin/Support/URLFileExtras.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path lumora_removingFileComponentIfPresent(const fs::path& url) {
    std::error_code error;
    if (!url.has_filename() || fs::is_directory(url, error)) return url;
    return url.parent_path();
}
