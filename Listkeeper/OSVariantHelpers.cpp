#include "Listkeeper/OSVariantHelpers.h"

#include "Outside/Base/Defaults.h"

namespace Platform {

bool isZanticInternalInstall() { return outside::isInternalBuild(); }

}  // namespace Platform
