// Loading a library this one does not link, the first time one of its classes is needed, and
// finding its classes (and exported symbols) by name. A library is tried at its candidate
// paths in order; the handle, a class and a symbol address are each kept once found, for the
// life of the process (nothing is unloaded).
//
// A library missing at every path, a class missing from it or a missing symbol is an
// installation fault, but not a reason to end the process: it is logged at fault level,
// naming the asking function and source, and answered as an error of
// HZRuntimeLoadingErrorDomain that the caller handles (its description the loader's error
// text, or "Unable to find class <name>"). Nothing failed is kept, so a later call tries again.
//
// A loader whose users all need what it loads (the browser libraries' loaders) treats a missing
// piece as the fatal installation error it is: HZStopForMissingRuntimePiece reports the failure
// as an assertion (fault level, and on standard error "<source>: <function>: <description>")
// and stops the process.
//
// No lock is taken: the sites are process-wide values written when first found; two threads
// making the first call at once both find, and store, the same values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "Outside/Base/Result.h"

inline constexpr std::string_view HZRuntimeLoadingErrorDomain = "com.zantic.Keystile.RuntimeLoading";

enum class HZRuntimeLoadingErrorCode : std::int64_t {
    libraryMissing = 1,
    classMissing = 2,
    symbolMissing = 3,
};

// Who asks, for the failure report.
struct HZRuntimeCaller {
    const char* function;
    const char* sourceFile;
};

// Where a library of this system is looked for, by absolute paths of the install layout only:
// beside this one first, then in the lib folder beside the running program's bin folder (the
// system installs its libraries as single shared objects in <prefix>/lib). Never by a bare name
// through the loader's search path, which the environment sets, nor relative to the current
// folder; a place that cannot be told is an empty path, which HZLoadRuntimeLibrary skips.
// `fileName` is the library's file name ("libPanemoor.so").
std::array<std::filesystem::path, 2> HZRuntimeLibraryCandidatePaths(const char* fileName);

// The library's handle: the stored one, else the first candidate path the loader opens (an empty
// path is skipped).
outside::Result<void*> HZLoadRuntimeLibrary(void*& handle, std::span<const std::filesystem::path> candidatePaths,
                                            const HZRuntimeCaller& caller);

// The class object registered under `className` (Outside/Base/RuntimeClasses.h) once the
// library is loaded.
outside::Result<const void*> HZLookUpRuntimeClass(const void*& cachedClass, void*& handle,
                                                  std::span<const std::filesystem::path> candidatePaths,
                                                  std::string_view className, const HZRuntimeCaller& caller);

// The address of the exported symbol `symbolName` of the library.
outside::Result<const void*> HZLookUpRuntimeSymbol(const void*& cachedAddress, void*& handle,
                                                   std::span<const std::filesystem::path> candidatePaths,
                                                   const char* symbolName, const HZRuntimeCaller& caller);

// The same for a loader whose users all need what it loads: a missing library or class stops
// the process (HZStopForMissingRuntimePiece) instead of answering an error.
void* HZRequireRuntimeLibrary(void*& handle, std::span<const std::filesystem::path> candidatePaths, const HZRuntimeCaller& caller);
const void* HZRequireRuntimeClass(const void*& cachedClass, void*& handle, std::span<const std::filesystem::path> candidatePaths,
                                  std::string_view className, const HZRuntimeCaller& caller);

// Reports `error` as the assertion failure of `caller` and stops the process.
[[noreturn]] void HZStopForMissingRuntimePiece(const HZRuntimeCaller& caller, const outside::Error& error);
