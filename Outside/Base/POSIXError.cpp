/*
 * Builds an Error from an errno value, described like "open /a/b: No such file or directory"; an
 * empty path is left out of both the text and the details.
 */
#include "Outside/Base/POSIXError.h"

#include <cstring>
#include <string>

namespace outside {

Error posixError(int errorNumber, std::string_view operation, const std::filesystem::path& path) {
    std::string description(operation);
    if (!path.empty()) description += " " + path.string();
    description += ": ";
    description += std::strerror(errorNumber);
    Error error = Error::withDescription(std::string(kPOSIXErrorDomain), errorNumber, std::move(description));
    if (!path.empty()) error.set("path", Value(path.string()));
    return error;
}

}  // namespace outside
