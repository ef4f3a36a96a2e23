// Entitlement manifests and the rule that decides which of them count.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Tests/IPCTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::ipc {
namespace {

using outside::ipc::testing::InstallDirectory;


// Lays out small program trees on disk and checks when the manifest beside an executable is
// honoured, refused or taken as empty. The helpers write a program and its manifest with exact
// permission bits, and Entitlements::forExecutable then judges them under a policy. A test that
// expects a refusal spoils the mode, owner, path or text of a layout that would otherwise pass.
// Other tests check which policy systemDefaultFor picks from a load path, and which values hold an
// entitlement.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the mode changes. The mode is set by chmod because creation is
    // subject to the umask: with 022, a file meant to be 0666 would come out as 0644.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

EntitlementPolicy strictPolicy() {
    EntitlementPolicy policy;
    // Files made by a test belong to the user running it, so that user must be listed beside root
    // for them to pass the owner check.
    policy.trustedOwners = {0, ::getuid()};
    return policy;
}

std::filesystem::path installProgram(const std::filesystem::path& dir, const std::string& manifest,
                                     mode_t manifestMode = 0644) {
    // The name is fixed, so a second call in the same directory replaces both the program and its
    // manifest.
    auto exe = dir / "program";
    writeFile(exe, "#!/bin/true\n", 0755);
    writeFile(Entitlements::manifestPath(exe), manifest, manifestMode);
    return exe;
}

// One value of each kind the tests need: a boolean, a non-zero number and a string.
constexpr const char* kManifest = R"({"com.zantic.example": true, "com.zantic.level": 2, "com.zantic.name": "x"})";

TEST(EntitlementsTest, AManifestInATrustedPlaceCounts) {
    InstallDirectory dir;
    auto exe = installProgram(dir.path(), kManifest);
    auto e = Entitlements::forExecutable(exe, strictPolicy());
    ASSERT_TRUE(e) << e.error().debugDescription();
    EXPECT_TRUE(e->boolValue("com.zantic.example"));
    EXPECT_TRUE(e->boolValue("com.zantic.level"));
    // A string is present but not held: boolValue is false here while value below still finds the
    // entry.
    EXPECT_FALSE(e->boolValue("com.zantic.name"));
    EXPECT_FALSE(e->boolValue("com.zantic.absent"));
    ASSERT_NE(e->value("com.zantic.name"), nullptr);
}

TEST(EntitlementsTest, AForgedManifestInAWritablePlaceDoesNotCount) {
    struct Case {
        const char* name;
        // Receives a fresh directory and returns the executable to judge.
        std::function<std::filesystem::path(const std::filesystem::path&)> setUp;
        EntitlementPolicy policy;
    };
    outside::testing::TemporaryDirectory tmp;  // under the world-writable temporary directory
    EntitlementPolicy untrustedOwner;
    // No file of the test can match: run as uid 1000, the only trusted owner is 5242.
    untrustedOwner.trustedOwners = {::getuid() + 4242};
    std::vector<Case> cases = {
        {"manifest writable by others", [](auto& d) { return installProgram(d, kManifest, 0666); }, strictPolicy()},
        {"manifest writable by group", [](auto& d) { return installProgram(d, kManifest, 0664); }, strictPolicy()},
        {"executable writable by others",
         [](auto& d) {
             // Installed first, because installProgram itself sets the program to 0755 and would
             // undo an earlier chmod.
             auto exe = installProgram(d, kManifest);
             ::chmod(exe.c_str(), 0777);
             return exe;
         },
         strictPolicy()},
        {"directory writable by others",
         [](auto& d) {
             ::chmod(d.c_str(), 0777);
             return installProgram(d, kManifest);
         },
         strictPolicy()},
        // (As root, the directory is root's: that case is the next test's.)
        {"sticky directory writable by others, not root's",
         [](auto& d) {
             ::chmod(d.c_str(), 01777);
             return installProgram(d, kManifest);
         },
         strictPolicy()},
        {"owner not trusted", [](auto& d) { return installProgram(d, kManifest); }, untrustedOwner},
        {"manifest is a symbolic link",
         [](auto& d) {
             auto exe = d / "program";
             writeFile(exe, "", 0755);
             // The target is a valid manifest with mode 0644 in the same directory, which leaves
             // the link as the only ground for refusal.
             writeFile(d / "elsewhere.json", kManifest, 0644);
             std::filesystem::create_symlink(d / "elsewhere.json", Entitlements::manifestPath(exe));
             return exe;
         },
         strictPolicy()},
    };
    for (const auto& c : cases) {
        // The row is recognised by its name, so it must keep the "sticky" prefix and no other row
        // may start with it.
        if (::getuid() == 0 && std::string_view(c.name).starts_with("sticky")) continue;
        // Made anew for each case, since some cases change the directory's own mode and that would
        // leak into later rows.
        InstallDirectory dir;
        auto exe = c.setUp(dir.path());
        auto e = Entitlements::forExecutable(exe, c.policy);
        ASSERT_FALSE(e) << c.name;
        // The code is checked too, so a failure of another kind, such as a file that was never
        // written, does not pass as a refusal.
        EXPECT_TRUE(isError(e.error(), ErrorCode::NotEntitled)) << c.name;
    }
    // A copy of a program with its manifest in a directory of the shared temporary directory
    // that others may write.
    auto exe = installProgram(tmp.path(), kManifest);
    ::chmod(tmp.path().c_str(), 0777);
    EXPECT_FALSE(Entitlements::forExecutable(exe, strictPolicy()));
}

TEST(EntitlementsTest, RootsStickyDirectoryAboveDoesNotSpoilATrustedPlace) {
    outside::testing::TemporaryDirectory tmp;
    struct stat st {};
    const auto shared = tmp.path().parent_path();
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    // All three conditions must hold: owned by uid 0 with mode 01777 goes on, while a temporary
    // directory in the user's home skips the test.
    if (st.st_uid != 0 || !(st.st_mode & S_ISVTX) || !(st.st_mode & S_IWOTH))
        GTEST_SKIP() << shared << " is not root's sticky shared directory";
    ::chmod(tmp.path().c_str(), 0755);
    auto exe = installProgram(tmp.path(), kManifest);
    auto e = Entitlements::forExecutable(exe, strictPolicy());
    ASSERT_TRUE(e) << e.error().debugDescription();
    EXPECT_TRUE(e->boolValue("com.zantic.example"));
    // The sticky directory itself is no place for the program or its manifest.
    EXPECT_FALSE(strictPolicy().checkTrusted(shared));
}

TEST(EntitlementsTest, TheDevelopmentTreeCountsOnlyInADevelopmentPolicy) {
    InstallDirectory dir;
    // Mode 0666 fails the strict rule, so a later success can only come from the development root.
    auto exe = installProgram(dir.path(), kManifest, 0666);
    EXPECT_FALSE(Entitlements::forExecutable(exe, strictPolicy()));
    EntitlementPolicy development = strictPolicy();
    development.developmentRoots = {dir.path()};
    auto e = Entitlements::forExecutable(exe, development);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->boolValue("com.zantic.example"));
    // The root now lies below the program's directory. A root covers what is under it, not its
    // parent, so the manifest is refused again.
    development.developmentRoots = {dir.path() / "other"};
    EXPECT_FALSE(Entitlements::forExecutable(exe, development));
}

TEST(EntitlementsTest, OnlyTheBuildTreesOwnCopyTrustsTheBuildTree) {
    // For a peer at /b/bin/IPCTestPeer this gives /b/bin, and the next line /b/lib.
    const auto bin = testing::peerProgram().parent_path();
    const auto lib = bin.parent_path() / "lib";
    outside::testing::TemporaryDirectory prefix;
    struct Case {
        const char* name;
        std::filesystem::path loadedFrom;
        bool development;
    };
#ifdef LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS_ON
    // Decides the first two rows only; with the macro undefined, all six rows expect no
    // development roots.
    constexpr bool kDevelopmentBuild = true;
#else
    constexpr bool kDevelopmentBuild = false;
#endif
    const std::vector<Case> cases = {
        {"the library in the build tree", lib / "libOutsideIPC.so", kDevelopmentBuild},
        {"a program of the build tree it is linked into", bin / "IPCTestPeer", kDevelopmentBuild},
        {"the library installed into a prefix", prefix.path() / "lib" / "libOutsideIPC.so", false},
        {"a program installed into a prefix", prefix.path() / "bin" / "lumora-passwords", false},
        {"a folder below the build tree's", lib / "lumora" / "libOutsideIPC.so", false},
        {"nowhere known", {}, false},
    };
    for (const auto& c : cases) {
        // The path is the only input that varies. Nothing is created under the prefix, so those
        // rows are decided without a file being there.
        auto policy = EntitlementPolicy::systemDefaultFor(c.loadedFrom);
        EXPECT_EQ(!policy.developmentRoots.empty(), c.development) << c.name;
        EXPECT_TRUE(policy.trustedOwners.contains(0)) << c.name;
    }
    // The peer's manifest in the build tree, which its developer could have written: an
    // installed copy judges it by the ownership rule alone (which root's files pass).
    if (::getuid() != 0) {
        auto asInstalled = Entitlements::forExecutable(
            testing::peerProgram(), EntitlementPolicy::systemDefaultFor(prefix.path() / "lib" / "libOutsideIPC.so"));
        EXPECT_FALSE(asInstalled) << "an installed copy honoured a manifest of the build tree";
    }
}

// A missing manifest is a success with no values, while an unusable one is an error, so callers
// can tell the two apart.
TEST(EntitlementsTest, MissingManifestMeansNoEntitlementsAndBrokenOnesAreRefused) {
    InstallDirectory dir;
    auto exe = dir.path() / "bare";
    writeFile(exe, "", 0755);
    auto none = Entitlements::forExecutable(exe, strictPolicy());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->values().empty());
    // "[true]" and "\"x\"" are well-formed JSON whose top level is not an object; "{" is cut
    // short.
    for (const char* text : {"[true]", "{", "\"x\"", ""}) {
        auto broken = installProgram(dir.path(), text);
        EXPECT_FALSE(Entitlements::forExecutable(broken, strictPolicy())) << text;
    }
}

// Nothing is converted: 2.5 holds and 0 does not, while the string "true" and an array containing
// true are refused for their type.
TEST(EntitlementsTest, OnlyTrueBooleansAndNonZeroNumbersHoldAnEntitlement) {
    struct Case {
        Value value;
        bool held;
    };
    std::vector<Case> cases = {{Value(true), true},      {Value(1), true},           {Value(2.5), true},
                               {Value(false), false},    {Value(0), false},          {Value("true"), false},
                               {Value(Value::Array{Value(true)}), false}, {Value(), false}};
    for (const auto& c : cases) EXPECT_EQ(isTrueEntitlementValue(&c.value), c.held) << c.value.debugDescription();
    // A null pointer, the result of looking up an absent name, is allowed and counts as not held.
    EXPECT_FALSE(isTrueEntitlementValue(nullptr));
}

}  // namespace
}  // namespace outside::ipc
