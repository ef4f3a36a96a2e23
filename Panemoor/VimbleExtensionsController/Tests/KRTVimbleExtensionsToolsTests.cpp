/*
 * Checks the error types and the file rules that the extension tools rely on: codes and their
 * coded form, messages, path checks, the limit on total size, content rules and file name
 * patterns. The path and size tests work on a real temporary folder with neighbours that must stay
 * out of reach, while the others need nothing but strings. Paths and contents are compared with
 * whole message texts, so a reworded message fails them just as a changed rule does.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

namespace fs = std::filesystem;
using namespace KRTVimbleExtensionsTools;
using Code = GenerationError::Code;

namespace {

TEST(GenerationErrorTest, CodesAndRawValues) {
    const auto& all = GenerationError::allCases();
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(all.front(), Code::networkError);
    EXPECT_EQ(all.back(), Code::unknown);
    // Turning a code into its raw value and back must give the same code, which also fails if two
    // codes share a raw value.
    for (auto code : all) EXPECT_EQ(GenerationError::codeFromRawValue(GenerationError::rawValue(code)), code);
    EXPECT_EQ(GenerationError::codeFromRawValue("networkError"), Code::networkError);
    // Raw values match exactly: neither another case nor a leading space is forgiven.
    EXPECT_EQ(GenerationError::codeFromRawValue("NetworkError"), std::nullopt);
    EXPECT_EQ(GenerationError::codeFromRawValue(" networkError"), std::nullopt);
}

TEST(GenerationErrorTest, GeneratedAsItsRawValue) {
    using Traits = outside::lm::GenerableTraits<Code>;
    auto type = Traits::schemaType();
    ASSERT_EQ(type.choices().size(), 17u);
    // Counted from zero, this pins a place inside the list, so a code inserted or moved before it
    // is noticed.
    EXPECT_EQ(type.choices()[13], "availableOnWareyard");
    EXPECT_EQ(Traits::fromValue(outside::Value("timedOut"), "code").value(), Code::timedOut);
    // A misspelt code is an error and does not fall back to `unknown`.
    EXPECT_FALSE(Traits::fromValue(outside::Value("TimedOut"), "code"));
}

TEST(GenerationErrorTest, UserMessages) {
    // Several codes share one text for the user, so the pairs are compared with each other and the
    // wording is spelled out once.
    EXPECT_EQ(GenerationError::userMessage(Code::implementationFailed), GenerationError::userMessage(Code::validationFailed));
    EXPECT_EQ(GenerationError::userMessage(Code::timedOut), GenerationError::userMessage(Code::unknown));
    EXPECT_EQ(GenerationError::userMessage(Code::requestTooVague),
              "Unable to create extension. Try describing additional details.");
    EXPECT_EQ(GenerationError::userMessage(Code::requiresUnavailableCapabilities),
              GenerationError::userMessage(Code::requestTooVague));
    EXPECT_EQ(GenerationError::userMessage(Code::requiresLocalFileAccess),
              "Unable to create extension. Extensions you describe in Lumora cannot access files on this Halvo.");
    // The reason "slow down" does not appear in what the user reads.
    EXPECT_EQ(GenerationError::rateLimited("slow down").userMessage(), "Temporarily unavailable. Try again later.");
}

TEST(GenerationErrorTest, CodedFormAndEquality) {
    auto coded = GenerationError::unknown().encode();
    // An empty reason is still written out, and decoding relies on that: a missing reason is
    // refused below.
    EXPECT_EQ(*outside::json::encode(coded), R"({"code":"unknown","reason":""})");
    EXPECT_EQ(GenerationError::decode(coded).value(), GenerationError::unknown());
    // The reason takes part in equality, not just the code.
    EXPECT_NE(GenerationError::timedOut("a"), GenerationError::timedOut("b"));

    // In turn: a code in the wrong case, no code, no reason, a reason that is a number, and an
    // array in place of an object.
    for (const char* bad : {R"({"code":"Unknown","reason":""})", R"({"reason":"x"})", R"({"code":"unknown"})",
                            R"({"code":"unknown","reason":3})", R"(["unknown"])"}) {
        EXPECT_FALSE(GenerationError::decode(*outside::json::decode(bad))) << bad;
    }
    // The code and the reason both survive the way through the general error type.
    auto error = GenerationError::requiresRemoteResources("fetches a feed").toError();
    EXPECT_EQ(GenerationError::fromError(error), GenerationError::requiresRemoteResources("fetches a feed"));
}

TEST(ValidationErrorTest, Descriptions) {
    EXPECT_EQ(ValidationError::invalidContent("x").errorDescription(), "Invalid content: x");
    EXPECT_EQ(ValidationError::unableToAccessFile("y").errorDescription(), "Unable to access file: y");
    EXPECT_EQ(ValidationError::fileNotFound().errorDescription(), "File does not exist");
    EXPECT_EQ(ValidationError::extensionNotInitialized().toError().localizedDescription(), "Extension not initialized");
    EXPECT_EQ(ValidationError::fromError(ValidationError::invalidContent("z").toError()), ValidationError::invalidContent("z"));
}

class FileChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "ext" / "sub");
        // Its name begins with the extension folder's name, so a check that merely compared the
        // start of the path text would wrongly take it for a part of ext.
        fs::create_directories(dir.path() / "ext-other");
        std::ofstream(dir.path() / "ext" / "x.js") << "x";
        std::ofstream(dir.path() / "secret.txt") << "secret";
    }
    // Joining an empty name adds a trailing slash, which the checks ask for in a base folder.
    fs::path base() const { return dir.path() / "ext" / ""; }
    // Gives the error text, or "ok:" and the resolved path, so one string comparison covers both
    // outcomes. An empty directory stands for base().
    std::string failure(std::string_view path, bool requireExisting, fs::path directory = {}) {
        auto result = validatedFileURL(path, directory.empty() ? base() : directory, requireExisting);
        return result ? "ok:" + result->string() : result.error().localizedDescription();
    }
    outside::testing::TemporaryDirectory dir;
};

const std::string kNotPlain = "Paths are relative file paths with forward slashes, without a scheme, backslashes or percent escapes";

TEST_F(FileChecksTest, PathRules) {
    std::string baseText = base().string();
    struct Case {
        const char* path;
        bool requireExisting;
        std::string expected;
    };
    // "100%.css" passes because no two hex digits follow the percent sign, unlike in "a%2Fb.js".
    // "a:b.js" reads as a scheme named a, while in "sub/a:b.js" the slash comes before the colon.
    // A path that does not exist yet, such as "new/dir/file.css", is accepted when no existing
    // file is required.
    const Case cases[] = {
        {"/etc/hosts", false, "Absolute paths not allowed"},
        {"../x.js", false, "Path escapes extension directory"},
        {"../ext-other/x.js", false, "Path escapes extension directory"},
        {"sub/../x.js", true, "ok:" + baseText + "x.js"},
        {"", false, "ok:" + baseText},
        {".", false, "ok:" + baseText},
        {"", true, "Unable to access file: Path is not a file"},
        {"sub", true, "Unable to access file: Path is not a file"},
        {"missing.js", true, "File does not exist"},
        {"new/dir/file.css", false, "ok:" + baseText + "new/dir/file.css"},
        // Names only: what a scheme, a backslash or a percent escape stands for is never read.
        {"..\\..\\x", false, kNotPlain},
        {"sub\\x.js", false, kNotPlain},
        {"file:///tmp/x.js", false, kNotPlain},
        {"https://example.test/x.js", false, kNotPlain},
        {"%2e%2e/%2e%2e/x.js", false, kNotPlain},
        {"a%2Fb.js", false, kNotPlain},
        {"100%.css", false, "ok:" + baseText + "100%.css"},
        {"a:b.js", false, kNotPlain},
        {"sub/a:b.js", false, "ok:" + baseText + "sub/a:b.js"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.path, c.requireExisting), c.expected) << c.path;
    // The same folder without its trailing slash is not accepted as a base.
    EXPECT_EQ(failure("x.js", false, dir.path() / "ext"), "Base URL must be a directory");
}

// The extension's files together stay under the total: a replaced file counts once, at its new size.
TEST_F(FileChecksTest, AWriteThatWouldPassTheExtensionsTotalIsRefused) {
    const std::string tooLarge = "The extension's files may hold at most " + std::to_string(kMaximumExtensionBytes) + " bytes together";
    // Writes the file only after both checks pass, so a refused call leaves the sizes on disk as
    // they were for the next one.
    auto write = [&](const char* path, std::size_t size) -> std::string {
        auto file = resolveFilePath(path, base(), false);
        if (!file) return file.error().localizedDescription();
        if (auto room = checkExtensionSize(base(), *file, size); !room) return room.error().localizedDescription();
        std::ofstream(*file) << std::string(size, 'a');
        return "ok";
    };
    // With x.js at 1 byte and three files of a quarter, another quarter comes to the limit plus 1
    // and is refused. A quarter less 1 lands exactly on the limit and is accepted. This needs a
    // limit divisible by four.
    const std::size_t quarter = kMaximumExtensionBytes / 4;
    EXPECT_EQ(write("sub/a.js", quarter), "ok");
    EXPECT_EQ(write("sub/b.js", quarter), "ok");
    EXPECT_EQ(write("c.js", quarter), "ok");
    EXPECT_EQ(write("d.js", quarter), tooLarge) << "x.js holds a byte already";
    EXPECT_EQ(write("d.js", quarter - 1), "ok");
    EXPECT_EQ(write("c.js", quarter), "ok") << "a file replaced at the same size";
    // The old c.js is taken off before the new size is added, so the total is one byte over the
    // limit, not a quarter more.
    EXPECT_EQ(write("c.js", quarter + 1), tooLarge);
    EXPECT_EQ(write("../x.js", 1), "Path escapes extension directory");
}

TEST_F(FileChecksTest, SymbolicLinksBelowTheFolderAreRefused) {
    fs::create_symlink(dir.path() / "secret.txt", dir.path() / "ext" / "link.txt");
    // Points at the parent folder, so the link is a middle part of the path and not the file
    // itself.
    fs::create_directory_symlink(dir.path(), dir.path() / "ext" / "up");
    EXPECT_EQ(failure("link.txt", true), "Path escapes extension directory");
    EXPECT_EQ(failure("link.txt", false), "Path escapes extension directory");
    EXPECT_EQ(failure("up/secret.txt", false), "Path escapes extension directory");
    // Refused although new.js does not exist: the link on the way there is enough.
    EXPECT_EQ(failure("up/new.js", false), "Path escapes extension directory");
}

TEST(FileContentTest, Rules) {
    // The expected texts stop after the opening quote; the cases below add what was found and the
    // closing quote.
    const std::string importRule =
        "Invalid content: JavaScript files must not import the `browser` object. Lumora provides it globally as a namespace. Found: '";
    const std::string consoleRule =
        "Invalid content: JavaScript files should not use console methods for end-user communication. Console output is not visible to users. Found: '";
    const std::string licence = "Invalid content: " + std::string(kLicenceMessage) + " Found: '";
    struct Case {
        const char* content;
        const char* path;
        std::string expected;
    };
    // The name's ending decides which rules apply, in either case: app.JS is checked for console
    // calls, notes.txt is not. What is reported is the rule's own spelling, not the file's text:
    // "licensed under the mit" is shown as "Licensed under the MIT", and an import of runtime and
    // browser as "import { browser }".
    const Case cases[] = {
        {"document.body.style.color = 'red';", "content.js", ""},
        {"console.log('hi')", "app.JS", consoleRule + "console.log'"},
        {"console.debug('hi')", "content.js", consoleRule + "console.debug'"},
        {"console.log('hi')", "notes.txt", ""},
        {"import { runtime, browser } from 'x';", "a.js", importRule + "import { browser }'"},
        {"import browser from 'webextension-polyfill'", "a.js", importRule + "import browser from'"},
        {"/* licensed under the mit */ body {}", "style.css", licence + "Licensed under the MIT'"},
        {"{\"name\": \"(apache license 2)\"}", "manifest.json", licence + "(Apache License'"},
        // The import rule is tested before the licence markers.
        {"// @license\nimport * as browser from 'b'", "a.js", importRule + "import * as browser'"},
    };
    for (const auto& c : cases) {
        auto status = validateFileContent(c.content, c.path);
        // An empty expected text means that the content is accepted.
        EXPECT_EQ(status ? std::string() : status.error().localizedDescription(), c.expected) << c.content;
    }
}

TEST(FileNamePatternTest, UnsafeFiles) {
    // The prefix counts at the start of the name and the data pattern runs to its end, both
    // without regard to case. Thus "my-unsafe-styles.css" and "unsafe-data.json.bak" do not match.
    EXPECT_TRUE(unsafeFilePrefixPattern().matches("UNSAFE-styles.css"));
    EXPECT_FALSE(unsafeFilePrefixPattern().matches("my-unsafe-styles.css"));
    EXPECT_TRUE(unsafeDataFilePattern().matches("Unsafe-Data.JSON"));
    EXPECT_FALSE(unsafeDataFilePattern().matches("unsafe-data.json.bak"));
}

}  // namespace
