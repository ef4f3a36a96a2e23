// Site quirks of automatic password changes. Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

class KRTAutomaticPasswordChangeQuirks {
public:
    // The kind of user agent a site's change works with: 1 desktop, 2 mobile, 0 none asked for.
    // No site on this system asks for one.
    static std::int64_t customUserAgentTypeForHost(std::string_view host);
};
