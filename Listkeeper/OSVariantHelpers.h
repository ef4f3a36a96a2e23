// Whether this is an internal build: the LUMORA_INTERNAL_BUILD build option, fixed when the
// tree is built; nothing at run time can switch it on. Internal builds serve the service's
// diagnostic messages (status, endpoint choice, deleting lists). Thread-safe.
#pragma once

namespace Platform {

bool isZanticInternalInstall();

}  // namespace Platform
