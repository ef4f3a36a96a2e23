// An icon link of a page as the engine describes it: where it points, what kind of icon it
// names, and the link element's attributes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Outside/Base/URL.h"

namespace outside::webengine {

struct LinkIconParameters {
    enum IconType : std::int64_t { favicon = 0, touchIcon = 1, touchIconPrecomposed = 2 };
    URL url;
    std::int64_t iconType = favicon;
    std::map<std::string, std::string> attributes;
};

}  // namespace outside::webengine
