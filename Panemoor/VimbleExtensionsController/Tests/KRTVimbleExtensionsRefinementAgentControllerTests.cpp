/*
 * Runs refinements against a scripted language model, a real temporary folder and a test
 * scheduler, so the model's answers are fixed in advance. The fixture lays out an extension on
 * disk, start() hands the scripted turns to a new refinement and makes the working copy, and
 * result() runs the scheduler until an answer comes. The tests then compare the answer, the files
 * of the kept extension and of its copy, and the number of turns played. The order of a script
 * matters: the code review made during validation takes its turn from the same script, so a review
 * turn stands right after its validate turn.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

namespace {

namespace fs = std::filesystem;
using Refinement = KRTVimbleExtensionsRefinementAgentController;
using KRTVimbleExtensionsTools::GenerationError;
using outside::Result;
using outside::Value;
using namespace outside::lm;

// Written to disk as it stands and compared byte for byte after a successful refinement, so the
// line break inside the raw string is part of the expected file.
constexpr std::string_view kManifest =
    R"({"manifest_version": 3, "name": "Page Tint", "version": "1.0",
 "content_scripts": [{"matches": ["<all_urls>"], "css": ["style.css"]}]})";

// Tool calls of one model turn: each a tool's name and its arguments as JSON.
ScriptedTurn calls(std::vector<std::pair<std::string, std::string>> toolCalls) {
    // Ids count from one within a turn: three calls become call-1, call-2 and call-3, and the next
    // turn starts at call-1 again.
    ScriptedTurn turn;
    int n = 0;
    for (auto& [name, arguments] : toolCalls) turn.reply.toolCalls.push_back(ToolCall{"call-" + std::to_string(++n), name, arguments});
    return turn;
}

// Expects a piece of a tool's output. The second member, which one test below fills with a whole
// error text, stays unset here.
ScriptedToolOutput output(std::string tool, std::string contains) { return {std::move(tool), std::nullopt, std::move(contains), std::nullopt}; }

// The language model's deny list: refuses every text that holds `word`.
class DenyListOfOneWord : public Sanitizer {
public:
    // An empty word would refuse every text, because find() returns 0 for it.
    explicit DenyListOfOneWord(std::string word) : word_(std::move(word)) {}
    void scrub(std::string text, SanitizerMetadata, std::function<void(Result<std::string>)> completion) override {
        // Returning the void call leaves the function, so the completion runs once: with the
        // refusal, or below with the text unchanged.
        if (text.find(word_) != std::string::npos) return completion(makeError(LanguageModelErrorCode::DenyListRejected, "refused"));
        completion(std::move(text));
    }

private:
    std::string word_;
};

// Holds what a refinement needs around it. Members are destroyed in reverse order, so the backend
// and the extension go before the folder they work on, and the scheduler goes last.
class RefinementTest : public ::testing::Test {
protected:
    // The files have to be on disk before start(), which copies them at once. Both dates are set
    // to kOld so that a test can tell whether the modified date has moved.
    void SetUp() override {
        put(base() / "manifest.json", std::string(kManifest));
        put(base() / "style.css", "body { background: green; }\n");
        extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), kOld, kOld, "Page Tint", "Tints pages green.", "Visit a page.",
                                                         "paintbrush", KRTVimbleExtension::Color::green, "tint pages green", base());
    }
    fs::path base() const { return dir / "store" / "ext-1"; }
    // The working copy lies in the staging folder beside the extension's own folder and takes its
    // name from it: ext-1 gives ext-1-refinement.
    fs::path copy() const { return dir / "store" / KRTVimbleExtensionStagingFolder::kDirectoryName / "ext-1-refinement"; }
    // Parent folders are made first because a stream does not create them. The unnamed stream
    // closes at the end of its statement, so the text is on disk when this returns.
    static void put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A missing file reads as an empty string, so comparing with the expected text also fails when
    // the file is gone.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The copy is already made, or has already failed, when this returns, while the model is not
    // asked until the scheduler runs. Tests use that gap to look at the copy, remove folders or
    // cancel. Each call replaces `backend`, so turnsPlayed() afterwards speaks of the latest
    // refinement.
    std::shared_ptr<Refinement> start(std::vector<ScriptedTurn> turns, std::optional<std::string> domain = std::nullopt,
                                      std::shared_ptr<Sanitizer> responseSanitizer = nullptr) {
        Script script;
        script.turns = std::move(turns);
        backend = ScriptedBackend::make(std::move(script));
        Refinement::Options options;
        options.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(LanguageModel::Parts{backend, nullptr, std::move(responseSanitizer)}));
        // The documentation is the library's own (no bundle given).
        return Refinement::make(extension, "make it blue", std::move(domain), std::move(options));
    }
    // Asks for the answer and runs the scheduler until it arrives. It may be called again on an
    // ended refinement, which gives the same answer. If none arrives, the expectation fails and a
    // generic error is returned, so the caller's own checks can still run.
    Result<std::string> result(Refinement& refinement) {
        std::optional<Result<std::string>> answer;
        refinement.result([&](Result<std::string> r) { answer.emplace(std::move(r)); });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(outside::Error("test", 1));
    }
    // Empty for a success, and for an error that refinementFailure() finds no GenerationError in;
    // comparing with a named GenerationError therefore fails in both cases.
    static std::optional<GenerationError> failure(const Result<std::string>& r) {
        return r ? std::nullopt : Refinement::Error::refinementFailure(r.error());
    }
    // The model's closing call. With success the message becomes the answer and the extension's
    // new description; without it the errorCode picks the kind of failure and "done" becomes its
    // reason, giving requestTooVague("done").
    static ScriptedTurn finish(bool success) {
        return calls({{"finished_generation_tool",
                       std::string(R"({"reason": "done", "name": "Blue Tint", "message": "Pages are blue now.", )") +
                           R"("usageDescription": "Visit any page you allow.", )" +
                           (success ? R"("success": true})" : R"("success": false, "errorCode": "requestTooVague"})")}});
    }

    // Far enough in the past that a modified date taken from the clock compares greater.
    static inline const outside::Date kOld = outside::Date::fromUnixSeconds(1e9);
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTVimbleExtension> extension;
    std::shared_ptr<ScriptedBackend> backend;
};

// Plays a whole refinement: look things up, write, validate, be reviewed, finish. The tool outputs
// expected on a turn are those of calls made in an earlier turn, so a wrong result shows up one
// step after the call that caused it.
TEST_F(RefinementTest, EditsTheCopyValidatesAndPutsItInPlace) {
    // Put there before start(), since that is where the old copy is cleared and the new one made.
    put(copy() / "stale.txt", "left by an earlier run");
    auto first = calls({{"read_file_tool", R"({"path": "style.css"})"},
                        {"lookup_documentation_tool", R"({"reason": "styles", "name": "css"})"},
                        {"lookup_documentation_tool", R"({"reason": "styles", "name": "content-scripts"})"}});
    // The prompt is compared as a whole. The name, description and original prompt come from the
    // fixture's extension, the domain and the request from start().
    first.expect.prompt =
        "# Extension Being Refined\n\n- **Name**: Page Tint\n- **Description**: Tints pages green.\n- **Original Prompt**: tint pages "
        "green\n\n# Current Page\n\n**Domain**: example.test\n\n# User's Refinement Request\n\nmake it blue";
    first.expect.tools = std::vector<std::string>{"lookup_documentation_tool", "list_files_tool", "read_file_tool", "write_file_tool",
                                                  "delete_file_tool", "validate_extension_tool", "finished_generation_tool"};
    // The model has to answer with a tool call, which is why the refinement ends through
    // finished_generation_tool and not through plain text.
    first.expect.toolChoice = ToolChoice::Required;
    // In the raw string \n is a backslash and an n; the JSON parser turns them into the line break
    // that the written file is later expected to end with.
    auto write = calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "body { background: blue; }\n", "allowOverwrite": true})"}});
    // Listed in the order of the three calls in the first turn.
    write.expect.toolOutputs = std::vector<ScriptedToolOutput>{output("read_file_tool", "background: green"),
                                                               output("lookup_documentation_tool", "# Styles"),
                                                               output("lookup_documentation_tool", "# Content scripts")};
    auto validate = calls({{"validate_extension_tool", R"({"reason": "check"})"}});
    ScriptedTurn review;  // the code review agent's turn, on the same model
    // The review asks for a structured reply, not a tool call. Finding the blue rule in its prompt
    // shows that it judges the changed copy, as the kept folder is still green at this point.
    review.expect.structured = true;
    review.expect.promptContains = "body { background: blue; }";
    review.reply.content = Value(Value::Dictionary{{"reason", Value("fine")}, {"approved", Value(true)}});
    auto early = finish(true);
    // The validate call has its output only once the review has answered, so it reaches the agent
    // here and not in the turn directly after the call.
    early.expect.toolOutputs = std::vector<ScriptedToolOutput>{output("validate_extension_tool", "validation passed")};

    auto refinement = start({first, write, validate, review, early}, "example.test");
    EXPECT_FALSE(fs::exists(copy() / "stale.txt")) << "a leftover copy is removed before copying";

    auto message = result(*refinement);
    ASSERT_TRUE(message) << message.error().debugDescription();
    EXPECT_EQ(*message, "Pages are blue now.");
    EXPECT_EQ(read(base() / "style.css"), "body { background: blue; }\n");
    // The manifest was not written to, so it must come through the copy and the exchange of
    // folders unchanged.
    EXPECT_EQ(read(base() / "manifest.json"), kManifest);
    EXPECT_FALSE(fs::exists(copy()));
    EXPECT_EQ(extension->name(), "Blue Tint");
    // The finishing message replaces the old description as well as being the answer.
    EXPECT_EQ(extension->description(), "Pages are blue now.");
    EXPECT_EQ(extension->usageDescription(), "Visit any page you allow.");
    EXPECT_GT(extension->modifiedDate(), kOld);
    // Four turns of the agent and one of the review.
    EXPECT_EQ(backend->turnsPlayed(), 5u);
    auto again = result(*refinement);
    EXPECT_EQ(again.ok() ? *again : "", "Pages are blue now.") << "answered at once after completion";
}

// The agent's model has no sanitizer of its own, so the language model's deny list checks what
// the model writes: a refused file is not written, and the model is told why.
TEST_F(RefinementTest, WhatTheModelWritesPassesTheLanguageModelsDenyList) {
    auto write = calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "body { background: forbidden; }\n", "allowOverwrite": true})"}});
    // The refinement ends as declined in any case; what counts is the tool output this turn
    // receives.
    auto refused = finish(false);
    refused.expect.toolOutputs = std::vector<ScriptedToolOutput>{output("write_file_tool", "File could not be written due to content safety validation")};
    auto refinement = start({write, refused}, std::nullopt, std::make_shared<DenyListOfOneWord>("forbidden"));
    auto message = result(*refinement);
    EXPECT_FALSE(message);
    EXPECT_EQ(backend->turnsPlayed(), 2u);
    EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n");
}

// Without a copy left by an earlier run there is nothing to remove, and no failure to tell of.
TEST_F(RefinementTest, ARefinementWithoutALeftoverCopyLogsNoFailedRemoval) {
    std::vector<std::string> logged;
    // Installed before start(), because leftovers are removed there. The sink refers to a local
    // vector, so it is taken out again before the test ends, and no ASSERT stands between that
    // could leave early.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    auto refinement = start({finish(false)});
    EXPECT_FALSE(result(*refinement));
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Failed to remove refinement directory"), 0);
    EXPECT_FALSE(fs::exists(copy()));
}

// Turns every "LOGGING" into "console.log", as a scrub may change a text.
class RewritingSanitizer : public Sanitizer {
public:
    void scrub(std::string text, SanitizerMetadata, std::function<void(Result<std::string>)> completion) override {
        // Seven is the length of "LOGGING". The loop ends because the replacement does not contain
        // the word again: "LOGGING('x');" becomes "console.log('x');" after one pass.
        for (auto at = text.find("LOGGING"); at != std::string::npos; at = text.find("LOGGING")) text.replace(at, 7, "console.log");
        completion(std::move(text));
    }
};

// The write's own check, before its path is resolved, reads the content as the sanitizer gave
// it back: a scrub that makes it unfit keeps it out of the copy.
TEST_F(RefinementTest, AWriteIsCheckedAsTheSanitizerGaveItBack) {
    ScriptedTurn told = finish(false);
    // As the model wrote it, the content names no console method, so this message can come only
    // from a check made after the scrub.
    told.expect.toolOutputs = std::vector<ScriptedToolOutput>{output("write_file_tool", "should not use console methods")};
    auto refinement = start({calls({{"lookup_documentation_tool", R"({"reason": "js", "name": "javascript"})"}}),
                             calls({{"write_file_tool", R"({"reason": "log", "path": "log.js", "content": "LOGGING('x');"})"}}), told},
                            std::nullopt, std::make_shared<RewritingSanitizer>());
    EXPECT_FALSE(result(*refinement));
    EXPECT_EQ(backend->turnsPlayed(), 3u);
}

TEST_F(RefinementTest, AFolderThatCannotBeReplacedIsNoSuccess) {
    ScriptedTurn review;
    review.reply.content = Value(Value::Dictionary{{"reason", Value("fine")}, {"approved", Value(true)}});
    auto refinement = start({calls({{"lookup_documentation_tool", R"({"reason": "styles", "name": "css"})"},
                                    {"lookup_documentation_tool", R"({"reason": "styles", "name": "content-scripts"})"}}),
                             calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "b {}\n", "allowOverwrite": true})"}}),
                             calls({{"validate_extension_tool", R"({"reason": "check"})"}}), review, finish(true)});
    // The copy was made in start() and stays usable, so the agent's turns all succeed and the
    // failure comes at the very end.
    fs::remove_all(base());  // nothing left to exchange the copy with
    // Asked for while the swap is failing, the answer waits for that failure.
    std::optional<Result<std::string>> asked;
    std::vector<std::string> messages;
    // The sink asks for the result from inside the log call, while the refinement is between
    // failing and having an answer. The completion must still be called, and with the same
    // failure.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        messages.push_back(record.message);
        if (record.message == "Unable to replace vimble extension with refined one")
            refinement->result([&](Result<std::string> r) { asked.emplace(std::move(r)); });
    });
    EXPECT_TRUE(scheduler.runUntil([&] { return asked.has_value(); }));
    // Taken out before the ASSERT below, which may leave the test early and would otherwise keep a
    // sink that refers to dead locals.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(asked);
    EXPECT_EQ(failure(*asked), GenerationError::implementationFailed("Unable to replace vimble extension with refined one"))
        << (asked->ok() ? **asked : "");
    // Asked once more after the end, the refinement gives the failure it gave before.
    auto outcome = result(*refinement);
    EXPECT_EQ(failure(outcome), failure(*asked));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        // Just the form of the duration is checked: digits, a point and exactly two decimals, as
        // in "0.03 sec".
        return std::regex_match(m, std::regex("Vimble Extension refinement failed in [0-9]+\\.[0-9]{2} sec"));
    }));
    EXPECT_EQ(backend->turnsPlayed(), 5u);
    // The model reported success with a new name, yet nothing of it is taken over, since the
    // folder was not exchanged.
    EXPECT_EQ(extension->name(), "Page Tint");
    EXPECT_EQ(extension->description(), "Tints pages green.");
    EXPECT_EQ(extension->modifiedDate(), kOld);
}

TEST_F(RefinementTest, AFolderThatCannotBeCopiedEndsTheRefinementBeforeTheAgentRuns) {
    // A pipe is no file the copy can take, so the copy would miss it.
    ASSERT_EQ(::mkfifo((base() / "pipe").c_str(), 0600), 0);
    // The script is empty, and the count of zero turns below shows that the failed copy ended
    // things before the model was asked.
    auto refinement = start({});
    auto outcome = result(*refinement);
    EXPECT_EQ(failure(outcome), GenerationError::implementationFailed("Unable to copy the extension for refinement"));
    EXPECT_EQ(backend->turnsPlayed(), 0u);
    EXPECT_FALSE(fs::exists(copy())) << "the partial copy is removed";
    EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n");
    EXPECT_EQ(extension->description(), "Tints pages green.");
}

// Covers two refusals that differ. With no validation at all, the finish call ends the refinement
// as validationFailed. With a validation that a later write has outdated, the tool answers with an
// error and the agent gets another turn.
TEST_F(RefinementTest, SuccessIsRefusedUntilTheLatestChangeIsValidated) {
    {
        auto refinement = start({finish(true)});
        EXPECT_EQ(failure(result(*refinement)), GenerationError::validationFailed("Refinement finished without validation."));
        EXPECT_FALSE(fs::exists(copy()));
        EXPECT_EQ(extension->name(), "Page Tint");
        EXPECT_EQ(extension->modifiedDate(), kOld);
    }
    auto lookups = calls({{"lookup_documentation_tool", R"({"reason": "styles", "name": "css"})"}, {"lookup_documentation_tool", R"({"reason": "styles", "name": "content-scripts"})"}});
    // Without a domain the prompt says "unknown" and does not drop the line.
    lookups.expect.promptContains = "**Domain**: unknown\n";
    auto validate = calls({{"validate_extension_tool", R"({"reason": "check"})"}});
    ScriptedTurn review;
    review.reply.content = Value(Value::Dictionary{{"reason", Value("fine")}, {"approved", Value(true)}});
    // Writes the same bytes that were just validated. It still counts as a change, so the earlier
    // pass no longer holds.
    auto rewrite = calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "body { background: blue; }\n", "allowOverwrite": true})"}});
    rewrite.expect.toolOutputs = std::vector<ScriptedToolOutput>{output("validate_extension_tool", "validation passed")};
    auto stop = ScriptedTurn{};
    stop.expect.toolOutputs = std::vector<ScriptedToolOutput>{
        {"finished_generation_tool",
         "Error: Files were modified since the last validation passed. You must validate the extension again before finishing.",
         std::nullopt, std::nullopt}};
    // Plain text without a tool call is no finish, even if it reads "true". The refinement ends as
    // invalidated, and the validated copy is thrown away.
    stop.reply.text = "true";
    auto refinement = start({lookups, calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "body { background: blue; }\n", "allowOverwrite": true})"}}), validate, review, rewrite, finish(true), stop});
    auto outcome = result(*refinement);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(Refinement::Error::isInvalidated(outcome.error())) << outcome.error().debugDescription();
    // Lookups, write, validate, review, rewrite, refused finish and the closing text.
    EXPECT_EQ(backend->turnsPlayed(), 7u);
    EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n") << "the extension is untouched";
    EXPECT_FALSE(fs::exists(copy()));
    EXPECT_EQ(extension->description(), "Tints pages green.");
}

TEST_F(RefinementTest, TheFifthRejectedValidationDeclines) {
    std::vector<ScriptedTurn> turns;
    // Puts a rejecting review behind each validate call. The texts are numbered so that the final
    // reason can be traced to one attempt.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        turns.push_back(calls({{"validate_extension_tool", R"({"reason": "check"})"}}));
        ScriptedTurn review;
        review.reply.content = Value(Value::Dictionary{{"reason", Value("rejected " + std::to_string(attempt))}, {"approved", Value(false)}});
        turns.push_back(review);
    }
    auto refinement = start(turns);
    auto declined = failure(result(*refinement));
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->code, GenerationError::Code::validationFailed);
    // "rejected 5" occurs in the last review alone, so an earlier reason would not pass here.
    EXPECT_NE(declined->reason.find("rejected 5"), std::string::npos) << declined->reason;
    // Five validate calls and five reviews. The script holds no finish call: the fifth rejection
    // ends the refinement by itself.
    EXPECT_EQ(backend->turnsPlayed(), 10u);
    EXPECT_FALSE(fs::exists(copy()));
}

// Each block starts a new refinement of the same extension. That works because the one before has
// ended and given up its copy; a running one would have the next refused.
TEST_F(RefinementTest, DeclinesErrorsAndCancellationThrowTheCopyAway) {
    {
        auto refinement = start({finish(false)});
        EXPECT_EQ(failure(result(*refinement)), GenerationError::requestTooVague("done"));
        EXPECT_FALSE(fs::exists(copy()));
    }
    {
        ScriptedTurn limited;
        // The model's own error is turned into a GenerationError with a fixed reason.
        limited.reply.error = LanguageModelErrorCode::RateLimited;
        auto refinement = start({limited});
        EXPECT_EQ(failure(result(*refinement)), GenerationError::rateLimited("Vimble Extension refinement rate limited"));
    }
    {
        ScriptedTurn words;
        words.reply.text = "Sorry.";
        auto refinement = start({calls({{"list_files_tool", "{}"}}), words});
        auto outcome = result(*refinement);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(Refinement::Error::isInvalidated(outcome.error())) << "stopping without finishing is no success";
    }
    {
        auto refinement = start({});  // cancelled before the model is asked

        // Shows that there is a copy to throw away; without this the check after the cancellation
        // would prove nothing.
        ASSERT_TRUE(fs::exists(copy() / "style.css"));
        refinement->invalidate();
        // Asked for after the cancellation, the result is still delivered.
        auto outcome = result(*refinement);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(Refinement::Error::isInvalidated(outcome.error()));
        EXPECT_FALSE(fs::exists(copy()));
        EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n");
    }
}

// Ending a running refinement from outside: a failure ends it with the error given, a success
// still needs a passing validation; either way the copy goes and the kept extension stays.
TEST_F(RefinementTest, FinishingTheGenerationFromOutsideEndsARunningRefinement) {
    const outside::Error elsewhere = outside::Error::withDescription("Elsewhere", 3, "Stopped elsewhere.");
    // One of the last two members is set in each case: `ended` when the error passed in must come
    // back as it is, `declined` when a GenerationError is expected.
    struct Case {
        const char* name;
        bool success;
        outside::Error error;
        std::optional<outside::Error> ended;
        std::optional<GenerationError> declined;
    };
    // In the last case an error is passed along with success and must not show up: the missing
    // validation decides the outcome.
    const Case cases[] = {
        {"cancelled", false, Refinement::Error::invalidated(), Refinement::Error::invalidated(), std::nullopt},
        {"another error", false, elsewhere, elsewhere, std::nullopt},
        {"success without validation", true, elsewhere, std::nullopt, GenerationError::validationFailed("Refinement finished without validation.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refinement = start({});
        // Called before the scheduler has run, so the refinement ends without the model playing a
        // turn.
        refinement->finishGeneration(c.success, c.error);
        refinement->finishGeneration(false, outside::Error::withDescription("Later", 1, "Too late."));  // ignored: already ended
        auto outcome = result(*refinement);
        ASSERT_FALSE(outcome);
        if (c.ended) EXPECT_EQ(outcome.error(), *c.ended);
        if (c.declined) EXPECT_EQ(failure(outcome), c.declined);
        EXPECT_FALSE(fs::exists(copy()));
        EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n");
    }
}

// A refinement that fails after it wrote leaves the kept extension as it was. While it runs its
// copy is held: a second refinement of the same extension is refused and leaves that copy alone.
TEST_F(RefinementTest, AFailureMidwayLeavesTheKeptExtensionAsItWasAndARunningCopyIsNotTaken) {
    ScriptedTurn serverFails;
    serverFails.reply.error = LanguageModelErrorCode::ServerError;
    serverFails.reply.errorDescription = "HTTP 500";
    // Holds the copy from here on, though its turns are not played until the scheduler runs
    // further down.
    auto first = start({calls({{"lookup_documentation_tool", R"({"reason": "styles", "name": "css"})"},
                               {"lookup_documentation_tool", R"({"reason": "styles", "name": "content-scripts"})"}}),
                        calls({{"write_file_tool", R"({"reason": "blue", "path": "style.css", "content": "b {}\n", "allowOverwrite": true})"}}),
                        serverFails});
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    // Replaces `backend` in the fixture, so from here the first refinement's turns can no longer
    // be counted through it.
    auto second = start({});
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Failed to remove refinement directory"), 1) << "the copy in its way stays";
    // Looked at before result() runs the scheduler, which may also move the first refinement on
    // and so remove its copy.
    EXPECT_TRUE(fs::exists(copy() / "style.css")) << "the running refinement's copy";
    EXPECT_EQ(failure(result(*second)), GenerationError::implementationFailed("Unable to copy the extension for refinement"));

    // The first refinement still runs to its own end: it writes to the copy, meets the server
    // error and gives up the copy.
    EXPECT_FALSE(result(*first));
    EXPECT_EQ(read(base() / "style.css"), "body { background: green; }\n");
    EXPECT_EQ(extension->description(), "Tints pages green.");
    EXPECT_FALSE(fs::exists(copy()));
}

}  // namespace
