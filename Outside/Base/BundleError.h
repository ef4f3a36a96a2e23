// The error domain and codes of bundles, string tables and localised formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside {

inline constexpr std::string_view kBundleErrorDomain = "com.zantic.outside.Bundle";

enum class BundleErrorCode : std::int64_t {
    // No bundle directory of that name in any searched place.
    bundleNotFound = 1,
    // A bundle, resource, table or subdirectory name that could leave the bundle ("..", "/").
    invalidName = 2,
    resourceNotFound = 3,
    // The resource exists but could not be read.
    readFailed = 4,
    // The table file is not a JSON object of texts and plural forms.
    malformedStringTable = 5,
    // No table of that name in that language.
    stringTableNotFound = 6,
    // A format whose placeholders do not match the arguments given.
    invalidFormat = 7,
};

Error makeBundleError(BundleErrorCode code, std::string message);

}  // namespace outside
