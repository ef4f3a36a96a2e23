/*
 * Looks up the Velloway library and two of its classes at run time. The three functions pass the
 * same handle and the same candidate paths to the shared lookup helpers, and each class getter
 * adds a cache slot of its own.
 */
#include "Lockwell/SharedComponents/_HZPasswordManagerIconControllerLibraries.h"

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Velloway/Caching/KRTCache.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxyClass.h"

namespace {

constexpr const char* kSource = "_HZPasswordManagerIconController_halvoOS";

const std::array<std::filesystem::path, 2>& vellowayCandidatePaths() {
    // Computed at the first call and kept for the rest of the process, so the returned reference
    // stays valid.
    static const auto paths = HZRuntimeLibraryCandidatePaths("libVelloway.so");
    return paths;
}

void* vellowayHandle = nullptr;

}  // namespace

void* VellowayLibrary() {
    return HZRequireRuntimeLibrary(vellowayHandle, vellowayCandidatePaths(), {"void *VellowayLibrary(void)", kSource});
}

const KRTCacheClass* getKRTCacheClass() {
    // Local to this getter: a slot shared with the other getter would mix up two unrelated
    // classes.
    static const void* cachedClass = nullptr;
    return static_cast<const KRTCacheClass*>(HZRequireRuntimeClass(cachedClass, vellowayHandle, vellowayCandidatePaths(),
                                                                   KRTCacheClass::kClassName, {"const KRTCacheClass *getKRTCacheClass(void)", kSource}));
}

const KRTHistoryConnectionProxyClass* getKRTHistoryConnectionProxyClass() {
    static const void* cachedClass = nullptr;
    return static_cast<const KRTHistoryConnectionProxyClass*>(
        HZRequireRuntimeClass(cachedClass, vellowayHandle, vellowayCandidatePaths(), KRTHistoryConnectionProxyClass::kClassName,
                              {"const KRTHistoryConnectionProxyClass *getKRTHistoryConnectionProxyClass(void)", kSource}));
}
