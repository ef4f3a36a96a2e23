/*
 * Runs the extension creation agent against a scripted model and checks its outcome, its errors
 * and the folders it leaves on disk. Each scripted turn can state what the model must be sent,
 * then gives the reply, mostly tool calls whose outputs the next turn may check. The fixture's
 * make() builds a controller from such turns, and result() runs the scheduler until the controller
 * answers. Both work on state the fixture holds, so a test sets its sanitizer or review verdicts
 * before it calls make(). Two small tests at the end cover the error conversion and the folder
 * names without a controller.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/AgentTools/Tests/CodeReviewVerdictsBackend.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

namespace {

namespace fs = std::filesystem;
using namespace outside::lm;
using outside::Result;

// Refuses every text holding `refused` as a deny-list match and passes the others unchanged.
class RefusingSanitizer : public Sanitizer {
public:
    explicit RefusingSanitizer(std::string refused) : refused_(std::move(refused)) {}
    void scrub(std::string text, SanitizerMetadata, std::function<void(Result<std::string>)> completion) override {
        // Returning the void call makes the completion run once on either path, and it runs before
        // scrub() returns.
        if (text.find(refused_) != std::string::npos) return completion(makeError(LanguageModelErrorCode::DenyListRejected, "refused"));
        completion(std::move(text));
    }

private:
    std::string refused_;
};
// Turns every "LOGGING" into "console.log", as a scrub may change a text.
class RewritingSanitizer : public Sanitizer {
public:
    void scrub(std::string text, SanitizerMetadata, std::function<void(Result<std::string>)> completion) override {
        // Each search starts again from the beginning, which ends because the replacement does not
        // contain the upper-case word. "LOGGING(2);" becomes "console.log(2);": 7 characters are
        // replaced by 11.
        for (auto at = text.find("LOGGING"); at != std::string::npos; at = text.find("LOGGING")) text.replace(at, 7, "console.log");
        completion(std::move(text));
    }
};
using Controller = KRTVimbleExtensionsCreationAgentController;
using KRTVimbleExtensionsTools::GenerationError;

using Verdict = CodeReviewVerdictsBackend::Verdict;

// Builds one turn in which the model replies with the given tool calls. `expected` describes the
// outputs of the turn before it, not of the calls made here, since the model sees those outputs
// first.
ScriptedTurn calls(std::vector<std::pair<std::string, std::string>> toolCalls, std::vector<ScriptedToolOutput> expected = {}) {
    ScriptedTurn turn;
    // With no expected outputs the field stays unset, so the turn makes no demand on what the
    // tools returned. An empty list is therefore not a way to demand that there were none.
    if (!expected.empty()) turn.expect.toolOutputs = std::move(expected);
    int n = 0;
    // The ids count from c1 within one turn and start over in the next, so they tell apart only
    // the calls of the same turn.
    for (auto& [tool, arguments] : toolCalls) turn.reply.toolCalls.push_back(ToolCall{"c" + std::to_string(++n), tool, arguments});
    return turn;
}

// Matches an output by its tool and by a part of its text, so a test can name the words that
// matter and leave the rest of the message open.
ScriptedToolOutput contains(std::string tool, std::string text) {
    ScriptedToolOutput o;
    o.toolName = std::move(tool);
    o.outputContains = std::move(text);
    return o;
}

// GoogleTest makes a new fixture for each test, so each one starts with its own temporary
// directory, no output sanitizer and a reviewer that approves. Controllers made within one test
// share the same extensions directory.
class CreationAgentTest : public ::testing::Test {
protected:
    // Replaces `backend` on each call, so turnsPlayed() afterwards counts only the turns of the
    // controller made last. The sanitizer and the reviews are read here, and assigning them later
    // does not reach a controller already made.
    std::shared_ptr<Controller> make(std::vector<ScriptedTurn> turns, std::optional<std::string> domain = std::nullopt,
                                     outside::webengine::WebViewPtr view = nullptr) {
        Script script;
        script.turns = std::move(turns);
        backend = ScriptedBackend::make(std::move(script));
        Controller::Environment environment;
        environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend));
        if (outputSanitizer) environment.model.setOutputSanitizer(outputSanitizer);
        // The documentation the transcripts read is the library's own (no bundle given).
        environment.codeReviewModel = CodeReviewVerdictsBackend::model(reviews);
        environment.temporaryDirectory = dir.path() / "tmp";
        // The request text is the same for all controllers; the expected prompts and the check of
        // the finished extension's prompt() repeat it word for word.
        return Controller::make("Make links red", dir.path() / "extensions", std::move(view), std::move(domain), std::move(environment));
    }
    // Waits for the outcome by running the scheduler on this thread. The callback writes to a
    // local, which is why the method must not return before the answer is there; without one it
    // records a test failure and returns an error. It can be called again on the same controller.
    Result<Controller::Outcome> result(Controller& controller) {
        std::optional<Result<Controller::Outcome>> outcome;
        controller.result([&](Result<Controller::Outcome> r) { outcome.emplace(std::move(r)); });
        EXPECT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
        return outcome ? std::move(*outcome) : Result<Controller::Outcome>(outside::Error("none", 0));
    }
    fs::path staging() const { return dir.path() / "extensions" / KRTVimbleExtensionStagingFolder::kDirectoryName; }
    // No extension folder, staged or not: only the store's own dot files and its staging area.
    bool holdsNoExtension() const {
        // With an error code the iterator does not throw when the directory is missing but equals
        // the end, so a run that never created the store counts as holding no extension.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir.path() / "extensions", error))
            if (!entry.path().filename().string().starts_with(".")) return false;
        // A staging area that was never made and one that was emptied are both accepted. The
        // existence check comes first because is_empty() throws on a missing path.
        return !fs::exists(staging()) || fs::is_empty(staging());
    }
    // Gives nothing in two cases: the error is not one of the controller's own, or it is but of
    // another kind than creationFailed. Tests compare with an empty optional to show that a
    // failure was not turned into a generation error.
    static std::optional<GenerationError> generationError(const outside::Error& error) {
        auto e = Controller::Error::fromError(error);
        if (!e || e->kind != Controller::Error::Kind::creationFailed) return std::nullopt;
        return e->generationError;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // Kept beside the controller so that a test can ask how far the script got.
    std::shared_ptr<ScriptedBackend> backend;
    // When null, make() leaves the model's output sanitizer unset.
    std::shared_ptr<Sanitizer> outputSanitizer;
    // The scripts hold no code review turns: the review agent has a model of its own, which
    // approves unless a test says otherwise.
    std::shared_ptr<CodeReviewVerdictsBackend> reviews = std::make_shared<CodeReviewVerdictsBackend>();
};

// The name holds a space and an exclamation mark on purpose of the folder checks: the extension
// keeps "Red Links!" while its folder starts with "RedLinks-".
const std::string kInitialize = R"({"name": "Red Links!", "symbol": "link"})";
// Declares content/links.js, the file that kScript writes. Its content_scripts entry is what makes
// the content-scripts page required reading before the write is accepted.
const std::string kManifest = R"({"reason": "manifest", "path": "manifest.json", "content": "{\"manifest_version\": 3, \"name\": \"Red links\", \"version\": \"1.0\", \"content_scripts\": [{\"matches\": [\"<all_urls>\"], \"js\": [\"content/links.js\"]}]}"})";
const std::string kValidate = R"({"reason": "check"})";
const std::string kScript = R"({"reason": "script", "path": "content/links.js", "content": "document.body.classList.add('red');"})";
// The pages a manifest with content scripts and a script file need before they are written.
ScriptedTurn readDocumentation(std::vector<ScriptedToolOutput> expected = {}) {
    // Two lookups in one turn, in the order in which kDocumentationRead lists their outputs. A
    // test that puts kDocumentationRead on the following turn thereby checks that both pages were
    // found.
    return calls({{"lookup_documentation_tool", R"({"reason": "scripts", "name": "content-scripts"})"},
                  {"lookup_documentation_tool", R"({"reason": "scripts", "name": "javascript"})"}},
                 std::move(expected));
}
const std::vector<ScriptedToolOutput> kDocumentationRead = {contains("lookup_documentation_tool", "# Content scripts"),
                                                            contains("lookup_documentation_tool", "# JavaScript in extensions")};
// Claims success, yet the claim alone does not finish a run: the controller accepts it only if the
// latest validation passed and no file changed since. The message becomes the extension's
// description.
const std::string kFinish = R"({"reason": "done", "success": true, "name": "", "message": "Makes every link red.", "usageDescription": "Visit any website you allow."})";

TEST_F(CreationAgentTest, APromptBecomesAnExtensionFolderThroughTheTools) {
    ScriptedTurn first = calls({{"initialize_tool", kInitialize}});
    // The domain reads "unknown" because make() was given neither a domain nor a web view.
    first.expect.prompt = "# Current Page\n\n**Domain**: unknown\n\n# User's Request\n\nMake links red";
    // Nine tools are offered without a web view. The test with a view expects three more, so a
    // tool added to the agent has to be added to both lists, in its place.
    first.expect.tools = std::vector<std::string>{"find_glyphset_tool", "initialize_tool", "lookup_documentation_tool", "list_files_tool", "read_file_tool",
                                                  "write_file_tool", "delete_file_tool", "validate_extension_tool", "finished_generation_tool"};
    first.expect.toolChoice = ToolChoice::Required;
    // Each turn's expectations look back at the turn before. Of the five writes in the fourth turn
    // only the first two succeed: one path climbs out of the folder, one is absolute, and the last
    // names a stylesheet the tool refuses. The refusals are ordinary tool outputs and do not end
    // the run.
    auto controller = make({
        first,
        // A file is written only after the documentation it needs was read.
        calls({{"write_file_tool", kManifest}}, {contains("initialize_tool", "Name and symbol set successfully")}),
        readDocumentation({contains("write_file_tool", "Error: Read required documentation before writing this file: `content-scripts`.")}),
        calls({{"write_file_tool", kManifest},
               {"write_file_tool", kScript},
               {"write_file_tool", R"({"reason": "x", "path": "../other/evil.js", "content": "1"})"},
               {"write_file_tool", R"({"reason": "x", "path": "/tmp/evil.js", "content": "1"})"},
               {"write_file_tool", R"({"reason": "x", "path": "unsafe-styles.css", "content": "a{}"})"}},
              kDocumentationRead),
        calls({{"validate_extension_tool", kValidate}},
              {contains("write_file_tool", "written successfully"), contains("write_file_tool", "written successfully"),
               contains("write_file_tool", "Path escapes extension directory"), contains("write_file_tool", "Error"),
               contains("write_file_tool", "Error")}),
        // A change after the passing validation must be validated again before finishing.
        calls({{"write_file_tool", R"({"reason": "y", "path": "content/more.js", "content": "let a = 1;"})"}}),
        calls({{"finished_generation_tool", kFinish}}),
        calls({{"validate_extension_tool", kValidate}},
              {contains("finished_generation_tool", "Files were modified since the last validation passed")}),
        calls({{"finished_generation_tool", kFinish}}),
    });

    std::optional<Result<Controller::Initialization>> initialized;
    // Asked before result() runs the scheduler, so this request waits for the initialization
    // instead of finding it already done.
    controller->initializationInfo([&](auto r) { initialized.emplace(std::move(r)); });
    auto outcome = result(*controller);
    ASSERT_TRUE(outcome) << outcome.error().localizedDescription();
    ASSERT_TRUE(initialized && *initialized);
    EXPECT_EQ((*initialized)->name, "Red Links!");
    EXPECT_EQ((*initialized)->symbol, "link");

    auto extension = outcome->extension;
    ASSERT_TRUE(extension);
    // The name is the one given to the initialize tool, not the "Red links" written in the
    // manifest.
    EXPECT_EQ(extension->name(), "Red Links!");
    EXPECT_EQ(extension->description(), "Makes every link red.");
    EXPECT_EQ(extension->usageDescription(), "Visit any website you allow.");
    EXPECT_EQ(extension->prompt(), "Make links red");
    auto folder = extension->baseURL();
    // The extension's files lie two levels below the staging area: first the folder named after
    // the extension, then the base folder holding the manifest.
    EXPECT_EQ(folder.parent_path().parent_path(), staging());
    auto folderName = folder.parent_path().filename().string();
    EXPECT_EQ(folderName.rfind("RedLinks-", 0), 0u) << folderName;
    // "RedLinks-" is nine characters and four more follow, thirteen in all; only the length is
    // compared, as the last four vary.
    EXPECT_EQ(folderName.size(), std::string("RedLinks-0000").size());
    EXPECT_TRUE(fs::exists(folder / "manifest.json"));
    EXPECT_TRUE(fs::exists(folder / "content" / "links.js"));
    EXPECT_FALSE(fs::exists(folder / "unsafe-styles.css"));
    EXPECT_FALSE(fs::exists(dir.path() / "extensions" / "other"));
    // Nine turns: initialize, a refused write, the documentation, five writes, a validation, one
    // more write, a refused finish, a second validation and the finish that counts.
    EXPECT_EQ(backend->turnsPlayed(), 9u);

    // A later waiter gets an extension built anew.
    auto again = result(*controller);
    ASSERT_TRUE(again);
    EXPECT_NE(again->extension->id(), extension->id());
    EXPECT_TRUE(controller->metrics().count("creation"));
    // Invalidating a controller that has already finished does not take its success away; a later
    // caller still gets an extension.
    controller->invalidate();
    EXPECT_TRUE(result(*controller));
}

TEST_F(CreationAgentTest, SuccessNeedsAPassingValidation) {
    // The finish call reports success, but no validation ever ran, so the run ends with an error.
    auto unvalidated = make({calls({{"initialize_tool", kInitialize}}), calls({{"finished_generation_tool", kFinish}})});
    auto outcome = result(*unvalidated);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(generationError(outcome.error()), GenerationError::validationFailed("Creation finished without validation."));

    // Five failed verdicts of the code review end the run with the last reason.
    reviews = std::make_shared<CodeReviewVerdictsBackend>(std::vector<Verdict>{CodeReviewVerdictsBackend::reject("Broken selector.")});
    std::vector<ScriptedTurn> turns{calls({{"initialize_tool", kInitialize}}), readDocumentation(),
                                    calls({{"write_file_tool", kManifest}, {"write_file_tool", kScript}}, kDocumentationRead)};
    // The first validation stands outside the loop because the outputs before it are those of the
    // writes, not of a validation.
    turns.push_back(calls({{"validate_extension_tool", kValidate}}));
    // Adds four turns, each expecting the rejection of the validation before it, which makes five
    // validations. No finish turn follows, as the fifth rejection ends the run; its text is
    // checked in the error instead.
    for (int i = 1; i < 5; ++i)
        turns.push_back(calls({{"validate_extension_tool", kValidate}}, {contains("validate_extension_tool", "Broken selector.")}));
    auto failing = make(turns);
    outcome = result(*failing);
    ASSERT_FALSE(outcome);
    auto declined = generationError(outcome.error());
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->code, GenerationError::Code::validationFailed);
    EXPECT_NE(declined->reason.find("Extension code review found these error(s):\n\nBroken selector."), std::string::npos) << declined->reason;
}

// Reviews that cannot run do not count as attempts, but the tenth ends the run; a success after
// a pass and then a failed verdict is refused.
TEST_F(CreationAgentTest, TheValidationGateCountsServiceErrorsAndTheLatestVerdict) {
    // One row of the table: the answers the reviewer gives in turn, whether the model then claims
    // success, and the reason expected in the error.
    struct Case {
        std::vector<std::optional<std::string>> reviews;  // nothing: approved; "": could not run
        bool finish;
        std::string reason;
    };
    // The first row needs no finish turn, since the tenth review that could not run ends the
    // creation by itself. In the second row an approval is followed by a rejection, and the later
    // verdict decides when the model finishes.
    for (const auto& c : std::vector<Case>{
             {std::vector<std::optional<std::string>>(10, std::string()), false,
              "Code review service unavailable after 10 attempts."},
             {{std::nullopt, std::string("Broken selector.")}, true, "Creation finished with success but last validation failed."},
         }) {
        std::vector<Verdict> verdicts;
        for (const auto& review : c.reviews)
            verdicts.push_back(!review            ? CodeReviewVerdictsBackend::approve()
                               : review->empty() ? CodeReviewVerdictsBackend::fail()
                                                 : CodeReviewVerdictsBackend::reject(*review));
        // A new reviewer for each row, so its count starts from zero and no verdict is carried
        // over.
        reviews = std::make_shared<CodeReviewVerdictsBackend>(std::move(verdicts));
        std::vector<ScriptedTurn> turns{calls({{"initialize_tool", kInitialize}}), readDocumentation(),
                                        calls({{"write_file_tool", kManifest}, {"write_file_tool", kScript}}, kDocumentationRead)};
        for (std::size_t i = 0; i < c.reviews.size(); ++i) turns.push_back(calls({{"validate_extension_tool", kValidate}}));
        if (c.finish) turns.push_back(calls({{"finished_generation_tool", kFinish}}));
        auto controller = make(turns);
        auto outcome = result(*controller);
        ASSERT_FALSE(outcome) << c.reason;
        EXPECT_EQ(generationError(outcome.error()), GenerationError::validationFailed(c.reason));
        // The files do not change between validations, yet each validation asks for a review: ten
        // in the first row and two in the second.
        EXPECT_EQ(reviews->reviews(), c.reviews.size());
        // Three turns come before the validations. The first row therefore plays 3 + 10 = 13
        // turns, the second 3 + 2 + 1 = 6.
        EXPECT_EQ(backend->turnsPlayed(), turns.size()) << c.reason;
    }
}

TEST_F(CreationAgentTest, ModelFailuresBecomeTheirCodes) {
    struct Case {
        LanguageModelErrorCode code;
        // Nothing means that the error must not be wrapped as a generation error but stay the
        // agent controller's own, which is checked separately below.
        std::optional<GenerationError> expected;
    } cases[] = {
        {LanguageModelErrorCode::RateLimited, GenerationError::rateLimited("Vimble Extension creation rate limited")},
        {LanguageModelErrorCode::SafetyRejected, GenerationError::unsafeRequest("Vimble Extension creation rejected by safety guardrails")},
        {LanguageModelErrorCode::AuthorizationFailed, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedTurn turn;
        // The only turn fails, so no tool is called and the extension never gets a name.
        turn.reply.error = c.code;
        turn.reply.errorDescription = "scripted";
        auto controller = make({turn}, "news.example.test");
        std::optional<Result<Controller::Initialization>> initialized;
        controller->initializationInfo([&](auto r) { initialized.emplace(std::move(r)); });
        auto outcome = result(*controller);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(generationError(outcome.error()), c.expected) << codeName(c.code);
        if (!c.expected) {
            EXPECT_EQ(KRTAgentControllerError::fromError(outcome.error())->kind(), KRTAgentControllerError::Kind::authorizationFailed);
        }
        // The outer optional shows that the waiting request was answered at all, the inner result
        // that the answer was an error. A request left pending would fail the first check.
        ASSERT_TRUE(initialized);
        EXPECT_FALSE(*initialized) << "a waiting initializationInfo() learns of the failure";
    }
}

TEST_F(CreationAgentTest, AnAgentThatStopsWithoutFinishingIsInvalidated) {
    ScriptedTurn words;
    // A reply in words calls no tool. Whatever it says, it is not taken as a finish, and the run
    // ends as invalidated instead of successful.
    words.reply.text = "TRUE";
    auto controller = make({calls({{"initialize_tool", kInitialize}}), words});
    auto outcome = result(*controller);
    ASSERT_FALSE(outcome);
    auto error = Controller::Error::fromError(outcome.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Controller::Error::Kind::invalidated);
    // The name was set before the failure: initializationInfo() still answers it.
    std::optional<Result<Controller::Initialization>> initialized;
    controller->initializationInfo([&](auto r) { initialized.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(initialized && *initialized);
}

TEST_F(CreationAgentTest, AWriteBeforeTheFolderIsMadeIsRefusedAsUninitializedWhateverItsContent) {
    // The content passes the first check and becomes refused content only once scrubbed.
    outputSanitizer = std::make_shared<RewritingSanitizer>();
    // The closing words end the script without a finish call, so result() fails here for that
    // reason and not because of the refused write.
    ScriptedTurn words;
    words.reply.text = "Stopping.";
    // The scrubbed call carries "console.log(2);". The second turn expects the message about the
    // missing initialization, so that check must answer before the one that would refuse the
    // content.
    auto controller = make({calls({{"write_file_tool", R"({"reason": "x", "path": "a.js", "content": "LOGGING(2);"})"}}),
                            calls({{"initialize_tool", kInitialize}}, {contains("write_file_tool", "Error: Extension not initialized")}),
                            words});
    EXPECT_FALSE(result(*controller));
    EXPECT_EQ(backend->turnsPlayed(), 3u);
}

TEST_F(CreationAgentTest, ARefusedNameLeavesTheInitializationWaitingForAnother) {
    // Only "Forbidden Links" holds the refused word; "Red Links!" passes unchanged, so the second
    // attempt succeeds with the same sanitizer in place.
    outputSanitizer = std::make_shared<RefusingSanitizer>("Forbidden");
    ScriptedTurn words;
    words.reply.text = "Stopping.";
    auto controller = make({calls({{"initialize_tool", R"({"name": "Forbidden Links", "symbol": "link"})"}}),
                            calls({{"initialize_tool", kInitialize}},
                                  {contains("initialize_tool", "Extension could not be created due to name safety validation: ")}),
                            words});
    // A single request is made before either attempt. The refusal goes back to the model as a tool
    // output and must not answer this request, or it would hold an error at the end.
    std::optional<Result<Controller::Initialization>> initialized;
    controller->initializationInfo([&](auto r) { initialized.emplace(std::move(r)); });
    EXPECT_FALSE(result(*controller));
    EXPECT_EQ(backend->turnsPlayed(), 3u);
    ASSERT_TRUE(initialized && *initialized) << "answered by the second name, not by the refusal";
    EXPECT_EQ((*initialized)->name, "Red Links!");
    // The refused name made no folder, and the run that did not finish left none behind.
    EXPECT_TRUE(holdsNoExtension());
}

// Whatever ends a creation before it finished, the files it wrote leave the store with it.
TEST_F(CreationAgentTest, ACreationThatDoesNotFinishLeavesNoFolder) {
    ScriptedTurn serverFails;
    serverFails.reply.error = LanguageModelErrorCode::ServerError;
    serverFails.reply.errorDescription = "HTTP 500";
    ScriptedTurn words;
    words.reply.text = "Stopping.";
    // The finish tool also ends a run without success; this call is the model's own way to stop.
    const std::string givesUp = R"({"reason": "no", "success": false, "name": "", "message": "Cannot.", "usageDescription": ""})";
    const ScriptedTurn initialize = calls({{"initialize_tool", kInitialize}});
    const ScriptedTurn written = calls({{"write_file_tool", kManifest}, {"write_file_tool", kScript}}, kDocumentationRead);
    const std::string refused = "Error: Read required documentation before writing this file";
    struct Case {
        const char* what;
        std::vector<ScriptedTurn> turns;
    };
    // All cases use one store, so each must clean up after itself or the next would find its
    // remains. The last case makes the folder through the initialize tool and then has both writes
    // refused, which leaves a folder without files to remove.
    for (const auto& c : {Case{"the model server fails", {initialize, readDocumentation(), written, serverFails}},
                          Case{"the model gives up", {initialize, readDocumentation(), written, calls({{"finished_generation_tool", givesUp}})}},
                          Case{"the model answers in words", {initialize, readDocumentation(), written, words}},
                          // The folder is made, but its files are refused for want of the pages.
                          Case{"the writes are refused for want of documentation",
                               {initialize, calls({{"write_file_tool", kManifest}, {"write_file_tool", kScript}}),
                                calls({{"finished_generation_tool", givesUp}}, {contains("write_file_tool", refused), contains("write_file_tool", refused)})}}}) {
        auto controller = make(c.turns);
        EXPECT_FALSE(result(*controller)) << c.what;
        // A turn that replies with an error counts as played too: the first three cases play four
        // turns, the last one three.
        EXPECT_EQ(backend->turnsPlayed(), c.turns.size()) << c.what;
        EXPECT_TRUE(holdsNoExtension()) << c.what;
    }
}

// A file too large to write is refused before its call runs, so it never enters the conversation;
// the files written together stay under the extension's total.
TEST_F(CreationAgentTest, FilesTooLargeAreRefusedOneByOneAndTogether) {
    // Makes the arguments of a write whose content is one JavaScript comment. The comment marks
    // and their spaces add six bytes to `bytes`, and the letter used needs no escape in JSON, so
    // the sizes stay easy to reckon.
    auto write = [](const char* path, std::size_t bytes) {
        return std::pair<std::string, std::string>{"write_file_tool", std::string(R"({"reason": "big", "path": ")") + path + R"(", "content": "/* )" +
                                                                          std::string(bytes, 'a') + R"( */"})"};
    };
    // One hundred bytes below the limit for a file; with the six bytes of the comment marks the
    // content is still 94 bytes under it. Each file is thus acceptable alone, and only the total
    // can refuse one.
    const std::size_t nearlyAFile = KRTAgentTools::kMaximumFileBytes - 100;
    // The single huge write already fills the argument limit with its letters, and the JSON around
    // them takes it over. Its refusal names that limit. Of the five files sent next, four fit
    // together and the fifth goes over the extension's total.
    auto controller = make({calls({{"initialize_tool", kInitialize}}), readDocumentation(),
                            calls({write("huge.js", KRTAgentTools::kMaximumWriteCallArgumentBytes)}, kDocumentationRead),
                            calls({write("a.js", nearlyAFile), write("b.js", nearlyAFile), write("c.js", nearlyAFile), write("d.js", nearlyAFile),
                                   write("e.js", nearlyAFile)},
                                  {contains("write_file_tool", "more than the " + std::to_string(KRTAgentTools::kMaximumWriteCallArgumentBytes) +
                                                                   " a tool call may hold")}),
                            [] {
                                // This turn needs both expected outputs and a reply in words,
                                // which calls() cannot build, so it is put together in place.
                                ScriptedTurn words;
                                words.expect.toolOutputs = std::vector<ScriptedToolOutput>{
                                    contains("write_file_tool", "written successfully"), contains("write_file_tool", "written successfully"),
                                    contains("write_file_tool", "written successfully"), contains("write_file_tool", "written successfully"),
                                    contains("write_file_tool", "may hold at most " + std::to_string(KRTVimbleExtensionsTools::kMaximumExtensionBytes) +
                                                                    " bytes together")};
                                words.reply.text = "Stopping.";
                                return words;
                            }()});
    EXPECT_FALSE(result(*controller));
    EXPECT_EQ(backend->turnsPlayed(), 5u);
}

// A second initialization renames the extension: its files move along, one folder stays.
TEST_F(CreationAgentTest, ASecondInitializationKeepsOneFolderWithTheFilesWritten) {
    // Neither file is written again after the second name is given, so the validation and the
    // finished extension depend on the files having moved to the new folder.
    auto controller = make({calls({{"initialize_tool", kInitialize}}), readDocumentation(),
                            calls({{"write_file_tool", kManifest}, {"write_file_tool", kScript}}, kDocumentationRead),
                            calls({{"initialize_tool", R"({"name": "Blue Links", "symbol": "link"})"}}),
                            calls({{"validate_extension_tool", kValidate}}), calls({{"finished_generation_tool", kFinish}})});
    auto outcome = result(*controller);
    ASSERT_TRUE(outcome) << outcome.error().localizedDescription();
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(staging())) folders.push_back(entry.path());
    // Exactly one folder: the one with the old name must be gone, not just left empty beside the
    // new one.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders.front().filename().string().starts_with("BlueLinks-")) << folders.front();
    EXPECT_EQ(outcome->extension->baseURL().parent_path(), folders.front());
    EXPECT_TRUE(fs::exists(folders.front() / "content" / "links.js"));
}

// Tools run in parallel: two initializations at once leave one folder, with the files the run
// wrote, and a run that does not finish leaves none.
TEST_F(CreationAgentTest, TwoInitializationsAtOnceKeepOneFolder) {
    // How the two threads interleave differs from run to run, so the race is tried forty times,
    // each time with a new controller on the same store.
    for (int round = 0; round < 40; ++round) {
        ScriptedTurn words;
        words.reply.text = "Stopping.";
        auto controller = make({words});
        // Both threads wait here for each other, so neither call gets a head start from its thread
        // being created first.
        std::latch ready(2);
        auto initialize = [&](const char* name) {
            ready.arrive_and_wait();
            // Calls the controller directly instead of going through scripted tool calls, because
            // the two calls have to come from different threads.
            controller->handleInitialize(name, "link");
        };
        std::thread first(initialize, "Red Links");
        std::thread second(initialize, "Blue Links");
        // Both threads are joined before the folders are counted, as a call still running could be
        // moving or removing one.
        first.join();
        second.join();
        std::size_t folders = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(staging())) ++folders;
        // Either name may win, so only the number is checked. It is also right only if the round
        // before left nothing behind.
        ASSERT_EQ(folders, 1u) << "round " << round;
        auto base = controller->extensionBaseURL();
        ASSERT_TRUE(base && fs::is_directory(*base)) << "round " << round;
        // Ends the run unfinished, then lets the remaining work run, so that the check for an
        // empty store sees the final state.
        controller->invalidate();
        scheduler.runUntilIdle();
        ASSERT_TRUE(holdsNoExtension()) << "round " << round;
    }
}

TEST_F(CreationAgentTest, AnInitializationAfterTheRunEndedChangesNothing) {
    ScriptedTurn words;
    words.reply.text = "Stopping.";
    auto controller = make({words});
    // The run is ended before the initialization arrives, the order a slow tool call can produce.
    // The late call must neither make a folder nor set a name.
    controller->invalidate();
    controller->handleInitialize("Late Links", "link");
    EXPECT_FALSE(controller->extensionBaseURL());
    EXPECT_TRUE(holdsNoExtension());
    std::optional<Result<Controller::Initialization>> initialized;
    controller->initializationInfo([&](auto r) { initialized.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(initialized);
    EXPECT_FALSE(*initialized) << "the run ended before any initialization";
}

TEST_F(CreationAgentTest, AFolderThatCannotBeMadeEndsTheRunButKeepsTheChosenName) {
    // The extensions directory is a file, so the extension's own folder cannot be made in it.
    std::ofstream(dir.path() / "extensions") << "not a folder";
    auto controller = make({calls({{"initialize_tool", kInitialize}})});
    std::optional<Result<Controller::Initialization>> waiting;
    controller->initializationInfo([&](auto r) { waiting.emplace(std::move(r)); });
    auto outcome = result(*controller);
    ASSERT_FALSE(outcome);
    // The file system's own error reaches the caller; it is not wrapped as a creation failure.
    EXPECT_EQ(outcome.error().domain, "NSPOSIXErrorDomain");
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(*waiting) << "the waiter at the time learns of the failure";

    std::optional<Result<Controller::Initialization>> later;
    // The same question asked after the failure gets the name. The failure answers those waiting
    // when it happens, while later callers are served from the name already chosen.
    controller->initializationInfo([&](auto r) { later.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(later && *later);
    EXPECT_EQ((*later)->name, "Red Links!");
    EXPECT_EQ((*later)->symbol, "link");
    // This is a path only: it shows where the folder would have been, and the caller cannot take
    // it as a sign that the folder exists.
    auto folder = controller->extensionBaseURL();
    ASSERT_TRUE(folder) << "the folder named with the name, though it could not be made";
    EXPECT_EQ(folder->parent_path().parent_path(), staging());
    EXPECT_TRUE(folder->parent_path().filename().string().starts_with("RedLinks-"));
}

TEST_F(CreationAgentTest, WithAWebViewThePageIsCapturedNamedByItsHostAndRemovedAtTheEnd) {
    using namespace outside::webengine;
    auto engine = std::make_shared<FakeEngine>();
    // The factory hands out the same engine for every data store and stays set beyond this scope,
    // so the test clears it at the end.
    WebsiteDataStore::setEngineFactory([engine](const WebsiteDataStore&) { return engine; });
    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    auto view = WebView::make({0, 0, 400, 300}, configuration);
    // The page is loaded before the controller is made, so the view already has an address when
    // the controller takes its domain from it.
    view->load("https://news.example.test/a");
    scheduler.runUntilIdle();

    ScriptedTurn first = calls({{"initialize_tool", kInitialize}});
    // The page's own domain wins over the one the caller gave.
    first.expect.prompt = "# Current Page\n\n**Domain**: news.example.test\n\n# User's Request\n\nMake links red";
    // Twelve tools: the nine offered without a view and three more, placed just before the finish
    // tool.
    first.expect.tools = std::vector<std::string>{"find_glyphset_tool", "initialize_tool", "lookup_documentation_tool", "list_files_tool",
                                                  "read_file_tool", "write_file_tool", "delete_file_tool", "validate_extension_tool",
                                                  "list_unsafe_variables_tool", "probe_unsafe_variables_tool", "add_unsafe_css_rule_tool",
                                                  "finished_generation_tool"};
    ScriptedTurn words;
    words.reply.text = "Stopping.";
    auto controller = make({first, words}, "other.test", view);
    EXPECT_FALSE(result(*controller));
    EXPECT_EQ(backend->turnsPlayed(), 2u);
    // make() sets the controller's temporary directory to "tmp" inside the fixture's own, which is
    // where the capture is looked for. The folder staying while its contents go is what proves
    // that a capture took place.
    auto captured = dir.path() / "tmp" / "VimbleExtensionPageComplete";
    EXPECT_TRUE(fs::exists(captured)) << "the page was captured";
    EXPECT_TRUE(fs::is_empty(captured)) << "and its copy removed when the run ended";
    scheduler.runUntilIdle();
    WebsiteDataStore::setEngineFactory(nullptr);
}

TEST(CreationAgentError, CarriesItsCaseAndTextThroughAnError) {
    // Converts to the general error type and back; the kind and the state text must both survive,
    // since callers get only the general type.
    auto back = Controller::Error::fromError(Controller::Error{Controller::Error::Kind::invalidState, "no folder", {}}.toError());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, Controller::Error::Kind::invalidState);
    EXPECT_EQ(back->state, "no folder");
    auto failed = Controller::Error::fromError(Controller::Error::creationFailed({GenerationError::Code::timedOut, "slow"}).toError());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->generationError.code, GenerationError::Code::timedOut);
    EXPECT_EQ(failed->generationError.reason, "slow");
    // An error from another domain yields nothing, so fromError() can be used to ask whether an
    // error is the controller's.
    EXPECT_FALSE(Controller::Error::fromError(outside::Error("Other", 1)));
}

TEST(CreationAgentDirectoryName, KeepsLettersAndDigitsAndAddsFourHexDigits) {
    // Each row pairs a name with the part expected before the digits. Spaces and punctuation go,
    // accented letters stay, and a name without letters or digits leaves only the dash. Dots and
    // slashes go as well, so "../x" becomes "x-" and cannot add a step to the path.
    for (auto [name, stem] : {std::pair{"Dark Mode!", "DarkMode-"}, {"", "-"}, {"!!", "-"}, {"Café 2", "Café2-"}, {"../x", "x-"}}) {
        auto directory = Controller::extensionDirectoryName(name);
        // Asserted first because the next lines subtract four from the size. Both sizes count
        // bytes, so the accented letter counts the same on either side.
        ASSERT_EQ(directory.size(), std::string(stem).size() + 4) << name;
        EXPECT_EQ(directory.substr(0, directory.size() - 4), stem);
        // The search starts at the last four characters and accepts digits and upper-case letters
        // A to F; finding nothing else means that all four are hex digits.
        EXPECT_EQ(directory.find_first_not_of("0123456789ABCDEF", directory.size() - 4), std::string::npos) << directory;
    }
}

}  // namespace
