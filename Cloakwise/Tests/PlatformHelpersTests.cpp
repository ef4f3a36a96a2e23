/*
 * Checks the small platform helpers that the rest of the code leans on: paths and directories,
 * strict Base64, SHA-256 digests, shared memory and scope guards. Tests that need files work on
 * real ones inside a temporary directory. Those that change process-wide test hooks, the home
 * override and the log sink, put them back before they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/PathHelpers.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/ScopeExit.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

TEST(PlatformHelpers, AppendsPathComponents) {
    // A slash is added unless the path is empty or already ends in one, and the component is not
    // looked at: "/a" with "/b" gives "/a//b", and an empty component still leaves the slash.
    struct Case {
        const char* path;
        const char* component;
        const char* expected;
    } cases[] = {{"", "x", "x"}, {"/", "x", "/x"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a//b"}, {"/a", "", "/a/"}};
    for (const Case& c : cases) EXPECT_EQ(Platform::stringByAppendingPathComponent(c.path, c.component), c.expected);
}

TEST(PlatformHelpers, CreatesDirectoriesWithTheirParents) {
    outside::testing::TemporaryDirectory dir;
    std::ofstream(dir / "f") << "x";
    std::string nested = (dir / "a/b/c").string();
    EXPECT_EQ(Platform::createDirectoryWithIntermediateDirectories(nested), std::error_code());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
    // Looks at a parent made on the way, not at the last directory: group and others get no
    // permission bits on it.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A directory that already exists is a success, also when the path ends in a slash.
    EXPECT_EQ(Platform::createDirectoryWithIntermediateDirectories(nested + "/"), std::error_code());
    // A link to a directory is that directory, at the end of the path as in its middle.
    std::filesystem::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_EQ(Platform::createDirectoryWithIntermediateDirectories((dir / "link").string()), std::error_code());
    EXPECT_EQ(Platform::createDirectoryWithIntermediateDirectories((dir / "link/d").string()), std::error_code());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/d"));
    // The link's name is taken but leads to no directory, so it is expected to fail with
    // file_exists, unlike the link to a real directory above.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        std::string path;
        std::errc expected;
    } failures[] = {{"", std::errc::not_supported},
                    {"relative/dir", std::errc::not_supported},
                    {(dir / "f/g").string(), std::errc::not_a_directory},
                    {(dir / "f").string(), std::errc::not_a_directory},
                    {(dir / "dangling").string(), std::errc::file_exists}};
    // Equality of error codes compares the category too, so the helper has to report these in the
    // generic category that make_error_code uses, not just with the same number.
    for (const Case& c : failures)
        EXPECT_EQ(Platform::createDirectoryWithIntermediateDirectories(c.path), std::make_error_code(c.expected)) << c.path;
}

TEST(PlatformHelpers, UserCacheDirectoryFollowsTheHomeOverride) {
    outside::testing::TemporaryDirectory dir;
    outside::xdg::setHomeOverrideForTesting(dir.path());
    auto cache = Platform::getUserCacheDirectory();
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // override set for later tests.
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, (dir / "cache").string());
}

TEST(PlatformHelpers, Base64IsStrict) {
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(Platform::dataToBase64String(Platform::ByteView(bytes, 3)), "AQID");
    EXPECT_EQ(Platform::base64StringToData("AQID"), (outside::Data{1, 2, 3}));
    // No repair of the input: a space inside the text and a missing fourth character are both
    // refused.
    EXPECT_FALSE(Platform::base64StringToData("AQ ID"));
    EXPECT_FALSE(Platform::base64StringToData("AQI"));
    // 14 bytes, the size of a list header's state, are four groups of three and two bytes over: 20
    // characters, the last one padding.
    EXPECT_EQ(Platform::dataToBase64String(outside::Data(14, 0)), "AAAAAAAAAAAAAAAAAAA=");
}

TEST(PlatformHelpers, DigestsAndTheirText) {
    // Each of the 32 bytes becomes two upper-case hex digits, leading zeros included, so the text
    // has 64 characters.
    EXPECT_EQ(Platform::description(Platform::Digest{}), std::string(64, '0'));
    Platform::Digest ab;
    ab.fill(0xAB);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "AB";
    EXPECT_EQ(Platform::description(ab), expected);
    EXPECT_EQ(Platform::description(Platform::computeSHA256(std::string_view("abc"))),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(PlatformHelpers, MapsWholeFilesReadOnly) {
    outside::testing::TemporaryDirectory dir;
    // The temporary stream is destroyed at the end of the statement, which writes the text out
    // before the file is opened below.
    std::ofstream(dir / "list") << "hello";
    std::ofstream(dir / "empty");
    std::vector<outside::log::Record> records;
    // The sink refers to the local vector, so it is taken out again as the last step of the test.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { records.push_back(r); });

    auto memory = Platform::SharedMemory::map(outside::OwnedFd(::open((dir / "list").c_str(), O_RDONLY)));
    ASSERT_TRUE(memory);
    EXPECT_EQ(Platform::toStringView(memory->view()), "hello");
    EXPECT_TRUE(records.empty());

    // An empty file gives no memory and, unlike the refusals further down, one error record.
    EXPECT_FALSE(Platform::SharedMemory::map(outside::OwnedFd(::open((dir / "empty").c_str(), O_RDONLY))));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "SharedMemory");
    EXPECT_EQ(records[0].level, outside::log::Level::Error);

    // A message object that is not shared memory: nothing, and no log line.
    EXPECT_FALSE(Platform::SharedMemory::map(outside::Value("not memory")));
    // A writable descriptor could be truncated under the reader: refused.
    auto writable = std::make_shared<const outside::OwnedFd>(::open((dir / "list").c_str(), O_RDWR));
    EXPECT_FALSE(Platform::SharedMemory::map(outside::Value(writable)));
    // Nor a read-only one: its writer can still truncate the file (SIGBUS in the reader).
    auto readOnly = std::make_shared<const outside::OwnedFd>(::open((dir / "list").c_str(), O_RDONLY));
    EXPECT_FALSE(Platform::SharedMemory::map(outside::Value(readOnly)));
    // What the service hands out is a sealed copy: cutting the file short changes nothing.
    ASSERT_EQ(::truncate((dir / "list").c_str(), 0), 0);
    EXPECT_EQ(Platform::toStringView(memory->view()), "hello");
    // The message object of memory that is already mapped is accepted where the plain descriptors
    // above were refused, which is how a receiver gets at the bytes.
    auto received = Platform::SharedMemory::map(memory->messageObject());
    ASSERT_TRUE(received);
    EXPECT_EQ(Platform::toStringView(received->view()), "hello");
    // Still the one record of the empty file: none of the refused message objects was logged.
    EXPECT_EQ(records.size(), 1u);
    outside::log::setSinkForTesting(nullptr);
}

}  // namespace

TEST(PlatformHelpers, ScopeExitRunsOnceHoweverTheScopeIsLeft) {
    int runs = 0;
    { Platform::ScopeExit guard([&runs] { ++runs; }); }
    EXPECT_EQ(runs, 1);
    // Both ways out of the lambda run the guard once, which takes the count from 1 to 3.
    auto leaveEarly = [&runs](bool early) {
        Platform::ScopeExit guard([&runs] { ++runs; });
        if (early) return 1;
        return 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(leaveEarly(false), 2);
    EXPECT_EQ(runs, 3);
    try {
        // Unwinding destroys the guard before the handler is entered, so the count is already 4
        // when the exception has been caught.
        Platform::ScopeExit guard([&runs] { ++runs; });
        throw 7;
    } catch (int) {
    }
    EXPECT_EQ(runs, 4);
}
