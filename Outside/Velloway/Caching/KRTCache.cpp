/*
 * Publishes, under the name KRTCache, two functions that each make a new, empty image cache.
 */
#include "Outside/Velloway/Caching/KRTCache.h"

#include "Outside/Base/RuntimeClasses.h"

namespace {

const KRTCacheClass cacheClass{[] { return std::make_shared<KRTCache<std::string, outside::imaging::ImagePtr>>(); },
                               [] { return std::make_shared<KRTCache<KRTPair, outside::imaging::ImagePtr>>(); }};
// Takes the address of cacheClass, which must therefore be a static object and be defined above
// this line.
const outside::runtime::ClassRegistrar cacheClassRegistrar(KRTCacheClass::kClassName, &cacheClass);

}  // namespace
