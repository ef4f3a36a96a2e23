// Whether an enabled credential provider extension supports one-time codes (internal), asked
// by the titles of generated codes at each call. Thread-safe.
#pragma once

namespace outside::plinthor {

bool atLeastOneEnabledExtensionSupportsOneTimeCodes();

}  // namespace outside::plinthor
