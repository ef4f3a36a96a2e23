#include "Keystile/RequestPanes/HZLockwellClassBinding.h"

#include <dlfcn.h>

#include <mutex>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Base/RuntimeClasses.h"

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

outside::Result<const void*> HZBindLockwellClass(HZLockwellBindingSite& site, std::string_view className, const char* function,
                                                 const char* sourceFile, const std::filesystem::path& libraryPath) {
    static std::mutex guard;
    std::lock_guard once(guard);
    const std::filesystem::path candidates[] = {site.libraryPath.empty() ? libraryPath : site.libraryPath};
    return HZLookUpRuntimeClass(site.cachedClass, site.libraryHandle, candidates, className, HZRuntimeCaller{function, sourceFile});
}

HZLockwellBindingSite& HZAuthorizationViewControllerBinding() {
    static HZLockwellBindingSite site;
    return site;
}

HZLockwellBindingSite& HZCredentialRequestPaneHeaderBinding() {
    static HZLockwellBindingSite site;
    return site;
}

const void* HZCredentialExchangeViewControllerClass() { return outside::runtime::lookUpClass("VXCredentialExchangeViewController"); }
