// What the privacy transparency controller bound of the analytics service, kept for the process.
#pragma once

namespace privacy_transparency {

// Forgets what was bound, so the next request binds the libraries again (tests only).
void resetBindingsForTesting();

}  // namespace privacy_transparency
