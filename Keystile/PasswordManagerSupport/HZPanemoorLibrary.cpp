#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"

namespace {

constexpr const char* kSource = "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h";

const std::array<std::filesystem::path, 2>& candidatePaths() {
    static const std::array<std::filesystem::path, 2> paths = [] {
        Dl_info info{};
        std::filesystem::path beside = "libPanemoor.so";
        if (::dladdr(reinterpret_cast<const void*>(&PanemoorLibrary), &info) && info.dli_fname)
            beside = std::filesystem::path(info.dli_fname).parent_path() / "libPanemoor.so";
        return std::array<std::filesystem::path, 2>{beside, "libPanemoor.so"};
    }();
    return paths;
}

void* handle = nullptr;

}  // namespace

void* PanemoorLibrary() {
    auto loaded = HZLoadRuntimeLibrary(handle, candidatePaths(), {"void *PanemoorLibrary(void)", kSource});
    return loaded ? *loaded : nullptr;
}

const KRTPrivacyProxyAvailabilityManagerClass* getKRTPrivacyProxyAvailabilityManagerClass() {
    static const void* cachedClass = nullptr;
    auto found = HZLookUpRuntimeClass(cachedClass, handle, candidatePaths(), KRTPrivacyProxyAvailabilityManagerClass::kClassName,
                                      {"const KRTPrivacyProxyAvailabilityManagerClass *getKRTPrivacyProxyAvailabilityManagerClass(void)", kSource});
    return found ? static_cast<const KRTPrivacyProxyAvailabilityManagerClass*>(*found) : nullptr;
}

const char* getKRTPrivacyProxyChangeNotification() {
    static const void* cachedAddress = nullptr;
    auto found = HZLookUpRuntimeSymbol(cachedAddress, handle, candidatePaths(), "KRTPrivacyProxyChangeNotification",
                                       {"const char *getKRTPrivacyProxyChangeNotification(void)", kSource});
    return found ? *static_cast<const char* const*>(*found) : nullptr;
}
