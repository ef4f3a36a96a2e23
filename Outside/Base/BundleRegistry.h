// How often a bundle name has been registered (Bundle::registerNamed) in this process, so that
// a cache of bundles found by name can tell when a name may answer another bundle now.
// Thread-safe.
#pragma once

#include <cstdint>

namespace outside {

std::uint64_t bundleRegistrationGeneration();

}  // namespace outside
