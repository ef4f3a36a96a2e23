#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/CodeSigning.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::desktop;

std::span<const std::uint8_t> bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A signed app's manifest seals its files (and so its extensions'); an unsigned one has no code.
// A file checks when its path is sealed and its bytes are the ones sealed.
TEST(CodeSigning, AFileChecksWhenTheSignatureSealsItsPathAndItsBytes) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    const auto digest = outside::hexEncode(outside::crypto::Sha256::hash(bytesOf("// sealed")));
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::ofstream(dir / "apps" / "signed.json") << R"({"bundleIdentifier": "com.example.Signed", "teamIdentifier": "T1",
        "codeResources": {"res/a.js": ")" + digest + R"(", "res/b.js": ")" + upper + R"(", "res/c.js": 7},
        "extensions": [{"bundleIdentifier": "com.example.Signed.Ext", "extensionPoint": "p"}]})";
    std::ofstream(dir / "apps" / "plain.json") << R"({"bundleIdentifier": "com.example.Plain", "codeResources": {"a.js": ")" + digest + R"("}})";
    ApplicationRegistry apps({dir / "apps"}, dir / "elections.json");

    // Unsigned code has no signing information, and none of its files checks.
    auto plain = CodeSigning::staticCodeForBundle(*apps.recordForBundleIdentifier("com.example.Plain"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isSigned());
    EXPECT_TRUE(CodeSigning::signingInformation(*plain).empty());
    EXPECT_FALSE(CodeSigning::validateFileResource(*plain, "a.js", bytesOf("// sealed")).ok());
    auto code = CodeSigning::staticCodeForBundle(*apps.recordForBundleIdentifier("com.example.Signed.Ext"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->supportFilesDirectory, dir / "apps");
    EXPECT_EQ(CodeSigning::signingInformation(*code), (outside::Value::Dictionary{{"teamid", outside::Value(std::string("T1"))}}));
    const struct {
        const char* path;
        const char* bytes;
        bool valid;
    } cases[] = {{"res/a.js", "// sealed", true},
                 {"res/b.js", "// sealed", true},
                 {"res/a.js", "// changed", false},
                 {"res/c.js", "// sealed", false},
                 {"res/d.js", "// sealed", false},
                 {"a.js", "// sealed", false}};
    for (const auto& c : cases) EXPECT_EQ(CodeSigning::validateFileResource(*code, c.path, bytesOf(c.bytes)).ok(), c.valid) << c.path << " " << c.bytes;
}

// A signed manifest without any seal has nothing a file could differ from, so its files pass;
// a seal of no files seals none of them.
TEST(CodeSigning, ASignatureWithoutASealPassesEveryFileAndAnEmptySealNone) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "older.json") << R"({"bundleIdentifier": "com.example.Older", "teamIdentifier": "T1"})";
    std::ofstream(dir / "apps" / "empty.json") << R"({"bundleIdentifier": "com.example.Empty", "teamIdentifier": "T1", "codeResources": {}})";
    ApplicationRegistry apps({dir / "apps"}, dir / "elections.json");
    const struct {
        const char* bundle;
        bool valid;
    } cases[] = {{"com.example.Older", true}, {"com.example.Empty", false}};
    for (const auto& c : cases) {
        auto code = CodeSigning::staticCodeForBundle(*apps.recordForBundleIdentifier(c.bundle));
        ASSERT_TRUE(code && code->isSigned()) << c.bundle;
        EXPECT_EQ(CodeSigning::validateFileResource(*code, "res/a.js", bytesOf("// any")).ok(), c.valid) << c.bundle;
    }
}

}  // namespace
