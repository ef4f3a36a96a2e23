/*
 * Binds to libPanemoor at run time and hands out its class objects and one exported string, each
 * found by name. Each getter holds its own function-local cache and passes it down; when that
 * cache is empty, the loader runs first to fill the shared handle, and the look-up then searches
 * through that handle. Later calls find the cache filled and skip the loader.
 */
#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"

#include <array>
#include <filesystem>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"

namespace {

constexpr const char* kSource = "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h";

const std::array<std::filesystem::path, 2>& candidatePaths() {
    static const auto paths = HZRuntimeLibraryCandidatePaths("libPanemoor.so");
    return paths;
}

// Shared by all look-ups below and filled through PanemoorLibrary. It must be set before a first
// look-up, which is why the getters test their cache and call the loader first.
void* handle = nullptr;

// The class registered under `Class::kClassName` once the loader has run (a missing library is
// reported as the loader's), kept in `cachedClass` once found; a missing one stops the process,
// naming `function`.
template <class Class>
const Class* panemoorClass(const void*& cachedClass, const char* function) {
    if (!cachedClass) PanemoorLibrary();
    return static_cast<const Class*>(HZRequireRuntimeClass(cachedClass, handle, candidatePaths(), Class::kClassName, {function, kSource}));
}

}  // namespace

void* PanemoorLibrary() {
    return HZRequireRuntimeLibrary(handle, candidatePaths(), {"void *PanemoorLibrary(void)", kSource});
}

const KRTPrivacyProxyAvailabilityManagerClass* getKRTPrivacyProxyAvailabilityManagerClass() {
    static const void* cachedClass = nullptr;
    return panemoorClass<KRTPrivacyProxyAvailabilityManagerClass>(
        cachedClass, "const KRTPrivacyProxyAvailabilityManagerClass *getKRTPrivacyProxyAvailabilityManagerClass(void)");
}

const KRTSiteMetadataManagerClass* getKRTSiteMetadataManagerClass() {
    static const void* cachedClass = nullptr;
    return panemoorClass<KRTSiteMetadataManagerClass>(cachedClass, "const KRTSiteMetadataManagerClass *getKRTSiteMetadataManagerClass(void)");
}

const KRTTouchIconRequestClass* getKRTTouchIconRequestClass() {
    static const void* cachedClass = nullptr;
    return panemoorClass<KRTTouchIconRequestClass>(cachedClass, "const KRTTouchIconRequestClass *getKRTTouchIconRequestClass(void)");
}

const KRTTemplateIconMonogramConfigurationClass* getKRTTemplateIconMonogramConfigurationClass() {
    static const void* cachedClass = nullptr;
    return panemoorClass<KRTTemplateIconMonogramConfigurationClass>(
        cachedClass, "const KRTTemplateIconMonogramConfigurationClass *getKRTTemplateIconMonogramConfigurationClass(void)");
}

const char* getKRTPrivacyProxyChangeNotification() {
    static const void* cachedAddress = nullptr;
    const HZRuntimeCaller caller{"const char *getKRTPrivacyProxyChangeNotification(void)", kSource};
    // Not routed through panemoorClass, because this is an exported variable and not a registered
    // class.
    if (!cachedAddress) PanemoorLibrary();
    auto found = HZLookUpRuntimeSymbol(cachedAddress, handle, candidatePaths(), "KRTPrivacyProxyChangeNotification", caller);
    if (!found) HZStopForMissingRuntimePiece(caller, found.error());
    // The symbol's address is that of a pointer variable, so one dereference gives the text
    // itself. The check above must come first, since found holds no address after a failed
    // look-up.
    return *static_cast<const char* const*>(*found);
}
