/*
 * Writes an export holding one login to a temporary directory, then checks both the file on disk
 * and the record read back from it. The first test replaces an existing export, the second drives
 * the failing paths of writing and reading. Directory listings serve as the evidence that nothing
 * else was left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Keystile/CredentialExchange/HZExchangeFile.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Only the password varies, so two exports made with different passwords are unequal and a stale
// file cannot pass for the new one.
HZExportedCredentialData oneLogin(std::string password) {
    HZImportableItem item;
    item.id = {1};
    item.title = "Shop";
    item.credentials.push_back({HZImportableCredential::BasicAuthentication{
        std::nullopt, HZImportableEditableField{std::nullopt, HZImportableEditableField::FieldType::concealedString, std::move(password), std::nullopt}}});
    HZExportedCredentialData data;
    data.accounts.push_back({{2}, "ann", "ann@mail.example", std::nullopt, {}, {item}});
    return data;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename());
    return out;
}

TEST(ExchangeFile, AnExportIsOneOwnerOnlyFileThatReadsBackTheSame) {
    outside::testing::TemporaryDirectory dir;
    const auto path = dir.path() / "export.json";
    ASSERT_TRUE(hz_writeExchangeFile(path, oneLogin("first")));
    // Written again over the old one: still one file, the new content, mode 0600 whatever the umask.
    const mode_t old = ::umask(0);
    // With a umask of 0 no mode bits are masked away. The old mask returns before any assertion
    // can leave the test.
    auto written = hz_writeExchangeFile(path, oneLogin("second"));
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::filesystem::path>{"export.json"});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    auto read = hz_readExchangeFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, oneLogin("second"));
}

TEST(ExchangeFile, AFailedWriteLeavesNothingAndABadFileFailsToRead) {
    outside::testing::TemporaryDirectory dir;
    EXPECT_FALSE(hz_writeExchangeFile(dir.path() / "missing" / "export.json", oneLogin("pw")));
    EXPECT_TRUE(filesIn(dir.path()).empty());

    const auto path = dir.path() / "broken.json";
    // An empty object is valid JSON, so the read fails on a missing key, not on syntax.
    ASSERT_TRUE(outside::writeFileAtomically(path, std::vector<std::uint8_t>{'{', '}'}));
    auto read = hz_readExchangeFile(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, static_cast<std::int64_t>(HZExchangeDecodingErrorCode::keyNotFound));
}

}  // namespace
