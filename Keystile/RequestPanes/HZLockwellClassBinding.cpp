#include "Keystile/RequestPanes/HZLockwellClassBinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

[[noreturn]] void failAssertion(const char* function, const char* sourceFile, const std::string& message) {
    KRTOSLogAuthorization().fault("{}: {}: {}", {outside::log::Pub(sourceFile), outside::log::Pub(function), outside::log::Pub(message)});
    std::fprintf(stderr, "%s: %s: %s\n", sourceFile, function, message.c_str());
    std::abort();
}

}  // namespace

const std::filesystem::path& HZLockwellLibraryPath() {
    static const std::filesystem::path path = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&HZLockwellLibraryPath), &info) && info.dli_fname) {
            return std::filesystem::path(info.dli_fname).parent_path() / "libLockwell.so";
        }
        return std::filesystem::path("libLockwell.so");
    }();
    return path;
}

const void* HZBindLockwellClass(HZLockwellBindingSite& site, std::string_view className, const char* function, const char* sourceFile,
                                const std::filesystem::path& libraryPath) {
    if (site.cachedClass) return site.cachedClass;
    if (!site.libraryHandle) {
        auto loaded = outside::runtime::loadLibrary(libraryPath);
        site.libraryHandle = loaded.handle;
        if (!site.libraryHandle) failAssertion(function, sourceFile, loaded.errorText.value_or("could not load " + libraryPath.string()));
        // An error text that came with a handle is let go.
    }
    const void* found = outside::runtime::lookUpClass(className);
    if (!found) failAssertion(function, sourceFile, "Unable to find class " + std::string(className));
    site.cachedClass = found;
    return found;
}

HZLockwellBindingSite& HZAuthorizationViewControllerBinding() {
    static HZLockwellBindingSite site;
    return site;
}

const void* HZCredentialExchangeViewControllerClass() { return outside::runtime::lookUpClass("VXCredentialExchangeViewController"); }
