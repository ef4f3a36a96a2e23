#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

outside::Error report(HZRuntimeLoadingErrorCode code, const HZRuntimeCaller& caller, const std::string& description) {
    KRTLog::vorerodid().fault("{}: {}: {}", {outside::log::Pub(caller.sourceFile), outside::log::Pub(caller.function),
                                                  outside::log::Pub(description)});
    auto error = outside::Error::withDescription(std::string(HZRuntimeLoadingErrorDomain), static_cast<std::int64_t>(code), description);
    error.set(outside::ErrorKey::debugDescription, outside::Value(std::string(caller.sourceFile) + ": " + caller.function));
    return error;
}

}  // namespace

std::array<std::filesystem::path, 2> HZRuntimeLibraryCandidatePaths(const char* fileName) {
    // Only absolute paths of the install layout: a bare name would let the loader's search path
    // (an environment variable) pick the file, and a relative one the current folder. Code from
    // either would run in the password manager, so a place not known is left empty, and
    // HZLoadRuntimeLibrary skips it.
    std::array<std::filesystem::path, 2> paths;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&HZRuntimeLibraryCandidatePaths), &info) && info.dli_fname) {
        std::error_code error;
        const auto beside = std::filesystem::canonical(info.dli_fname, error).parent_path() / fileName;
        if (!error && beside.is_absolute()) paths[0] = beside;
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.is_absolute()) paths[1] = (program.parent_path().parent_path() / "lib" / fileName).lexically_normal();
    return paths;
}

outside::Result<void*> HZLoadRuntimeLibrary(void*& handle, std::span<const std::filesystem::path> candidatePaths,
                                            const HZRuntimeCaller& caller) {
    if (handle) return handle;
    std::string errorText;
    for (const auto& path : candidatePaths) {
        // An empty path is a place that could not be told: opening it would answer the program.
        if (path.empty()) continue;
        auto loaded = outside::runtime::loadLibrary(path);
        if (loaded.handle) {
            handle = loaded.handle;
            return handle;
        }
        if (loaded.errorText) errorText = *loaded.errorText;
    }
    if (errorText.empty()) errorText = "no candidate path for the library";
    return report(HZRuntimeLoadingErrorCode::libraryMissing, caller, errorText);
}

outside::Result<const void*> HZLookUpRuntimeClass(const void*& cachedClass, void*& handle,
                                                  std::span<const std::filesystem::path> candidatePaths,
                                                  std::string_view className, const HZRuntimeCaller& caller) {
    if (cachedClass) return cachedClass;
    auto library = HZLoadRuntimeLibrary(handle, candidatePaths, caller);
    if (!library) return std::move(library).error();
    const void* found = outside::runtime::lookUpClass(className);
    if (!found) return report(HZRuntimeLoadingErrorCode::classMissing, caller, "Unable to find class " + std::string(className));
    cachedClass = found;
    return found;
}

outside::Result<const void*> HZLookUpRuntimeSymbol(const void*& cachedAddress, void*& handle,
                                                   std::span<const std::filesystem::path> candidatePaths,
                                                   const char* symbolName, const HZRuntimeCaller& caller) {
    if (cachedAddress) return cachedAddress;
    auto library = HZLoadRuntimeLibrary(handle, candidatePaths, caller);
    if (!library) return std::move(library).error();
    ::dlerror();
    const void* address = ::dlsym(*library, symbolName);
    if (const char* error = ::dlerror(); error || !address)
        return report(HZRuntimeLoadingErrorCode::symbolMissing, caller, error ? error : std::string("no address for ") + symbolName);
    cachedAddress = address;
    return address;
}

void* HZRequireRuntimeLibrary(void*& handle, std::span<const std::filesystem::path> candidatePaths, const HZRuntimeCaller& caller) {
    auto loaded = HZLoadRuntimeLibrary(handle, candidatePaths, caller);
    if (!loaded) HZStopForMissingRuntimePiece(caller, loaded.error());
    return *loaded;
}

const void* HZRequireRuntimeClass(const void*& cachedClass, void*& handle, std::span<const std::filesystem::path> candidatePaths,
                                  std::string_view className, const HZRuntimeCaller& caller) {
    auto found = HZLookUpRuntimeClass(cachedClass, handle, candidatePaths, className, caller);
    if (!found) HZStopForMissingRuntimePiece(caller, found.error());
    return *found;
}

void HZStopForMissingRuntimePiece(const HZRuntimeCaller& caller, const outside::Error& error) {
    // The fault itself was logged where it was found; the assertion names it on standard error
    // too, where a crash report picks it up, before the process stops.
    std::fprintf(stderr, "Assertion failed: %s: %s: %s\n", caller.sourceFile, caller.function, error.localizedDescription().c_str());
    std::fflush(stderr);
    std::abort();
}
