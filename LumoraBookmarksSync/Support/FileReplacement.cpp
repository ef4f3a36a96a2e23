/*
 * Creates missing parent directories, copies to a sibling such as `a.png.partial`, then renames;
 * the first error skips the remaining steps.
 */
#include "LumoraBookmarksSync/Support/FileReplacement.h"

std::error_code lumora_replaceItemAtURL(const std::filesystem::path& destination, const std::filesystem::path& source) {
    std::error_code ec;
    if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
    auto partial = destination;
    partial += ".partial";
    if (!ec) std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(partial, destination, ec);
    if (!ec) return {};
    // A separate code keeps the cleanup from overwriting the error to be returned.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return ec;
}
