#include "Outside/Marrowin/Support/KRTPasswordChangeQuirk.h"

#include <regex>

bool KRTPasswordChangeQuirkEntry::matches(const outside::URL& url) const {
    try {
        return std::regex_search(url.absoluteString(), std::regex(urlPattern, std::regex::ECMAScript | std::regex::icase));
    } catch (const std::regex_error&) {
        return false;
    }
}
