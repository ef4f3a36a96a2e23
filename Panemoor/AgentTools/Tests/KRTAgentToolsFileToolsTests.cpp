/*
 * Runs the list, read, write and delete tools against real files in a temporary directory and
 * compares their answers word for word. The fixture lays out an extension folder with one file
 * beside it, and its factory helpers wire each tool to the path resolver and name patterns. The
 * helper `run` turns a tool's callback into a returned string, so most tests read as calls
 * followed by checks of the answer and of the disk. Successful writes are collected in `written`,
 * which lets a test prove that a refusal reported nothing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"

namespace {

namespace fs = std::filesystem;
using KRTAgentTools::DeleteFile;
using KRTAgentTools::ListFiles;
using KRTAgentTools::ReadFile;
using KRTAgentTools::WriteFile;
using outside::Result;

// The folder `ext` is the root the tools may reach, and `outside.txt` lies just above it as the
// target of escape attempts. The factories' lambdas capture `this`, so a tool must not outlive its
// test.
class FileToolsTest : public ::testing::Test {
protected:
    // The folders come first because an output stream does not create missing parents. The byte
    // counts of these texts are expected by the listing test, for example 10 for "let a = 1;", so
    // changing a text changes that test.
    void SetUp() override {
        fs::create_directories(dir / "ext" / "sub");
        put("manifest.json", "{}");
        put("sub/content.js", "let a = 1;");
        put(".hidden", "h");
        put("unsafe-data.json", "{}");
        put("UNSAFE-variables.css", ":root{}");
        std::ofstream(dir / "outside.txt") << "secret";
    }
    void put(const std::string& path, const std::string& text) { std::ofstream(base() / path) << text; }
    std::string read(const std::string& path) {
        std::ifstream in(base() / path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Appending the empty path leaves a trailing separator, so the resolver is handed the root as
    // a folder path.
    fs::path base() const { return dir / "ext" / ""; }

    // Works only for a tool that completes before `invoke` returns: the callback writes to a local
    // by reference, and a late answer would reach a dead variable. An error result gets the prefix
    // "thrown: ", which keeps it apart from a refusal that is an ordinary "Error: ..." answer.
    template <typename Tool>
    std::string run(Tool& tool, typename Tool::Arguments arguments) {
        std::optional<std::string> text;
        tool.invoke(std::move(arguments), [&](Result<outside::lm::ToolOutput> output) {
            text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
        });
        // This is EXPECT since a fatal assertion cannot be used in a function returning a value; a
        // missing answer then goes on as an empty string.
        EXPECT_TRUE(text) << "answered at once";
        return text.value_or("");
    }

    ListFiles listTool(ListFiles::PendingFilesProvider pending = nullptr) {
        // An absent path and an empty one both resolve to the root here; the tool itself still
        // sees which was given. The final flag is true for the read and delete tools, whose
        // targets must exist, and false here and for writing.
        return ListFiles([this](const std::optional<std::string>& path) { return KRTVimbleExtensionsTools::resolveFilePath(path.value_or(""), base(), false); },
                         KRTVimbleExtensionsTools::unsafeDataFilePattern(), std::move(pending));
    }
    ReadFile readTool() {
        return ReadFile([this](const std::string& path) { return KRTVimbleExtensionsTools::resolveFilePath(path, base(), true); },
                        KRTVimbleExtensionsTools::unsafeFilePrefixPattern());
    }
    // The resolver checks content before the path, so bad content is reported even when the path
    // is bad too. An empty sanitizer or prerequisite leaves that stage out.
    WriteFile writeTool(WriteFile::Sanitizer contentSanitizer = nullptr, WriteFile::PrerequisiteProvider prerequisite = nullptr) {
        return WriteFile(
            [this](const std::string& path, const std::string& content) -> Result<fs::path> {
                if (auto valid = KRTVimbleExtensionsTools::validateFileContent(content, path); !valid) return valid.error();
                return KRTVimbleExtensionsTools::resolveFilePath(path, base(), false);
            },
            KRTVimbleExtensionsTools::unsafeFilePrefixPattern(),
            [](const std::string& path, const std::string& content) { return KRTVimbleExtensionsTools::validateFileContent(content, path); },
            std::move(contentSanitizer), nullptr, std::move(prerequisite), [this](const fs::path& file) { written.push_back(file); });
    }

    outside::testing::TemporaryDirectory dir;
    std::vector<fs::path> written;
};

TEST_F(FileToolsTest, ListsRegularFilesHidesTheDataFileAndAddsPending) {
    auto tool = listTool([] { return std::vector<std::string>{"unsafe-variables.js"}; });
    auto all = run(tool, {std::nullopt});
    EXPECT_EQ(all.rfind("Files:\n", 0), 0u) << all;
    // Each line is searched for separately because directory iteration has no fixed order.
    for (const char* shown : {"- manifest.json (2 bytes)\n", "- sub/content.js (10 bytes)\n", "- .hidden (1 byte)\n",
                              "- UNSAFE-variables.css (7 bytes)\n", "- unsafe-variables.js (pending)\n"})
        EXPECT_NE(all.find(shown), std::string::npos) << shown << " in " << all;
    EXPECT_EQ(all.find("unsafe-data.json"), std::string::npos);
    // The opening parenthesis matters: "- sub" alone would also match the line for sub/content.js.
    EXPECT_EQ(all.find("- sub ("), std::string::npos) << "directories are not listed";

    // Names are relative to the listed folder, so sub/content.js becomes content.js, while the
    // pending name is added whichever folder is asked for.
    auto sub = run(tool, {std::string("sub")});
    EXPECT_EQ(sub, "Files:\n- content.js (10 bytes)\n- unsafe-variables.js (pending)\n");
    EXPECT_EQ(run(tool, {std::string("../")}), "Error: Path escapes extension directory");
}

TEST_F(FileToolsTest, ListingPassesOverADirectoryItCannotOpen) {
    fs::remove_all(base());
    fs::create_directories(base() / "locked");
    std::ofstream(base() / "locked" / "inside.js") << "x";
    // With no fixed iteration order, eight siblings make it likely that some come after the locked
    // folder; a walk that stopped there would lose them.
    const std::vector<std::string> names{"a.js", "b.js", "c.js", "d.js", "e.js", "f.js", "g.js", "h.js"};
    for (const auto& name : names) std::ofstream(base() / name) << "x";
    fs::permissions(base() / "locked", fs::perms::none);
    auto tool = listTool();
    auto all = run(tool, {std::string("")});
    // Access is restored before the checks so that the temporary directory can be removed whatever
    // they find.
    fs::permissions(base() / "locked", fs::perms::owner_all);
    for (const auto& name : names) EXPECT_NE(all.find("- " + name + " (1 byte)\n"), std::string::npos) << name << " in " << all;
}

// A pending name does not make an empty folder count as filled: the provider offers one, yet the
// answer is still that nothing was found. The wording depends on whether the path was an empty
// string or absent, although both mean the root.
TEST_F(FileToolsTest, EmptyFolderAnswersByHowThePathWasGiven) {
    fs::create_directories(base() / "empty");
    auto tool = listTool([] { return std::vector<std::string>{"unsafe-variables.js"}; });
    EXPECT_EQ(run(tool, {std::string("empty")}), "No files found in the specified directory.");
    fs::remove_all(base());
    fs::create_directories(base());
    EXPECT_EQ(run(tool, {std::string("")}), "No files found.");
    EXPECT_EQ(run(tool, {std::nullopt}), "No files found in the specified directory.");
}

TEST_F(FileToolsTest, ReadRefusalsAndQuotesThePathAsGiven) {
    auto tool = readTool();
    EXPECT_EQ(run(tool, {"sub/../sub/./content.js"}), "File contents of 'sub/../sub/./content.js':\n\nlet a = 1;");
    // The name rule ignores case and applies after ".." is collapsed, as the second entry shows.
    // The file ../outside.txt does exist, so its refusal comes from the location and not from
    // absence.
    const std::pair<const char*, const char*> refusals[] = {
        {"unsafe-variables.css", "Error: This file cannot be accessed."},
        {"sub/../UNSAFE-variables.css", "Error: This file cannot be accessed."},
        {"/etc/hosts", "Error: Absolute paths not allowed"},
        {"../outside.txt", "Error: Path escapes extension directory"},
        {"missing.js", "Error: File does not exist"},
        {"sub", "Error: Path is not a file"},
    };
    for (const auto& [path, expected] : refusals) EXPECT_EQ(run(tool, {path}), expected) << path;

    // The link's own name lies inside the folder; only following it reveals the target outside.
    fs::create_symlink(dir / "outside.txt", base() / "link.txt");
    EXPECT_EQ(run(tool, {"link.txt"}), "Error: Path escapes extension directory");
    // One byte over the limit is the smallest size that must fail. The expected text uses
    // `strerror` because its wording differs between platforms.
    std::ofstream(base() / "big.txt") << std::string(KRTAgentTools::kMaximumFileBytes + 1, 'x');
    // Both failures are the platform's own: a file larger than an agent can write, and bytes that
    // are not UTF-8.
    EXPECT_EQ(run(tool, {"big.txt"}), "Error: Unable to read file: read " + (base() / "big.txt").string() + ": " + std::strerror(EFBIG));
    std::ofstream(base() / "binary.txt") << "\xff\xfe";
    EXPECT_EQ(run(tool, {"binary.txt"}), "Error: Unable to read file: read " + (base() / "binary.txt").string() + ": " + std::strerror(EILSEQ));
}

TEST_F(FileToolsTest, WriteCreatesFoldersRefusesOverwriteAndUnsafeNames) {
    auto tool = writeTool();
    EXPECT_EQ(run(tool, {"r", "new/deeper/style.css", "body{}", false}), "File 'new/deeper/style.css' written successfully.");
    EXPECT_EQ(read("new/deeper/style.css"), "body{}");
    ASSERT_EQ(written.size(), 1u);

    EXPECT_EQ(run(tool, {"r", "manifest.json", "{\"a\":1}", false}),
              "Error: File already exists at path 'manifest.json'. Set `allowOverwrite` to `true` to replace existing files.");
    EXPECT_EQ(read("manifest.json"), "{}");
    EXPECT_EQ(run(tool, {"r", "manifest.json", "{\"a\":1}", true}), "File 'manifest.json' written successfully.");
    EXPECT_EQ(read("manifest.json"), "{\"a\":1}");

    // Overwriting is allowed in these calls, so the refusal can only come from the name rule,
    // which must hold for other letter case and for a path that reaches the name through "..".
    for (const char* path : {"unsafe-styles.css", "Unsafe-Styles.css", "sub/../unsafe-styles.css"}) {
        EXPECT_EQ(run(tool, {"r", path, "x", true}), "Error: This file cannot be modified.") << path;
        EXPECT_FALSE(fs::exists(base() / "unsafe-styles.css"));
    }
    EXPECT_EQ(run(tool, {"r", "../escape.js", "x", false}), "Error: Path escapes extension directory");
    EXPECT_FALSE(fs::exists(dir / "escape.js"));

    // The file planted.js does not exist yet, so the escape has to be found by resolving its
    // parent folder through the link.
    fs::create_directory_symlink(dir.path(), base() / "up");
    EXPECT_EQ(run(tool, {"r", "up/planted.js", "x", false}), "Error: Path escapes extension directory");
    EXPECT_FALSE(fs::exists(dir / "planted.js"));
    EXPECT_EQ(run(tool, {"r", "huge.txt", std::string(KRTAgentTools::kMaximumFileBytes + 1, 'x'), false}).rfind("Error: Files may hold at most", 0), 0u);
    // The two entries are the new style.css and the permitted overwrite of manifest.json.
    EXPECT_EQ(written.size(), 2u) << "refused writes report nothing";
}

TEST_F(FileToolsTest, WriteChecksContentBeforeSanitizersAndHonoursThePrerequisite) {
    int sanitized = 0;
    auto tool = writeTool(
        [&](std::string text, std::function<void(Result<std::string>)> done) {
            ++sanitized;
            if (text.find("refuse") != std::string::npos)
                return done(outside::lm::makeError(outside::lm::LanguageModelErrorCode::SafetyRejected, "unsafe"));
            // The added line marks sanitized text, so the last check can tell that the sanitizer's
            // output is written and not the text passed in.
            done(text + "\n// checked");
        },
        [](std::string path, std::string, std::function<void(std::optional<std::string>)> done) {
            done(path.ends_with(".js") ? std::optional<std::string>("Error: Read required documentation before writing this file: javascript. Then write the file again.")
                                       : std::nullopt);
        });
    // This file is also one the prerequisite would refuse. Getting the content error instead shows
    // that content is checked ahead of both the prerequisite and the sanitizer.
    auto refused = run(tool, {"r", "a.js", "console.log(1)", false});
    EXPECT_EQ(refused.rfind("Error: Invalid content: JavaScript files should not use console methods", 0), 0u) << refused;
    EXPECT_EQ(sanitized, 0);

    EXPECT_EQ(run(tool, {"r", "docs.js", "let x = 1;", false}),
              "Error: Read required documentation before writing this file: javascript. Then write the file again.");
    EXPECT_FALSE(fs::exists(base() / "docs.js"));

    EXPECT_EQ(run(tool, {"r", "page.html", "<p>refuse</p>", false}).rfind("File could not be written due to content safety validation: ", 0), 0u);
    EXPECT_EQ(run(tool, {"r", "page.html", "<p>ok</p>", false}), "File 'page.html' written successfully.");
    EXPECT_EQ(read("page.html"), "<p>ok</p>\n// checked");
}

// Replays a race without threads. The prerequisite stage parks both calls after their first
// existence test, and releasing them in turn lets the first write its file before the second goes
// on. The second must therefore test again just before writing; otherwise a.css would end as
// "second{}" despite `allowOverwrite` being false.
TEST_F(FileToolsTest, OfTwoCallsWritingOneNewFileAtOnceTheSecondFindsTheFirstsFile) {
    std::vector<std::function<void()>> held;
    auto tool = writeTool(nullptr, [&](std::string, std::string, std::function<void(std::optional<std::string>)> done) {
        // The callback is copied into the closure because it has to outlive the prerequisite call
        // that received it.
        held.push_back([done] { done(std::nullopt); });
    });
    std::optional<std::string> first, second;
    auto answer = [](std::optional<std::string>& slot) {
        return [&slot](Result<outside::lm::ToolOutput> output) { slot = *output->textContent(); };
    };
    tool.invoke({"r", "a.css", "first{}", false}, answer(first));
    tool.invoke({"r", "a.css", "second{}", false}, answer(second));
    ASSERT_EQ(held.size(), 2u) << "both passed the first existence test";
    held[0]();
    held[1]();
    EXPECT_EQ(first, "File 'a.css' written successfully.");
    EXPECT_EQ(second, "Error: File already exists at path 'a.css'. Set `allowOverwrite` to `true` to replace existing files.");
    EXPECT_EQ(read("a.css"), "first{}");
    EXPECT_EQ(written.size(), 1u);
}

TEST_F(FileToolsTest, DeleteRemovesRegularFilesOnly) {
    std::vector<fs::path> deleted;
    // No name pattern is passed here, unlike for reading and writing, so a file with the unsafe
    // prefix can be deleted.
    DeleteFile tool([this](const std::string& path) { return KRTVimbleExtensionsTools::resolveFilePath(path, base(), true); },
                    [&](const fs::path& file) { deleted.push_back(file); });
    EXPECT_EQ(run(tool, {"cleanup", "./unsafe-data.json"}), "File './unsafe-data.json' deleted successfully.");
    EXPECT_FALSE(fs::exists(base() / "unsafe-data.json"));
    EXPECT_EQ(run(tool, {"r", "unsafe-data.json"}), "Error: File does not exist");
    EXPECT_EQ(run(tool, {"r", "sub"}), "Error: Path is not a file");
    fs::create_symlink(dir / "outside.txt", base() / "link.txt");
    EXPECT_EQ(run(tool, {"r", "link.txt"}), "Error: Path escapes extension directory");
    // Neither the refusal nor the link may touch the file it points to.
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
    EXPECT_EQ(deleted.size(), 1u);
}

// Optional fields are lenient and required ones strict: the text "yes" for a flag becomes false
// and the number 3 for an optional path becomes no path, but a read request without its path fails
// to decode.
TEST_F(FileToolsTest, ArgumentsDecodeByTheirSchema) {
    auto decoded = WriteFile::Arguments::fromGeneratedContent(
        outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{
            {"reason", outside::Value("r")}, {"path", outside::Value("p")}, {"content", outside::Value("c")}, {"allowOverwrite", outside::Value("yes")}})));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->allowOverwrite) << "an unreadable flag is false";
    EXPECT_FALSE(ReadFile::Arguments::fromGeneratedContent(outside::lm::GeneratedContent()));
    auto list = ListFiles::Arguments::fromGeneratedContent(
        outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{{"path", outside::Value(std::int64_t(3))}})));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->path, std::nullopt);
    auto schema = WriteFile::Arguments::schema();
    const auto& fields = schema.fields();
    // Fatal on a mismatch, since the next lines index the fourth field.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[3].name, "allowOverwrite");
    EXPECT_TRUE(fields[3].isOptional);
    EXPECT_EQ(ListFiles::toolName(), "list_files_tool");
    EXPECT_EQ(listTool().name(), "list_files_tool");
}

}  // namespace
