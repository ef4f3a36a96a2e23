/*
 * Finds, at run time, the classes the icon controller takes from libVelloway.so and libLumora.so.
 * Each library has one file-wide handle, which its loader passes on to be filled and its class
 * getters then use for lookups by name. A getter therefore runs the loader before its first
 * lookup, and keeps the class it found in a static of its own so that later calls skip the loader.
 */
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconControllerLibraries.h"

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"
#include "Outside/Velloway/Caching/KRTCache.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxyClass.h"

namespace {

constexpr const char* kIconControllerSource = "_HZPasswordManagerIconController_halvoOS";

const std::array<std::filesystem::path, 2>& vellowayCandidatePaths() {
    // Built on the first call and kept for the life of the process, which is what lets the
    // function return a reference.
    static const auto paths = HZRuntimeLibraryCandidatePaths("libVelloway.so");
    return paths;
}

// Null until the loader has run; shared by VellowayLibrary and the two getters below it.
void* vellowayHandle = nullptr;

const std::array<std::filesystem::path, 2>& lumoraCandidatePaths() {
    static const auto paths = HZRuntimeLibraryCandidatePaths("libLumora.so");
    return paths;
}

void* lumoraHandle = nullptr;

// The class of libLumora registered under `Class::kClassName` once the loader has run (a missing
// library is reported as the loader's), kept in `cachedClass`; a missing one stops the process,
// naming `function`.
template <class Class>
const Class* lumoraClass(const void*& cachedClass, const char* function) {
    if (!cachedClass) LumoraLibrary();
    // The cast from an untyped pointer checks nothing: the result is right only if `cachedClass`
    // is used for this one `Class`.
    return static_cast<const Class*>(
        HZRequireRuntimeClass(cachedClass, lumoraHandle, lumoraCandidatePaths(), Class::kClassName, {function, kIconControllerSource}));
}

}  // namespace

void* VellowayLibrary() {
    // The signature is plain text used to name the caller in a failure, so renaming the function
    // means editing the string too.
    return HZRequireRuntimeLibrary(vellowayHandle, vellowayCandidatePaths(), {"void *VellowayLibrary(void)", kIconControllerSource});
}

const KRTCacheClass* getKRTCacheClass() {
    // One slot per getter: a slot shared with another class would hand back that class under the
    // wrong type.
    static const void* cachedClass = nullptr;
    if (!cachedClass) VellowayLibrary();  // a missing library is reported as the loader's
    return static_cast<const KRTCacheClass*>(HZRequireRuntimeClass(cachedClass, vellowayHandle, vellowayCandidatePaths(),
                                                                   KRTCacheClass::kClassName, {"const KRTCacheClass *getKRTCacheClass(void)", kIconControllerSource}));
}

const KRTHistoryConnectionProxyClass* getKRTHistoryConnectionProxyClass() {
    static const void* cachedClass = nullptr;
    if (!cachedClass) VellowayLibrary();  // a missing library is reported as the loader's
    return static_cast<const KRTHistoryConnectionProxyClass*>(
        HZRequireRuntimeClass(cachedClass, vellowayHandle, vellowayCandidatePaths(), KRTHistoryConnectionProxyClass::kClassName,
                              {"const KRTHistoryConnectionProxyClass *getKRTHistoryConnectionProxyClass(void)", kIconControllerSource}));
}

void* LumoraLibrary() { return HZRequireRuntimeLibrary(lumoraHandle, lumoraCandidatePaths(), {"void *LumoraLibrary(void)", kIconControllerSource}); }

const HistoryClass* getHistoryClass() {
    // Static because lumoraClass fills it by reference; an ordinary local would be null on each
    // call and repeat the load and the lookup.
    static const void* cachedClass = nullptr;
    return lumoraClass<HistoryClass>(cachedClass, "const HistoryClass *getHistoryClass(void)");
}

const HistoryConnectionProxyHolderClass* getHistoryConnectionProxyHolderClass() {
    static const void* cachedClass = nullptr;
    return lumoraClass<HistoryConnectionProxyHolderClass>(cachedClass,
                                                          "const HistoryConnectionProxyHolderClass *getHistoryConnectionProxyHolderClass(void)");
}

const PasswordManagerTouchIconCacheClass* getPasswordManagerTouchIconCacheClass() {
    static const void* cachedClass = nullptr;
    return lumoraClass<PasswordManagerTouchIconCacheClass>(
        cachedClass, "const PasswordManagerTouchIconCacheClass *getPasswordManagerTouchIconCacheClass(void)");
}
