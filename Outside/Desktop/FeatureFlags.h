// The system's feature flags: a flag is a domain and a feature name, enabled or not. Here they
// are the booleans of the defaults domain "com.zantic.FeatureFlags" under "<domain>/<feature>"
// (a test or a person writes them); a flag nobody set is off. Read afresh on
// every call; thread-safe.
#pragma once

#include <string_view>

namespace outside::desktop {

bool isFeatureEnabled(std::string_view domain, std::string_view feature);

}  // namespace outside::desktop
