// Loading a library by path on first use and finding its classes and symbols: each found once
// and kept; a missing library, class or symbol is an error the caller gets, which a loader
// whose users all need the piece turns into a stop of the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Outside/Base/RuntimeClasses.h"

namespace {

using Paths = std::vector<std::filesystem::path>;
const HZRuntimeCaller caller{"void *ExampleLibrary(void)", "ExampleSource"};

TEST(RuntimeLibrary, ALibraryOnlyAtItsSecondPathIsLoadedThereAndKept) {
    void* handle = nullptr;
    const Paths candidates = {"/nowhere/libExample.so", "libc.so.6"};
    auto loaded = HZLoadRuntimeLibrary(handle, candidates, caller);
    ASSERT_TRUE(loaded.ok());
    EXPECT_NE(*loaded, nullptr);
    EXPECT_EQ(handle, *loaded);
    // Not loaded again: the stored handle answers even with nowhere to load from.
    auto again = HZLoadRuntimeLibrary(handle, Paths{"/nowhere/libExample.so"}, caller);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *loaded);
}

TEST(RuntimeLibrary, WhatIsMissingIsAnErrorTheCallerGetsAndNothingIsKept) {
    struct Case {
        const char* what;
        Paths candidates;
        HZRuntimeLoadingErrorCode code;
        const char* description;  // a part of it
    };
    const Case cases[] = {
        {"library", {"/nowhere/libExample.so", "/nowhere/either/libExample.so"}, HZRuntimeLoadingErrorCode::libraryMissing,
         "/nowhere/either/libExample.so"},
        {"class", {"libc.so.6"}, HZRuntimeLoadingErrorCode::classMissing, "Unable to find class KRTExampleMissingClass"},
        {"symbol", {"libc.so.6"}, HZRuntimeLoadingErrorCode::symbolMissing, "KRTExampleMissingSymbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* handle = nullptr;
        const void* cached = nullptr;
        auto found = std::string_view(c.what) == "symbol"
                         ? HZLookUpRuntimeSymbol(cached, handle, c.candidates, "KRTExampleMissingSymbol", caller)
                         : HZLookUpRuntimeClass(cached, handle, c.candidates, "KRTExampleMissingClass", caller);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().domain, HZRuntimeLoadingErrorDomain);
        EXPECT_EQ(found.error().code, static_cast<std::int64_t>(c.code));
        EXPECT_NE(found.error().localizedDescription().find(c.description), std::string::npos) << found.error().localizedDescription();
        EXPECT_EQ(cached, nullptr);
    }
}

TEST(RuntimeLibrary, AClassAndASymbolAreFoundOnceAndKept) {
    static const int exampleClass = 3;
    std::optional<outside::runtime::ClassRegistrar> registrar(std::in_place, "KRTExampleClass", &exampleClass);
    void* handle = nullptr;
    const void* cachedClass = nullptr;
    const void* cachedSymbol = nullptr;
    const Paths candidates = {"libc.so.6"};
    auto found = HZLookUpRuntimeClass(cachedClass, handle, candidates, "KRTExampleClass", caller);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, &exampleClass);
    auto symbol = HZLookUpRuntimeSymbol(cachedSymbol, handle, candidates, "strlen", caller);
    ASSERT_TRUE(symbol.ok());
    EXPECT_NE(*symbol, nullptr);
    // Kept: answered again once the class is gone and there is no library to load.
    registrar.reset();
    auto kept = HZLookUpRuntimeClass(cachedClass, handle, Paths{}, "KRTExampleClass", caller);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, &exampleClass);
    auto keptSymbol = HZLookUpRuntimeSymbol(cachedSymbol, handle, Paths{}, "strlen", caller);
    ASSERT_TRUE(keptSymbol.ok());
    EXPECT_EQ(*keptSymbol, *symbol);
}

// Where the piece is required, its absence stops the process with an assertion that names the
// asking function and its source, and carries the loader's error text or the missing class.
TEST(RuntimeLibrary, AMissingRequiredPieceStopsTheProcessNamingWhoAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto require = [](bool library) {
        void* handle = nullptr;
        const void* cached = nullptr;
        if (library) {
            auto loaded = HZLoadRuntimeLibrary(handle, Paths{"/nowhere/libExample.so"}, caller);
            if (!loaded) HZStopForMissingRuntimePiece(caller, loaded.error());
        } else {
            auto found = HZLookUpRuntimeClass(cached, handle, Paths{"libc.so.6"}, "KRTExampleMissingClass", caller);
            if (!found) HZStopForMissingRuntimePiece(caller, found.error());
        }
        std::_Exit(0);
    };
    EXPECT_DEATH(require(true), "Assertion failed: ExampleSource: void \\*ExampleLibrary\\(void\\): .*/nowhere/libExample.so");
    EXPECT_DEATH(require(false), "Assertion failed: ExampleSource: void \\*ExampleLibrary\\(void\\): Unable to find class KRTExampleMissingClass");
}

// The places a library is looked for are the install layout's, by absolute path: beside this
// library, then the lib folder beside the program's bin folder; never a bare name the loader
// would look up through a search path the environment sets, nor a path of the current folder.
TEST(RuntimeLibrary, ALibraryIsLookedForOnlyAtAbsolutePathsOfTheInstallLayout) {
    const auto paths = HZRuntimeLibraryCandidatePaths("libExample.so");
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(path.is_absolute());
        EXPECT_EQ(path.filename(), "libExample.so");
    }
    // This test program runs from <build>/bin and its libraries are in <build>/lib, as an
    // installed program in <prefix>/bin finds them in <prefix>/lib.
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    const auto lib = (program.parent_path().parent_path() / "lib").lexically_normal();
    EXPECT_EQ(paths[1].parent_path(), lib);
    EXPECT_EQ(paths[0].parent_path(), std::filesystem::canonical(lib));
}

// A place that could not be told is an empty path: it is skipped, where the loader would have
// answered the program itself.
TEST(RuntimeLibrary, AnEmptyCandidatePathIsSkipped) {
    void* handle = nullptr;
    auto loaded = HZLoadRuntimeLibrary(handle, Paths{"", "/nowhere/libExample.so"}, caller);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
