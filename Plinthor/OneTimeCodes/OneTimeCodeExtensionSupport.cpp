#include "Plinthor/OneTimeCodes/OneTimeCodeExtensionSupport.h"

namespace outside::plinthor {

bool atLeastOneEnabledExtensionSupportsOneTimeCodes() { return false; }

}  // namespace outside::plinthor
