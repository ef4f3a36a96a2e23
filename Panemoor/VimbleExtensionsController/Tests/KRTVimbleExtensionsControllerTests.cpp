/*
 * Follows generated extensions from a prompt to being tried, refined, kept, deleted or cancelled,
 * with a scripted language model behind the agents. The `ControllerTest` fixture connects the
 * parts: the model answers the agents, `AvailabilityWorld` answers the availability check,
 * `Recorder` notes the observer messages and a logger collects the funnel reports. Time and queued
 * work move when a test advances the scheduler, so a check placed before that sees the state
 * before the callbacks. Model, availability services and shared stores are set process-wide and
 * have to be taken back. Tests without the fixture take permissions storage, bridge and
 * availability check alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/Coding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/ModelBackend.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/VimbleExtensionsController/Tests/ControllerTestPeer.h"
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

namespace generated_extensions_controller_tests {

namespace fs = std::filesystem;
using Controller = KRTVimbleExtensionsController;
using Peer = KRTVimbleExtensionsControllerTestPeer;
using State = Peer::State;
using KRTVimbleExtensionsTools::GenerationError;
using Code = GenerationError::Code;
using Availability = KRTVimbleExtensionsAvailability;
using outside::dispatch::TestScheduler;

// How the creation agent's model ends a run.
enum class Creation {
    // Names the extension, writes its manifest, validates it and finishes.
    finish,
    // Declines at once with `creationDecline`, an error code the model may choose.
    decline,
    // Names the extension and finishes without having validated it.
    finishUnvalidated,
    // Answers with words and no tool call: the run ends without a result.
    stop,
    // Answers with `creationError`, every time it is asked.
    fail,
};

// The configured model as the agents the controller makes see it. The creation agent's turns
// follow `creation` (its first prompts kept); the policy agent's requests are kept and
// answered with `policyAnswer` (a policy result in the model's JSON); the refinement agent
// validates the copy and finishes with success, its first prompt kept; the code review of a
// validation approves.
struct ConfiguredModel : outside::lm::LanguageModelBackend {
    // Read again at each turn, so a test may change it between runs on the same controller without
    // configuring the model anew.
    Creation creation = Creation::finish;
    std::string creationDecline = "requestTooVague";
    // Given to the completion as it stands when `creation` is `fail`; the other endings do not
    // read it.
    outside::Error creationError{"none", 0};
    std::vector<std::string> creationPrompts;
    // Has to be valid JSON, since `complete()` dereferences what the decoder returns.
    std::string policyAnswer = R"({"reason": "fine", "approved": true})";
    std::vector<std::string> policyRequests;
    std::vector<std::string> refinementPrompts;
    // When set, the creation agent's first turn, the policy agent's answer, or the refinement
    // agent's first turn, waits in `held` until the test gives it (or forever).
    bool holdCreation = false, holdPolicy = false, holdRefinement = false;
    // One slot for one answer not yet given; another held answer would replace it. Calling it
    // delivers the turn. The tests empty the slot with `std::exchange` as they call it, so a
    // request made while the completion runs can fill it again.
    std::function<void()> held;
    std::string modelName() const override { return "configured"; }
    outside::lm::Availability availability() const override { return outside::lm::Availability::available(); }
    // The agents share this one backend, and `complete()` tells them apart by the tools their
    // requests offer.
    static bool offers(const outside::lm::ModelRequest& request, std::string_view tool) {
        return std::any_of(request.tools.begin(), request.tools.end(), [&](const auto& definition) { return definition.name == tool; });
    }
    // The id is made from the tool's name, as in "call-initialize_tool". A braced list is
    // evaluated from left to right, so the id is built before `tool` is moved away; with the two
    // the other way round it would be built from a moved-from string.
    static outside::lm::ToolCall call(std::string tool, std::string arguments) { return {"call-" + tool, std::move(tool), std::move(arguments)}; }
    // The creation agent's next turn, after `answered` tool outputs; none when it fails.
    std::optional<outside::lm::ModelTurn> creationTurn(std::size_t answered) const {
        // The step is taken from the number of tool outputs in the transcript and not from a
        // counter in this object. The function can therefore stay const, and a run whose
        // transcript holds no outputs yet starts at step 0 whatever ran before it.
        outside::lm::ModelTurn turn;
        const auto finish = call("finished_generation_tool",
                                 R"({"reason": "done", "success": true, "name": "Tint", "message": "Tints pages.", "usageDescription": "Open any page."})");
        switch (creation) {
        case Creation::fail: return std::nullopt;
        case Creation::stop: turn.text = "I could not finish."; return turn;
        case Creation::decline:
            // The raw string stops inside the value of `errorCode`; the decline text and the
            // closing quote and brace are added behind it. With "requestTooVague" the arguments
            // end in "errorCode": "requestTooVague"}. The text is not escaped, so it must hold no
            // quotes or backslashes.
            turn.toolCalls.push_back(call("finished_generation_tool", R"({"reason": "unclear", "success": false, "name": "", "message": "", "usageDescription": "", "errorCode": ")" + creationDecline + "\"}"));
            return turn;
        case Creation::finishUnvalidated:
            // Two turns: with no output yet the extension gets its name, and from the first output
            // on the agent says it is done. No manifest is written and no validation is asked for,
            // while the finishing call still claims success, so the refusal must come from the
            // tool's side.
            turn.toolCalls.push_back(answered == 0 ? call("initialize_tool", R"({"name": "Tint", "symbol": "paintbrush"})") : finish);
            return turn;
        case Creation::finish: break;
        }
        // A full run takes four turns: 0 names the extension, 1 writes the manifest, 2 validates,
        // 3 finishes. The default also covers higher counts, so a run with an additional tool
        // output still comes to an end.
        switch (answered) {
        case 0: turn.toolCalls.push_back(call("initialize_tool", R"({"name": "Tint", "symbol": "paintbrush"})")); break;
        case 1:
            // The manifest is JSON inside a JSON string. The raw literal passes the backslashes on
            // untouched, and it is the decoder of the arguments that removes them, leaving a plain
            // manifest as the file's content.
            turn.toolCalls.push_back(call("write_file_tool", R"({"reason": "manifest", "path": "manifest.json", "content": "{\"manifest_version\": 3, \"name\": \"Tint\", \"version\": \"1.0\"}"})"));
            break;
        case 2: turn.toolCalls.push_back(call("validate_extension_tool", R"({"reason": "check"})")); break;
        default: turn.toolCalls.push_back(finish);
        }
        return turn;
    }
    // Picks the asking agent from the request. A request that offers `initialize_tool` is the
    // creation agent's, one with other tools the refinement agent's, and one without tools comes
    // from a judge: the code review when the prompt contains "manifest_version", the policy agent
    // otherwise. The order counts, because the creation agent would also pass the test for having
    // tools. A policy request that mentions "manifest_version" would be taken for a code review
    // and not be recorded.
    std::shared_ptr<outside::lm::ModelRequestHandle> complete(outside::lm::ModelRequest request, outside::lm::ModelTurnCompletion completion) override {
        std::string prompt;
        const outside::lm::ToolOutputEntry* lastOutput = nullptr;
        std::size_t outputs = 0;
        // Later entries overwrite earlier ones, so `prompt` ends as the last prompt of the
        // conversation. The comma in the second test puts both the assignment and the count under
        // the one `if`.
        for (const auto& entry : request.transcript.entries()) {
            if (const auto* asked = std::get_if<outside::lm::PromptEntry>(&entry)) prompt = asked->prompt.text();
            if (const auto* output = std::get_if<outside::lm::ToolOutputEntry>(&entry)) lastOutput = output, ++outputs;
        }
        outside::lm::ModelTurn turn;
        bool hold = false;
        if (offers(request, "initialize_tool")) {
            // Recorded at the first turn only, so the size of the list tells how many runs began.
            // A first turn that failed and is asked again has no outputs either and is recorded
            // again.
            if (outputs == 0) creationPrompts.push_back(prompt);
            hold = holdCreation && outputs == 0;
            auto next = creationTurn(outputs);
            // No turn means `Creation::fail`. The error is given at once, within the request
            // itself, and is not subject to `holdCreation`.
            if (!next) {
                completion(creationError);
                return std::make_shared<Answered>();
            }
            turn = std::move(*next);
        } else if (!request.tools.empty()) {
            // The refinement agent needs two turns. Without a tool output it asks for the
            // validation, and with one it finishes, so the last output is looked at only for being
            // there.
            if (!lastOutput) {
                refinementPrompts.push_back(prompt);
                hold = holdRefinement;
                turn.toolCalls.push_back({"call-1", "validate_extension_tool", R"({"reason": "check"})"});
            } else {
                turn.toolCalls.push_back({"call-2", "finished_generation_tool",
                                          R"({"reason": "done", "success": true, "name": "Tint", "message": "Refined.", "usageDescription": ""})"});
            }
        } else if (prompt.find("manifest_version") != std::string::npos) {
            // A fixed approval, kept apart from `policyAnswer`: a test that has the policy agent
            // refuse does not thereby make the validation of the code fail as well.
            turn.content = outside::lm::GeneratedContent(*outside::json::decode(R"({"reason": "fine", "approved": true})"));
        } else {
            policyRequests.push_back(prompt);
            hold = holdPolicy;
            turn.content = outside::lm::GeneratedContent(*outside::json::decode(policyAnswer));
        }
        // Completion and turn are captured by copy, as both have to outlive this call. What is
        // answered is already decided here; holding delays the answer, and changing the script
        // afterwards does not alter it.
        if (hold)
            held = [completion, turn] { completion(turn); };
        else
            completion(std::move(turn));
        return std::make_shared<Answered>();
    }
    // Cancelling does nothing, so an answer that is held can still be delivered after the agent
    // was cancelled. The cancellation tests use this to show that a late answer has no effect.
    struct Answered : outside::lm::ModelRequestHandle {
        void cancel() override {}
    };
};

// Writes each message down as a word in the order of arrival, so a test can compare a whole run
// with one vector. `title`, `message` and `shown` keep what the latest failure brought. A failed
// refinement sets the first two and leaves `shown` alone. Clearing `events` between cases does not
// clear them.
struct Recorder : KRTVimbleExtensionsControllerObserver {
    std::vector<std::string> events;
    std::optional<std::string> title, message;
    bool shown = false;
    void didStartCreatingExtension(Controller&) override { events.push_back("startCreate"); }
    void didFailToCreateExtension(Controller&, const std::optional<std::string>& t, const std::optional<std::string>& m, const std::string&,
                                  bool show) override {
        events.push_back("failCreate");
        title = t, message = m, shown = show;
    }
    std::shared_ptr<outside::desktop::Extension> created;
    void didFinishCreatingExtension(Controller&, const std::shared_ptr<outside::desktop::Extension>& extension, const std::string& name,
                                    const outside::imaging::ImagePtr& icon) override {
        // A missing icon shows in the word itself: an exact match with "finishCreate:Tint" also
        // proves that an icon came along.
        events.push_back("finishCreate:" + name + (icon ? "" : ":noicon"));
        created = extension;
    }
    // For each refinement message, in order: whether it carried the platform extension object of
    // the staged extension as it stood then.
    std::vector<bool> refined;
    // Compares pointers at the moment the message arrives. Asking later would not do, since a load
    // may give the staged extension another platform object. It is false for a null object and
    // when nothing is staged.
    static bool isStagedPlatformObject(Controller& controller, const std::shared_ptr<outside::desktop::Extension>& extension) {
        return extension && controller.vimbleExtension() && extension == controller.vimbleExtension()->desqExtension();
    }
    void didStartRefiningExtension(Controller& controller, const std::shared_ptr<outside::desktop::Extension>& extension, const std::string&, const outside::imaging::ImagePtr&) override {
        events.push_back("startRefine");
        refined.push_back(isStagedPlatformObject(controller, extension));
    }
    std::shared_ptr<outside::desktop::Extension> previewed;
    // Whether each preview asked to prompt about the new tab page.
    std::vector<bool> newTabPrompts;
    void didFinishRefiningExtension(Controller& controller, const std::shared_ptr<outside::desktop::Extension>& extension, const std::string&,
                                    const outside::imaging::ImagePtr&, bool reload, bool promptAboutNewTabPage) override {
        // The reload flag is part of the word, so a preview that did not ask for a reload fails a
        // comparison with "finishRefine:reload".
        events.push_back(reload ? "finishRefine:reload" : "finishRefine");
        newTabPrompts.push_back(promptAboutNewTabPage);
        refined.push_back(isStagedPlatformObject(controller, extension));
        previewed = extension;
    }
    void didFailToRefineExtension(Controller& controller, const std::shared_ptr<outside::desktop::Extension>& extension, const std::string&, const outside::imaging::ImagePtr&, const std::string& t,
                                  const std::string& m, const std::string&) override {
        events.push_back("failRefine");
        title = t, message = m;
        refined.push_back(isStagedPlatformObject(controller, extension));
    }
    void refinementWasCancelledByUser(Controller& controller, const std::shared_ptr<outside::desktop::Extension>& extension, const std::string&, const outside::imaging::ImagePtr&) override {
        events.push_back("cancelRefine");
        refined.push_back(isStagedPlatformObject(controller, extension));
    }
    void didSaveExtension(Controller&) override { events.push_back("save"); }
    void didDeleteExtension(Controller&) override { events.push_back("delete"); }
    void didCancelExtensionAfterFailure(Controller&) override { events.push_back("cancelAfterFailure"); }
};

// The outside services the availability check asks, as a test sets them.
struct AvailabilityWorld {
    std::function<bool()> restricted = [] { return false; };
    KRTFeatureAvailability::LanguageModelResult model = KRTFeatureAvailability::LanguageModelResult::available;
    std::optional<outside::desktop::NetworkPathMonitor::Status> network = outside::desktop::NetworkPathMonitor::Status::satisfied;
    std::vector<std::vector<std::string>> useCasesAsked;
    std::vector<bool> pendingAllowed;

    // The services differ in when they read their settings. `restricted` is copied here, so it
    // must be set before this call. `model` and `network` are read through `this` at each question
    // and may be changed while the services are installed. Because of that captured pointer the
    // object must stay in place, and must live until the services are replaced.
    Availability::Services services() {
        return Availability::Services{
            restricted,
            [this](const std::vector<std::string>& useCases) {
                useCasesAsked.push_back(useCases);
                return model;
            },
            [this](const std::vector<std::string>& useCases, bool allowPending) {
                useCasesAsked.push_back(useCases);
                pendingAllowed.push_back(allowPending);
                using Result = KRTFeatureAvailability::LanguageModelResult;
                // A model whose assets are not there yet counts as available when the caller
                // allows a pending one: `assetUnavailable` gives true with `allowPending` and
                // false without. The other states except `available` give false either way.
                return model == Result::available || (allowPending && model == Result::assetUnavailable);
            },
            [this] {
                // A new monitor with the current value is built at each question, so a change of
                // `network` is seen by the next check.
                std::vector<outside::desktop::NetworkPathMonitor::Path> paths;
                if (network) paths.push_back({*network, {}});
                return outside::desktop::NetworkPathMonitor::replaying(std::move(paths));
            },
        };
    }
};

// Declared ahead because the fixture returns a pointer to it. The struct is defined much further
// down, and `createAndTry` is defined after it, where the complete type is needed.
struct Profiles;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller is made last, when the logger, the availability answers and the
        // configured model are already in place. The database and the controller are new for each
        // test, while the other three replace settings shared by the process.
        FunnelRecordingLogger::install(funnels);
        database = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store");
        Availability::setServicesForTesting(availability.services());
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions,
                                                   KRTAgentControllerModel::custom("configured", outside::lm::LanguageModel::make(model)));
        controller = Controller::make(database);
        controller->addObserver(recorder);
    }
    void TearDown() override {
        // An answer never given holds the session that asked for it, which holds the model.
        model->held = nullptr;
        Availability::setServicesForTesting(std::nullopt);
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
        FunnelRecordingLogger::uninstall();
    }

    // Gives an extension that no agent made: a folder in the store's directory with a valid
    // manifest in it, and a record pointing there. It is neither stored nor staged; a test does
    // that itself. `made` counts up, so two calls give the folders Tint-1 and Tint-2 and do not
    // overwrite each other.
    KRTVimbleExtensionPtr makeExtension(std::string prompt = "tint pages") {
        const auto folder = database->directoryURL() / ("Tint-" + std::to_string(++made));
        fs::create_directories(folder);
        std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})";
        return std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint", "Tints pages.", "",
                                                    "paintbrush", KRTVimbleExtension::Color::green, std::move(prompt), folder);
    }
    // Runs a creation through the create callback, the creation agent on the configured model
    // (which ends it as `model->creation` says); the staged extension.
    KRTVimbleExtensionPtr create(std::string prompt = "tint pages") {
        // The first callback opens the funnel attempt and the second runs the creation that
        // reports into it. Without the first there would be no attempt, and a report would be
        // dropped.
        auto bridge = Peer::makeCreationBridge(*controller);
        bridge->userSubmittedPromptBlock.get()();
        // The wait takes at most 20 steps of half a second, ten seconds in all. It stops early
        // when the model holds an answer, because time alone would not end such a run. The second
        // added afterwards lets messages queued behind the callback arrive.
        bool ended = false;
        bridge->createExtensionBlock.get()(prompt, [&](std::optional<outside::Error>) { ended = true; });
        // A model turn that failed in passing is tried again half a second later.
        for (int i = 0; i < 20 && !ended && !model->held; ++i) scheduler.advance(std::chrono::milliseconds(500));
        scheduler.advance(std::chrono::seconds(1));
        // This is whatever is staged now and not necessarily the result of this run: after a
        // failure it is the extension staged earlier, or null.
        return controller->vimbleExtension();
    }
    // Creates an extension and tries it in the first of two profiles that discover the
    // database's extensions; the profiles, or none when the try did not end.
    std::shared_ptr<Profiles> createAndTry();
    // Index and key are checked by `at()`. The value itself has to be an integer, as the optional
    // is dereferenced.
    std::int64_t funnel(std::size_t index, const std::string& key) const { return *funnels.at(index).at(key).asInt64(); }

    // First among the members, so it is destroyed last, after the database and the controller that
    // queue work on it.
    TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // Stands on the same "store" folder that `SetUp` gives to the database.
    FakeEngineDefaultStore engineStore{dir / "store"};
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database;
    std::shared_ptr<Controller> controller;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ConfiguredModel> model = std::make_shared<ConfiguredModel>();
    // The model is available and the network there unless a test says otherwise.
    AvailabilityWorld availability;
    std::vector<outside::Value::Dictionary> funnels;
    int made = 0;
};

TEST_F(ControllerTest, ANewControllerIsIdleWithTheDefaultProgressSettings) {
    EXPECT_EQ(Peer::state(*controller), State::idle);
    EXPECT_FALSE(controller->vimbleExtension());
    // These defaults give the progress its numbers: 80 percent of 10000 units makes 8000, reached
    // after 30 seconds. The progress test further down counts on them.
    EXPECT_EQ(controller->creationOrRefinementDuration, 30.0);
    EXPECT_EQ(controller->creationOrRefinementTargetPercentage, 0.8);
    EXPECT_EQ(controller->creationOrRefinementUnitCount, 10000);
    EXPECT_FALSE(controller->isOrientationLockedToPortrait());
    EXPECT_FALSE(controller->creationFunnelTracker());
    EXPECT_EQ(controller->permissionsStorage()->otherWebsitesPermission(), Controller::PermissionsStorage::Permission::ask);
    EXPECT_TRUE(controller->permissionsStorage()->showOtherWebsitesPicker());
}

TEST_F(ControllerTest, ASuccessfulCreationStagesTheExtensionAndAnnouncesItWithItsIcon) {
    // The blanks around the prompt are there to show that it is trimmed nowhere: neither in what
    // the agent is sent nor in what the extension stores. Only a prompt made of blanks alone is
    // treated differently.
    auto extension = create("  tint pages\n");
    ASSERT_TRUE(extension) << "the creation agent's extension is staged";
    EXPECT_EQ(model->creationPrompts.size(), 1u);
    EXPECT_TRUE(model->creationPrompts[0].ends_with("# User's Request\n\n  tint pages\n")) << "the agent gets the prompt as typed: " << model->creationPrompts[0];
    EXPECT_EQ(extension->name(), "Tint");
    EXPECT_EQ(extension->prompt(), "  tint pages\n");
    EXPECT_TRUE(fs::exists(extension->baseURL() / "manifest.json"));
    EXPECT_EQ(Peer::state(*controller), State::created);
    EXPECT_EQ(database->stagedExtension(), extension);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"startCreate", "finishCreate:Tint"}));
    ASSERT_TRUE(recorder->created) << "the platform extension object of the staged extension is announced";
    EXPECT_EQ(recorder->created, extension->desqExtension());
    // Time alone brings the progress to 8000 at most. The full 10000 shows that the end of the
    // creation completed it.
    EXPECT_EQ(controller->creationOrRefinementProgress()->completedUnitCount.get(), 10000);
    EXPECT_TRUE(controller->agentMetrics().count("creation"));
}

// A run that ends without an error stages what the agent gave, also none.
TEST_F(ControllerTest, ACreationThatGivesNoExtensionLeavesNoneStaged) {
    ASSERT_TRUE(create("tint pages"));
    // Something is staged first, so that staging null has something to take away. It must clear
    // the controller's extension and the database's alike, or the two would disagree about what is
    // staged.
    Peer::stageExtension(*controller, nullptr);
    EXPECT_FALSE(controller->vimbleExtension());
    EXPECT_FALSE(database->stagedExtension());
}

// Each way the creation agent's run ends reaches the person in its own words, with the
// funnel's outcome and reason, and the earlier staged extension stays as it was.
TEST_F(ControllerTest, EveryFailureKindReachesTheObserversInItsOwnWords) {
    struct Case {
        std::string name;
        Creation creation;
        std::string decline;
        outside::Error error;
        std::string message;
        std::int64_t outcome, reason;
    };
    using outside::lm::LanguageModelErrorCode;
    const std::string tryAgain = "Unable to create extension. Try again later.";
    const std::string offline = "Unable to create extension. Make sure you are connected to the internet and try again.";
    const outside::Error none{"none", 0};
    // The error also carries a count of 300, and the expected message is still the general one:
    // the number does not reach the person.
    auto toolCallLimit = outside::lm::makeError(LanguageModelErrorCode::ToolCallLimitExceeded, "too many calls");
    toolCallLimit.set(std::string(outside::lm::kToolCallCountKey), outside::Value(std::int64_t{300}));
    // The last two numbers of a case are the funnel's outcome and failure reason. The outcome is 6
    // throughout, and the reason tells more than the message does: "timed out" and "another error"
    // show the same words but report 6 and 0.
    const std::vector<Case> cases = {
        {"offline", Creation::fail, "", outside::lm::makeError(LanguageModelErrorCode::NetworkError, "offline"), offline, 6, 4},
        {"timed out", Creation::fail, "", outside::lm::makeError(LanguageModelErrorCode::TimedOut, "slow"), tryAgain, 6, 6},
        {"too vague", Creation::decline, "requestTooVague", none, "Unable to create extension. Try describing additional details.", 6, 2},
        {"not validated", Creation::finishUnvalidated, "", none, "Extension not created.", 6, 5},
        {"another error", Creation::fail, "", outside::Error::withDescription("Other", 1, "odd"), tryAgain, 6, 0},
        // A run that ended without a result the person did not cancel (the model stopped
        // without finishing) is no cancellation.
        {"stopped", Creation::stop, "", none, tryAgain, 6, 0},
        // An agent out of tool calls or of room in its conversation is one more failure.
        {"out of tool calls", Creation::fail, "", toolCallLimit, tryAgain, 6, 0},
        {"out of room", Creation::fail, "", outside::lm::makeError(LanguageModelErrorCode::ContextLengthExceeded, "long"), tryAgain, 6, 0},
    };
    auto earlier = makeExtension();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        funnels.clear();
        recorder->events.clear();
        // Put back for each case, so that each starts from the same staged extension. `create()`
        // returns what is staged, which is why getting `earlier` back means that the failed run
        // replaced nothing.
        Peer::setVimbleExtension(*controller, earlier);
        model->creation = c.creation;
        model->creationDecline = c.decline;
        model->creationError = c.error;
        EXPECT_EQ(create(), earlier) << "a failed run leaves the staged extension alone";
        EXPECT_EQ(Peer::state(*controller), State::idle);
        // `back()` is used because the start of the creation is recorded before the failure.
        ASSERT_EQ(recorder->events.back(), "failCreate");
        EXPECT_TRUE(recorder->shown);
        EXPECT_EQ(recorder->title, "Unable to create Vimble Extension");
        EXPECT_EQ(recorder->message, c.message);
        ASSERT_EQ(funnels.size(), 1u);
        EXPECT_EQ(funnel(0, "outcome"), c.outcome);
        EXPECT_EQ(funnel(0, "failureReason"), c.reason);
        EXPECT_TRUE(controller->agentMetrics().count("creation")) << "the failed agent's metrics are collected";
    }
    // The policy agent's refusal is worded by the same rules.
    KRTVimbleExtensionsCreationPolicyAgentController::Error violation{KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation,
                                                                     GenerationError::requiresRemoteResources("remote"), {}};
    // The refusal is given straight to the function that words failures, without running an agent.
    // A policy violation reports outcome 7, where the failures above report 6, and the violation's
    // own code is kept as the reason.
    const auto failure = Peer::creationFailure(violation.toError());
    EXPECT_EQ(failure.message, "Unable to create extension. Extensions you describe in Lumora do not support loading remote content.");
    EXPECT_EQ(failure.outcome, 7);
    EXPECT_EQ(failure.code, Code::requiresRemoteResources);
}

// The availability check the controller makes itself (the model's state, then the network)
// stops the creation before an agent is made; an offline network reads as the agent's network
// error does.
TEST_F(ControllerTest, AnAvailabilityErrorStopsTheCreationBeforeAnyAgentRuns) {
    using Model = KRTFeatureAvailability::LanguageModelResult;
    using Network = outside::desktop::NetworkPathMonitor::Status;
    struct Case {
        Model model;
        Network network;
        std::string message;
        std::int64_t reason;
    };
    const std::vector<Case> cases = {
        {Model::notOptedIn, Network::satisfied, "Turn on Zantic Intelligence in Settings to create extensions.", 8},
        {Model::available, Network::unsatisfied, "Unable to create extension. Make sure you are connected to the internet and try again.", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        funnels.clear();
        // The installed services read both values when they are asked, so assigning them is enough
        // and nothing has to be installed again.
        availability.model = c.model;
        availability.network = c.network;
        create();
        // The list is not cleared between the cases, so it has to stay empty through both of them.
        EXPECT_TRUE(model->creationPrompts.empty()) << "no creation agent ran";
        EXPECT_EQ(recorder->message, c.message);
        ASSERT_EQ(funnels.size(), 1u);
        EXPECT_EQ(funnel(0, "outcome"), 6);
        EXPECT_EQ(funnel(0, "failureReason"), c.reason);
    }
}

TEST_F(ControllerTest, CancellingACreationEndsTheAgentShowsNothingAndReportsOnce) {
    model->holdCreation = true;
    create();
    ASSERT_TRUE(model->held) << "the creation agent asks the model";
    // Cancelled twice before any time passes. The second call has to find the run already
    // cancelled, which the counts of one failure message and one report check further down.
    controller->userElectedToCancelExtensionCreation();
    controller->userElectedToCancelExtensionCreation();
    scheduler.advance(std::chrono::seconds(1));
    // The model's answer after the cancellation changes nothing.
    std::exchange(model->held, nullptr)();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "failCreate"), 1) << "the run ended once";
    EXPECT_EQ(Peer::state(*controller), State::idle);
    EXPECT_FALSE(controller->vimbleExtension());
    ASSERT_EQ(recorder->events.back(), "failCreate");
    // A cancellation arrives as a failure message as well, with `show` false and no title. An
    // observer has to look at the flag and must not display each failure it is told of.
    EXPECT_FALSE(recorder->shown);
    EXPECT_FALSE(recorder->title);
    ASSERT_EQ(funnels.size(), 1u);
    // Outcome 5 sets a cancellation apart from a failure, which reports 6.
    EXPECT_EQ(funnel(0, "outcome"), 5);
    EXPECT_EQ(funnel(0, "failureReason"), 1);
}

TEST_F(ControllerTest, ABlankPromptStagesNothingAndStopsTheProgress) {
    create(" \n\t");
    EXPECT_TRUE(model->creationPrompts.empty()) << "no creation agent for a blank prompt";
    EXPECT_TRUE(availability.useCasesAsked.empty()) << "no availability check for a blank prompt";
    // The start is announced before the prompt is looked at, and neither a finish nor a failure
    // follows for a blank one. The state therefore remains `creating` while the progress timer is
    // already stopped.
    EXPECT_EQ(Peer::state(*controller), State::creating);
    EXPECT_FALSE(KRTVimbleExtensionsControllerTestPeer::hasProgressTimer(*controller));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"startCreate"}));
}

TEST_F(ControllerTest, RefinementsJoinTheirPromptsAndCountInTheFunnelUntilSaved) {
    auto extension = create("P");
    ASSERT_TRUE(extension);
    auto bridge = Peer::makeCustomizationBridge(*controller);
    for (std::string prompt : {"A", "B"}) {
        // The outer optional tells whether the callback came and the inner one whether it brought
        // an error. So `ended` false means still running, and `*ended` false means done without an
        // error. Several tests below use the same pair.
        std::optional<std::optional<outside::Error>> ended;
        bridge->refineExtensionBlock.get()(prompt, [&](std::optional<outside::Error> error) { ended = std::move(error); });
        scheduler.runUntil([&] { return ended.has_value(); }, std::chrono::seconds(10));
        ASSERT_TRUE(ended) << "the refinement ends";
        EXPECT_FALSE(*ended) << "a refinement that was done ends with no error: " << (*ended ? (*ended)->debugDescription() : "");
        EXPECT_EQ(Peer::state(*controller), State::previewing);
    }
    // The policy agent judged the stored prompt and the new one joined; the refinement agent
    // got the new one alone.
    EXPECT_EQ(model->policyRequests, (std::vector<std::string>{"P; A", "P; A; B"}));
    ASSERT_EQ(model->refinementPrompts.size(), 2u);
    EXPECT_TRUE(model->refinementPrompts[0].ends_with("# User's Refinement Request\n\nA")) << model->refinementPrompts[0];
    EXPECT_TRUE(model->refinementPrompts[1].ends_with("# User's Refinement Request\n\nB")) << model->refinementPrompts[1];
    // Each refinement that succeeds adds its prompt behind "; ": first P, then P; A, then P; A; B.
    // One that is refused or cancelled adds nothing, as the next tests check.
    EXPECT_EQ(extension->prompt(), "P; A; B");
    EXPECT_EQ(Peer::state(*controller), State::previewing);
    // The observer messages may come after the run's own callback, so a second passes before they
    // are read.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(recorder->events.back(), "finishRefine:reload");
    ASSERT_EQ(recorder->refined.size(), 4u) << "two starts and two ends";
    EXPECT_EQ(recorder->refined, std::vector<bool>(4, true)) << "the platform extension object is announced";
    // The preview is announced with the extension's platform extension object.
    ASSERT_TRUE(recorder->previewed);
    EXPECT_EQ(recorder->previewed, extension->desqExtension());
    bool saved = false;
    bridge->saveExtensionBlock.get()([&] { saved = true; });
    scheduler.runUntil([&] { return saved; }, std::chrono::seconds(10));
    ASSERT_TRUE(saved);
    // Kept, it moved from its staging folder into the store, as the store's own record.
    ASSERT_EQ(database->extensions().size(), 1u);
    const auto kept = database->extensions()[0];
    EXPECT_EQ(kept->id(), extension->id());
    EXPECT_EQ(kept->prompt(), "P; A; B");
    EXPECT_TRUE(database->isSavedExtension(kept->desqExtension()));
    EXPECT_EQ(Peer::state(*controller), State::idle);
    // Keeping ends the staged life of the extension: the controller goes back to idle and holds
    // none, while the test's own pointer still reaches the object.
    EXPECT_FALSE(controller->vimbleExtension());
    // One report covers the creation and both refinements. Nothing was sent in between; the
    // attempt stayed open and counted until the save closed it with outcome 2.
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnel(0, "outcome"), 2);
    EXPECT_EQ(funnel(0, "refinementCount"), 2);
    EXPECT_TRUE(*funnels[0].at("wasRefined").asBool());
    EXPECT_EQ(recorder->events.back(), "save");
}

TEST_F(ControllerTest, ARefusedRefinementSaysWhyAndKeepsTheLastGoodVersion) {
    auto extension = create("P");
    ASSERT_TRUE(extension);
    // The answer is decoded as the policy agent's result, and its `errorCode` decides which
    // sentence the person gets.
    model->policyAnswer = R"({"reason": "needs the network", "approved": false, "errorCode": "requiresServerSideProcessing"})";
    std::optional<std::optional<outside::Error>> ended;
    Peer::makeCustomizationBridge(*controller)->refineExtensionBlock.get()("send it to a server", [&](std::optional<outside::Error> error) { ended = std::move(error); });
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended) << "a refused refinement is not reported as done";
    EXPECT_TRUE(model->refinementPrompts.empty());
    // Back to `previewing` and not to idle: the extension is still staged as it was before and can
    // be refined again, tried or kept.
    EXPECT_EQ(Peer::state(*controller), State::previewing);
    EXPECT_EQ(extension->prompt(), "P");
    EXPECT_EQ(recorder->events.back(), "failRefine");
    EXPECT_EQ(recorder->refined, std::vector<bool>(2, true)) << "the platform extension object is announced";
    // A refinement takes its message from the same wording as a creation, so the sentence speaks
    // of creating here too.
    EXPECT_EQ(recorder->message, "Unable to create extension. Extensions you describe in Lumora do not support using third-party services.");
    EXPECT_TRUE(controller->agentMetrics().count("policy"));
}

TEST_F(ControllerTest, CancellingARefinementIsReportedAsACancellationOnly) {
    auto extension = create();
    ASSERT_TRUE(extension);
    const auto manifest = extension->baseURL() / "manifest.json";
    // The time of the last write is compared afterwards. It shows that the staged manifest was not
    // written again, even with the same content.
    const auto before = fs::last_write_time(manifest);
    // This answer is never given. The cancellation has to end the run by itself, and `TearDown`
    // drops what is held.
    model->holdRefinement = true;
    std::optional<std::optional<outside::Error>> ended;
    controller->runExtensionRefinement("make it blue", [&](std::optional<outside::Error> error) { ended = std::move(error); });
    scheduler.runUntilIdle();
    ASSERT_EQ(model->refinementPrompts.size(), 1u) << "the refinement agent runs";
    controller->userElectedToCancelExtensionRefinement();
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(ended);
    ASSERT_TRUE(*ended) << "a cancelled refinement did not change the extension";
    // An error must be there, since without one the caller would take the refinement as done. The
    // kind `isInvalidated` is what marks it as a cancellation and not a failure.
    EXPECT_TRUE(KRTVimbleExtensionsRefinementAgentController::Error::isInvalidated(**ended));
    EXPECT_EQ(fs::last_write_time(manifest), before);
    EXPECT_EQ(extension->prompt(), "tint pages");
    EXPECT_EQ(recorder->events.back(), "cancelRefine");
    EXPECT_EQ(recorder->refined, std::vector<bool>(2, true)) << "the platform extension object is announced";
    EXPECT_EQ(Peer::state(*controller), State::previewing);
}

// The person's cancellation while the policy agent judges the request is read once the
// judgement is in: no refinement agent, a cancellation, and the policy agent's metrics kept.
TEST_F(ControllerTest, ACancellationDuringThePolicyCheckEndsTheRefinementAsCancelledWithThePolicyMetrics) {
    auto extension = create("P");
    ASSERT_TRUE(extension);
    model->holdPolicy = true;
    std::optional<std::optional<outside::Error>> ended;
    controller->runExtensionRefinement("make it blue", [&](std::optional<outside::Error> error) { ended = std::move(error); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->held) << "the policy agent asks the model";
    // The order is the point: the person cancels first, then the approval arrives. A run that
    // looked at the judgement alone would go on to the refinement agent.
    controller->userElectedToCancelExtensionRefinement();
    std::exchange(model->held, nullptr)();
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(ended && *ended);
    EXPECT_TRUE(KRTVimbleExtensionsRefinementAgentController::Error::isInvalidated(**ended));
    EXPECT_TRUE(model->refinementPrompts.empty()) << "no refinement agent after the cancellation";
    EXPECT_EQ(recorder->events.back(), "cancelRefine");
    EXPECT_EQ(Peer::state(*controller), State::previewing);
    EXPECT_TRUE(controller->agentMetrics().count("policy"));
}

TEST_F(ControllerTest, DeletingTheStagedExtensionRemovesItsFolderAndResetsTheStagedState) {
    auto extension = create();
    ASSERT_TRUE(extension);
    // Kept to compare afterwards. A deletion puts a new storage in place, so whoever holds the old
    // one across it no longer edits the choices the controller uses. Filling the storage, by
    // contrast, keeps the same object.
    auto storage = controller->permissionsStorage();
    bool done = false;
    controller->userElectedToDeleteExtension([&] { done = true; });
    scheduler.runUntil([&] { return done; }, std::chrono::seconds(10));
    ASSERT_TRUE(done);
    // The test's own pointer keeps the record alive, so its folder can still be asked for after
    // the deletion.
    EXPECT_FALSE(fs::exists(extension->baseURL()));
    EXPECT_FALSE(database->stagedExtension());
    EXPECT_NE(controller->permissionsStorage(), storage);
    EXPECT_EQ(recorder->events.back(), "delete");
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnel(0, "outcome"), 3);
}

TEST_F(ControllerTest, CancellingAfterAFailureKeepsAnExtensionSavedBefore) {
    auto extension = makeExtension();
    bool added = false;
    database->addExtension(extension, [&] { added = true; });
    scheduler.runUntil([&] { return added; }, std::chrono::seconds(10));
    // The extension is now stored and staged at the same time. The cancellation has to notice that
    // the store keeps it and must leave both the folder and the record alone.
    Peer::setVimbleExtension(*controller, extension);
    bool done = false;
    controller->userElectedToCancelExtensionAfterFailure([&] { done = true; });
    scheduler.runUntil([&] { return done; }, std::chrono::seconds(10));
    EXPECT_TRUE(fs::exists(extension->baseURL()));
    EXPECT_TRUE(database->isSavedExtension(extension->desqExtension()));
    EXPECT_EQ(recorder->events.back(), "cancelAfterFailure");
}

TEST_F(ControllerTest, TheProgressReachesTheTargetAtTheDurationAndStaysThere) {
    // The progress grows evenly with time. After 15 of 30 seconds it stands at half of 8000, which
    // is 4000, and after 30 seconds at 8000. Five more seconds add nothing; only finishing moves
    // it on to 10000 and stops the timer.
    controller->startCreationOrRefinementProgress();
    auto progress = controller->creationOrRefinementProgress();
    scheduler.advance(std::chrono::seconds(15));
    EXPECT_EQ(progress->completedUnitCount.get(), 4000);
    scheduler.advance(std::chrono::seconds(15));
    EXPECT_EQ(progress->completedUnitCount.get(), 8000);
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(progress->completedUnitCount.get(), 8000);
    controller->finishCreationOrRefinementProgress();
    EXPECT_EQ(progress->completedUnitCount.get(), 10000);
    EXPECT_FALSE(KRTVimbleExtensionsControllerTestPeer::hasProgressTimer(*controller));
}

// The progress the browser shows may be set from outside too; each replacement is announced, and
// finishing completes the one shown then.
TEST_F(ControllerTest, TheProgressShownCanBeReplacedAndEachReplacementIsAnnounced) {
    int announced = 0;
    auto subscription = controller->progressChanges().subscribeToSignal([&] { ++announced; });
    // Starting puts a new progress in place, and this counts as the first announcement.
    controller->startCreationOrRefinementProgress();
    EXPECT_EQ(announced, 1);
    // This progress has a total of 50 units. Finishing fills it to its own total and not to the
    // controller's 10000, which the last check relies on.
    auto replacement = std::make_shared<Controller::Progress>(50);
    controller->setCreationOrRefinementProgress(replacement);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(controller->creationOrRefinementProgress(), replacement);
    controller->finishCreationOrRefinementProgress();
    EXPECT_EQ(replacement->completedUnitCount.get(), 50);
}

TEST_F(ControllerTest, TheFunnelGoesToTheAnalyticsLoggerOnceAndWithoutOneIsStillClosed) {
    // No report before a prompt opened the attempt.
    controller->reportCreationFunnel(1, 1);
    EXPECT_TRUE(funnels.empty());
    // With the process's logger: one report, then the attempt is closed.
    controller->ensureCreationFunnelTracker();
    // Set through the peer on the open attempt, so that the report can be seen to carry the
    // attempt's own flags and not merely the two numbers passed in.
    KRTVimbleExtensionsControllerTestPeer::creationFunnelTracker(*controller)->didPreview = true;
    controller->reportCreationFunnel(2, 1);
    // The report before this one closed the attempt, so this one finds none and is dropped. The
    // single report keeps outcome 2 and does not turn into 5.
    controller->reportCreationFunnel(5, 1);
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnels[0].at("outcome").asInt64(), 2);
    EXPECT_EQ(funnels[0].at("failureReason").asInt64(), 1);
    EXPECT_EQ(funnels[0].at("didPreview").asBool(), true);
    // Without a logger nothing is sent, and the attempt is closed all the same.
    FunnelRecordingLogger::uninstall();
    controller->ensureCreationFunnelTracker();
    controller->reportCreationFunnel(3, 1);
    // Closing does not depend on sending. If the attempt stayed open without a logger, a later
    // report would belong to an attempt that had already ended.
    EXPECT_FALSE(controller->creationFunnelTracker());
    EXPECT_EQ(funnels.size(), 1u);
}

TEST_F(ControllerTest, AnUnsafeRequestDropsTheFunnelWithoutAReport) {
    controller->ensureCreationFunnelTracker();
    controller->reportCreationFunnel(7, Code::unsafeRequest);
    // With `unsafeRequest` as the reason the attempt is closed and nothing is sent. The next call
    // shows that it is gone for good: an ordinary report finds nothing to close either.
    EXPECT_FALSE(controller->creationFunnelTracker());
    controller->reportCreationFunnel(1, 1);
    EXPECT_TRUE(funnels.empty());
}

TEST_F(ControllerTest, ObserversThatWentAwayAreNotMessaged) {
    auto gone = std::make_shared<Recorder>();
    controller->addObserver(gone);
    // `recorder` was already added in `SetUp`. Adding it again must not double its messages, and
    // the count of two events at the end would be four if it did.
    controller->addObserver(recorder);
    std::weak_ptr<Recorder> weak = gone;
    // The controller may hold observers only weakly. If it owned this one, letting go of the last
    // pointer here would not end it and `weak` would not expire.
    gone.reset();
    ASSERT_TRUE(create());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(recorder->events.size(), 2u);
}

TEST_F(ControllerTest, ACancellationBeforeTheAgentStartsEndsTheCreationWithoutAnAgent) {
    // Called directly and without a completion, so no bridge and no funnel attempt take part.
    controller->runExtensionCreation("tint pages", {});
    // The availability check waits on its queue; the person cancels before it answers.
    EXPECT_TRUE(availability.useCasesAsked.empty());
    // The cancellation does not stop the check that is already queued. The check runs and is
    // counted once, and its answer then meets a run that was cancelled, so no agent is made.
    controller->userElectedToCancelExtensionCreation();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(availability.useCasesAsked.size(), 1u) << "the check ran to its end";
    EXPECT_TRUE(model->creationPrompts.empty()) << "an agent ran after the cancellation";
    EXPECT_EQ(recorder->events.back(), "failCreate");
    EXPECT_FALSE(recorder->shown);
}

// Builds a web extension from the text of a manifest, with no folder and no profile behind it. A
// first object is made from the dictionary only to obtain the engine's extension; the one returned
// wraps that with a null platform object, an empty controller reference and fixed identifiers. The
// text has to be a JSON object, as neither the decoded value nor its dictionary is checked.
std::shared_ptr<KRTWebExtensionData> webExtensionData(std::string_view manifest) {
    auto parsed = outside::json::decode(manifest);
    auto data = KRTWebExtensionData::initWithManifestDictionary(*parsed->asDictionary(), "unpacked.Tint.1", outside::UUID::random());
    return std::make_shared<KRTWebExtensionData>(nullptr, std::weak_ptr<KRTWebExtensionsController>(), data->wevcoreExtension(), "unpacked.Tint.1",
                                                 "unpacked.Tint.1 (T1)", outside::UUID::random(), outside::UUID::random(), fs::path());
}

TEST(VimbleExtensionsPermissions, OneSortedRowPerDomainTheExtensionAsksForAndTheChoicesApplied) {
    TestScheduler scheduler;
    auto data = webExtensionData(R"({"manifest_version": 3, "name": "Tint", "version": "1",
        "host_permissions": ["https://shop.example/*", "*://*.news.example/*", "https://www.news.example/*"]})");
    Controller::PermissionsStorage storage;
    storage.populatePermissions(*data, std::nullopt);
    ASSERT_EQ(storage.domainPermissions().size(), 2u);
    EXPECT_EQ(storage.domainPermissions()[0].displayName, "news.example");
    EXPECT_EQ(storage.domainPermissions()[1].displayName, "shop.example");
    EXPECT_EQ(storage.otherWebsitesPermission(), Controller::PermissionsStorage::Permission::ask);
    // The choice for other websites is hidden here, as the extension asks for particular sites
    // only.
    EXPECT_FALSE(storage.showOtherWebsitesPicker());

    // `auto` makes a copy of the rows. Changing it does nothing to the storage until
    // `setDomainPermissions` hands it back.
    auto rows = storage.domainPermissions();
    rows[0].permission = Controller::PermissionsStorage::Permission::allow;
    rows[1].permission = Controller::PermissionsStorage::Permission::deny;
    storage.setDomainPermissions(rows);
    storage.applyPermissions(*data);
    // In the web extension data 1 stands for allowed and -1 for denied, as these two rows show.
    EXPECT_EQ(data->permissionStateForURL(std::string("https://news.example/")), 1);
    EXPECT_EQ(data->permissionStateForURL(std::string("https://shop.example/")), -1);
    // Filling again reads the choices back from the data. A storage that started over with `ask`
    // would lose what the person had decided.
    storage.populatePermissions(*data, std::nullopt);
    EXPECT_EQ(storage.domainPermissions()[0].permission, Controller::PermissionsStorage::Permission::allow);
    EXPECT_EQ(storage.domainPermissions()[1].permission, Controller::PermissionsStorage::Permission::deny);
}

TEST(VimbleExtensionsPermissions, ContentScriptSitesGetRowsInTheReadersAlphabeticalOrder) {
    auto data = webExtensionData(R"({"manifest_version": 3, "name": "Tint", "version": "1",
        "host_permissions": ["https://zoo.example/*", "https://bank.example/*"],
        "content_scripts": [{"matches": ["https://ärzte.example/*"], "js": ["tint.js"]}]})");
    Controller::PermissionsStorage storage;
    storage.populatePermissions(*data, std::nullopt);
    std::vector<std::string> names;
    for (const auto& row : storage.domainPermissions()) names.push_back(row.displayName);
    // The content script's site has a row, and a letter with a mark sorts with its letter, not after z.
    EXPECT_EQ(names, (std::vector<std::string>{"ärzte.example", "bank.example", "zoo.example"}));
}

TEST(VimbleExtensionsPermissions, AnExtensionNotLoadedYetIsAllowedOnThePagesDomainOnly) {
    Controller::PermissionsStorage storage;
    storage.populatePermissions(std::optional<std::string>("https://www.news.example/today"));
    ASSERT_EQ(storage.domainPermissions().size(), 1u);
    EXPECT_EQ(storage.domainPermissions()[0].displayName, "news.example");
    EXPECT_EQ(storage.domainPermissions()[0].permission, Controller::PermissionsStorage::Permission::allow);
    EXPECT_TRUE(storage.showOtherWebsitesPicker());
    // This address has no host and so no domain. The row of the page before must go and not stay
    // behind from the earlier call.
    storage.populatePermissions(std::optional<std::string>("about:blank"));
    EXPECT_TRUE(storage.domainPermissions().empty());
}

// The controller fills its own storage, the one its customization view edits, and writes it
// into a profile's web extension data.
TEST_F(ControllerTest, TheControllerFillsTheWebsiteChoicesItsViewEditsAndWritesThemIntoAProfile) {
    using Permission = Controller::PermissionsStorage::Permission;
    auto data = webExtensionData(R"({"manifest_version": 3, "name": "Tint", "version": "1",
        "host_permissions": ["https://shop.example/*", "*://*.news.example/*"]})");
    // The pointer is fetched once and used to the end, as a view would do. Filling must change
    // this object and not put another in its place, or the view would go on editing choices that
    // nobody reads.
    const auto storage = controller->permissionsStorage();
    controller->populatePermissions(*data);
    std::vector<std::string> names;
    for (const auto& row : storage->domainPermissions()) names.push_back(row.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"news.example", "shop.example"})) << "without a page, only the sites the extension asks for";
    auto rows = storage->domainPermissions();
    rows[1].permission = Permission::deny;
    storage->setDomainPermissions(rows);
    controller->applyPermissions(*data);
    EXPECT_EQ(data->permissionStateForURL(std::string("https://shop.example/")), -1);
    // The rows are replaced and not added to: two before, one now. The denial given to
    // shop.example goes with its row.
    controller->populatePermissions(std::optional<std::string>("https://www.news.example/today"));
    ASSERT_EQ(storage->domainPermissions().size(), 1u);
    EXPECT_EQ(storage->domainPermissions()[0].displayName, "news.example");
    EXPECT_EQ(storage->domainPermissions()[0].permission, Permission::allow);
    EXPECT_EQ(controller->permissionsStorage(), storage) << "filling never replaces the storage";
}

TEST_F(ControllerTest, CancellingTheMockedCreationEndsItsWaitAtOnceWithNothingStaged) {
    if (!KRTFeatureAvailability::shouldShowInternalUI()) GTEST_SKIP() << "the mocked creation exists on internal builds only";
    // While this key is set the controller takes the mocked path, for creations as well as
    // refinements. The defaults are not the fixture's own, so the test removes the key itself.
    lumora_browserDefaults()->setObject(outside::Value(std::string("Mock")), "KRTPathToMockedVimbleExtensionUserDefaultsKey");
    std::optional<std::optional<outside::Error>> ended;
    controller->createExtension("tint pages", {}, [&](std::optional<outside::Error> error) { ended = error; });
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(ended) << "still waiting";
    controller->userElectedToCancelExtensionCreation();
    // Asserted without advancing the scheduler: the cancellation has to end the wait within the
    // call and not at the next step of time.
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended) << "the cancellation is an error";
    // Long enough for the mocked wait to run out, had it gone on. Nothing may be staged late by a
    // timer that survived the cancellation.
    scheduler.advance(std::chrono::seconds(20));
    EXPECT_FALSE(controller->vimbleExtension());
    EXPECT_FALSE(database->stagedExtension());
    lumora_browserDefaults()->removeObject("KRTPathToMockedVimbleExtensionUserDefaultsKey");
}

// The mocked refinement only waits, and a cancellation, which reaches a refinement agent, has
// none to reach: the wait runs its ten seconds and the run is done.
TEST_F(ControllerTest, TheMockedRefinementWaitsItsTenSecondsEvenWhenCancelled) {
    if (!KRTFeatureAvailability::shouldShowInternalUI()) GTEST_SKIP() << "the mocked refinement exists on internal builds only";
    // The creation has to come before the key is set, because the key would mock it as well and
    // there must be a real extension to refine.
    ASSERT_TRUE(create());
    lumora_browserDefaults()->setObject(outside::Value(std::string("Mock")), "KRTPathToMockedVimbleExtensionUserDefaultsKey");
    std::optional<std::optional<outside::Error>> ended;
    controller->refineExtension("make it blue", [&](std::optional<outside::Error> error) { ended = error; });
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(ended) << "still waiting";
    controller->userElectedToCancelExtensionRefinement();
    // One second and these eight make nine, still short of ten. The two that follow bring it to
    // eleven, past the end of the wait.
    scheduler.advance(std::chrono::seconds(8));
    EXPECT_FALSE(ended) << "the cancellation does not end the wait";
    scheduler.advance(std::chrono::seconds(2));
    lumora_browserDefaults()->removeObject("KRTPathToMockedVimbleExtensionUserDefaultsKey");
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended) << "the wait ends the run as done";
    EXPECT_TRUE(model->policyRequests.empty()) << "nothing is checked or refined in this mode";
    EXPECT_TRUE(model->refinementPrompts.empty());
}

// Unicode's white space and line breaks are blanks too: such a prompt is no request.
TEST_F(ControllerTest, APromptOfUnicodeBlanksIsNeitherCreatedNorRefined) {
    // A no-break space, a line separator and an ideographic space, followed by a plain space and a
    // line break. A test for ASCII white space alone would take this for a request.
    const std::string blanks = "\u00a0\u2028\u3000 \n";
    create(blanks);
    EXPECT_TRUE(model->creationPrompts.empty()) << "no agent for a blank prompt";
    EXPECT_FALSE(controller->vimbleExtension());
    // A real creation follows, so that the blank refinement is turned away for its prompt and not
    // for want of a staged extension.
    ASSERT_TRUE(create());
    std::optional<std::optional<outside::Error>> ended;
    controller->refineExtension(blanks, [&](std::optional<outside::Error> error) { ended = error; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended) << "nothing to refine is no error";
    EXPECT_TRUE(model->policyRequests.empty()) << "no policy check for a blank prompt";
    EXPECT_TRUE(model->refinementPrompts.empty());
}

// The policy check the creation view ran before creating reaches the funnel with its outcome,
// reason and whether the store had results.
TEST_F(ControllerTest, APolicyCheckFailureBeforeCreatingIsReportedToTheFunnel) {
    struct Case {
        outside::Error error;
        std::vector<std::string> names;
        bool withBridge;
        // The outcome and the failure reason that are expected, or nothing where no report may go
        // out.
        std::optional<std::pair<std::int64_t, std::int64_t>> report;
    };
    using Policy = KRTVimbleExtensionsCreationPolicyAgentController::Error;
    const auto violation = [](GenerationError error) { return Policy{Policy::Kind::policyViolation, std::move(error), {}}.toError(); };
    // A policy violation reports outcome 7 with the reason of its own error: 11 for remote
    // resources, 2 for a vague request. A failure of the check itself reports 6, with 6 for a
    // timeout, 4 for the network and 0 for anything else, a failed evaluation included.
    const std::vector<Case> cases = {
        {violation(GenerationError::requiresRemoteResources("remote")), {"Tinter"}, true, std::pair<std::int64_t, std::int64_t>{7, 11}},
        {violation(GenerationError::requestTooVague("vague")), {}, true, std::pair<std::int64_t, std::int64_t>{7, 2}},
        {violation(GenerationError::unsafeRequest("no")), {}, true, std::nullopt},
        {KRTAgentControllerError::timedOut().toError(), {"Tinter"}, false, std::pair<std::int64_t, std::int64_t>{6, 6}},
        {KRTAgentControllerError::networkError().toError(), {}, true, std::pair<std::int64_t, std::int64_t>{6, 4}},
        {Policy{Policy::Kind::evaluationFailed, {}, "no answer"}.toError(), {"Tinter"}, true, std::pair<std::int64_t, std::int64_t>{6, 0}},
        {outside::Error::withDescription("Other", 1, "odd"), {}, true, std::pair<std::int64_t, std::int64_t>{6, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        funnels.clear();
        auto bridge = Peer::makeCreationBridge(*controller);
        bridge->wareyardExtensionNames.set(c.names);
        // Opens the attempt that the failure then closes. It is opened again for each case, as a
        // report leaves none behind.
        bridge->userSubmittedPromptBlock.get()();
        ASSERT_TRUE(controller->creationFunnelTracker());
        if (c.withBridge)
            bridge->reportInitialPolicyCheckFailureBlock.get()(c.error);
        else
            controller->reportInitialPolicyCheckFailure(c.error, nullptr);
        EXPECT_FALSE(controller->creationFunnelTracker()) << "the attempt ends with its report";
        if (!c.report) {
            EXPECT_TRUE(funnels.empty()) << "an unsafe request is not reported";
            continue;
        }
        ASSERT_EQ(funnels.size(), 1u);
        EXPECT_EQ(funnel(0, "outcome"), c.report->first);
        EXPECT_EQ(funnel(0, "failureReason"), c.report->second);
        // The names are read from the bridge. The timeout case has "Tinter" in its list but passes
        // no bridge, so its report says false, as do the cases with an empty list.
        EXPECT_EQ(*funnels[0].at("hadWareyardResults").asBool(), c.withBridge && !c.names.empty());
    }
}

// Two browser profiles; the test's window belongs to the first. Given a database, each
// discovers its generated extensions as the browser does (and no installed ones).
struct Profiles : KRTVimbleExtensionsControllerDelegate {
    std::vector<std::shared_ptr<KRTWebExtensionsController>> controllers;
    explicit Profiles(const fs::path& folder, std::shared_ptr<KRTVimbleExtensionsDatabaseController> database = nullptr) {
        // Set before the profiles are made, so that they find their settings in the test's folder
        // from the start.
        lumora_setBrowserSettingsDirectoryURL(folder);
        sharesSystem = database != nullptr;
        if (database) {
            // The profiles read the database and the registry (no installed apps) as the process's.
            KRTVimbleExtensionsDatabaseController::setShared(database);
            outside::desktop::ExtensionRegistry::setShared(outside::desktop::ExtensionRegistry::make(
                std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<fs::path>{folder / "apps"}, folder / "elections.json")));
        }
        for (std::string name : {"Default", "Work"}) {
            // "Default" is replaced by the server's identifier for the default profile, and "Work"
            // is used as it stands. The order matters to the tests: index 0 is the profile of the
            // window, index 1 the other one.
            auto made = KRTWebExtensionsController::make<TestHostController<>>(name == "Default" ? defaultProfileServerID() : name, nullptr);
            made->allowUnsigned = true;
            controllers.push_back(made);
            // Without a database the profile is left at this point. It searches for nothing itself
            // and has just what the controller or a test puts into it.
            if (!database) continue;
            // Extensions are switched on before the enabled ones are loaded and the search begins.
            // The search may finish later, which is why tests let the scheduler run idle after
            // making the profiles.
            controllers.back()->setExtensionsEnabled(true);
            controllers.back()->loadEnabledExtensions();
            controllers.back()->findExtensions();
        }
    }
    ~Profiles() override {
        // Only profiles that replaced the shared stores take them back, so a set made without a
        // database does not disturb them.
        if (!sharesSystem) return;
        KRTVimbleExtensionsDatabaseController::setShared(nullptr);
        outside::desktop::ExtensionRegistry::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    bool sharesSystem = false;
    // The identifiers `profile` lists for the extension in `folder`.
    static std::vector<std::string> listedFrom(KRTExtensionsController& profile, const fs::path& folder) {
        std::vector<std::string> identifiers;
        for (const auto& e : profile.allDiscoveredExtensions())
            if (fs::weakly_canonical(e->bundleURL()) == fs::weakly_canonical(folder)) identifiers.push_back(e->identifier());
        return identifiers;
    }
    std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(Controller&) override { return controllers; }
    // Authorization is granted at once, here and for refinements, so a run never waits for the
    // person's consent.
    void didRequestAuthorizationForExtensionCreation(Controller&, std::function<void(bool)> done) override { done(true); }
    void didRequestAuthorizationForExtensionRefinement(Controller&, std::function<void(bool)> done) override { done(true); }
};

TEST_F(ControllerTest, LoadingPutsTheExtensionInEveryProfileWithTheChosenWebsites) {
    auto extension = makeExtension();
    // Opening the file for writing empties it first, so this replaces the manifest that
    // `makeExtension` wrote. The new one asks for two sites, of which the choices below allow one.
    std::ofstream(extension->baseURL() / "manifest.json")
        << R"({"manifest_version": 3, "name": "Tint", "version": "1.0", "host_permissions": ["https://news.example/*", "https://shop.example/*"]})";
    auto profiles = std::make_shared<Profiles>(dir.path() / "profiles");
    controller->setDelegate(profiles);
    controller->configure(nullptr, profiles->controllers[0]);
    // The page is on news.example, so the storage holds a single row that allows this domain. No
    // row exists for shop.example.
    controller->permissionsStorage()->populatePermissions(std::optional<std::string>("https://news.example/today"));
    controller->permissionsStorage()->setShowOtherWebsitesPicker(false);
    auto load = [&](bool forceReload) {
        bool done = false;
        controller->loadExtension(extension, forceReload, true, [&] { done = true; });
        scheduler.runUntil([&] { return done; }, std::chrono::seconds(10));
        return done;
    };
    // Loading goes on from the platform extension object the extension holds, whether or not
    // the store keeps it.
    const auto identifier = extension->desqExtension()->identifier();
    ASSERT_TRUE(load(false));
    EXPECT_EQ(extension->desqExtension(), profiles->controllers[0]->extensionWithBundleIdentifier(identifier))
        << "the extension's platform extension object is the one the window's profile loaded";
    for (const auto& profile : profiles->controllers) {
        auto loaded = profile->extensionWithBundleIdentifier(identifier);
        ASSERT_TRUE(loaded) << "every profile has the extension";
        // Pointers are compared: the profiles share one object and do not each make an equal one
        // from the folder.
        EXPECT_EQ(loaded, extension->desqExtension()) << "every profile loads that one object";
        auto data = profile->webExtensionForExtension(loaded);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->permissionStateForURL(std::string("https://news.example/")), 1);
        // Nothing was chosen for this site, so the check leaves open which state it has and
        // excludes only that it is allowed.
        EXPECT_NE(data->permissionStateForURL(std::string("https://shop.example/")), 1);
    }
    EXPECT_TRUE(profiles->controllers[0]->extensionIsEnabled(profiles->controllers[0]->extensionWithBundleIdentifier(identifier)));
    // Already there: nothing is reloaded; with force reload the record is read afresh.
    auto before = profiles->controllers[0]->extensionWithBundleIdentifier(identifier);
    // Without force the object the profile already runs is kept, so the pointer stays the same.
    // With force it has to be a new one, and both the extension and the second profile must follow
    // it, as the checks below show.
    ASSERT_TRUE(load(false));
    EXPECT_EQ(profiles->controllers[0]->extensionWithBundleIdentifier(identifier), before);
    ASSERT_TRUE(load(true));
    EXPECT_NE(profiles->controllers[0]->extensionWithBundleIdentifier(identifier), before);
    EXPECT_EQ(extension->desqExtension(), profiles->controllers[0]->extensionWithBundleIdentifier(identifier)) << "replaced by the reloaded object";
    EXPECT_EQ(profiles->controllers[1]->extensionWithBundleIdentifier(identifier), extension->desqExtension());

    controller->unloadExtension(extension);
    // Unloading reaches each profile of the delegate, not just the one of the window.
    for (const auto& profile : profiles->controllers) EXPECT_FALSE(profile->extensionWithBundleIdentifier(identifier));
}

// Each profile gets the website choices on the record it runs, whichever object it runs the
// extension as: one the profile loaded itself, or a fresh one it read when reloading the very
// object it ran.
TEST_F(ControllerTest, TheWebsiteChoicesReachTheRecordEachProfileRuns) {
    auto extension = makeExtension();
    std::ofstream(extension->baseURL() / "manifest.json")
        << R"({"manifest_version": 3, "name": "Tint", "version": "1.0", "host_permissions": ["https://news.example/*"]})";
    auto profiles = std::make_shared<Profiles>(dir.path() / "profiles");
    controller->setDelegate(profiles);
    controller->permissionsStorage()->setShowOtherWebsitesPicker(false);
    // Replaces the rows with a single one for news.example that has the permission passed in;
    // despite its name it is also used to deny.
    auto allowNews = [&](Controller::PermissionsStorage::Permission permission) {
        controller->permissionsStorage()->setDomainPermissions(
            {{KRTWebExtensionMatchPattern::matchPatternForDomain("news.example"), "news.example", permission}});
    };
    // Makes `current` the profile of the window and loads without force, so that what a profile
    // already runs is met as it is. It returns whether the load ended within ten seconds.
    auto load = [&](const std::shared_ptr<KRTWebExtensionsController>& current) {
        controller->configure(nullptr, current);
        bool done = false;
        controller->loadExtension(extension, false, false, [&] { done = true; });
        return scheduler.runUntil([&] { return done; }, std::chrono::seconds(10));
    };
    // Tried from its folder, as a staged extension is.
    extension->setDesqExtension(KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL()));
    const auto identifier = extension->desqExtension()->identifier();
    auto newsState = [&](KRTWebExtensionsController& profile) {
        auto data = profile.webExtensionForExtension(profile.extensionWithBundleIdentifier(identifier));
        // -3 is this helper's own mark for a profile without data for the extension, so that case
        // cannot be mistaken for the 1 or -1 the checks expect.
        return data ? data->permissionStateForURL(std::string("https://news.example/")) : -3;
    };
    // Each profile runs an object of its own for the extension.
    auto own = KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL());
    // Each call for the folder gives a separate object, and all of them answer to the same
    // identifier. Three are now in play: the one the extension holds, `own` in the window's
    // profile, and an unnamed one in the other. Lookups by identifier cannot tell them apart, but
    // the pointer checks can.
    profiles->controllers[0]->reloadExtension(own);
    profiles->controllers[1]->reloadExtension(KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL()));
    allowNews(Controller::PermissionsStorage::Permission::deny);
    ASSERT_TRUE(load(profiles->controllers[0]));
    EXPECT_EQ(extension->desqExtension(), own) << "the object the window's profile runs stands for the extension";
    EXPECT_EQ(newsState(*profiles->controllers[0]), -1);
    EXPECT_EQ(newsState(*profiles->controllers[1]), -1);
    // Only the other profile runs the extension's object; the window's profile loads it, and the
    // other reloads it afresh.
    profiles->controllers[0]->removeExtension(own);
    profiles->controllers[1]->reloadExtension(own);
    allowNews(Controller::PermissionsStorage::Permission::allow);
    ASSERT_TRUE(load(profiles->controllers[0]));
    EXPECT_NE(profiles->controllers[1]->extensionWithBundleIdentifier(identifier), own) << "reloaded afresh";
    // Both must now read 1. They still hold -1 if the choice went to a record that the reload has
    // replaced.
    EXPECT_EQ(newsState(*profiles->controllers[0]), 1);
    EXPECT_EQ(newsState(*profiles->controllers[1]), 1);
}

std::shared_ptr<Profiles> ControllerTest::createAndTry() {
    // Null is returned when the creation stages nothing and also when the try does not end in ten
    // seconds, so callers assert on the pointer first. The scheduler runs idle after the profiles
    // are made, which lets their search finish before the extension is tried. Callers keep the
    // pointer as long as they use the profiles: its destructor takes back the shared database and
    // registry.
    if (!create()) return nullptr;
    auto profiles = std::make_shared<Profiles>(dir.path() / "profiles", database);
    scheduler.runUntilIdle();
    controller->setDelegate(profiles);
    controller->configure(nullptr, profiles->controllers[0]);
    bool tried = false;
    controller->userElectedToTryExtension(std::nullopt, [&] { tried = true; });
    scheduler.runUntil([&] { return tried; }, std::chrono::seconds(10));
    return tried ? profiles : nullptr;
}

// The preview asks to prompt about the new tab page once for an extension that overrides it,
// never for one that does not.
TEST_F(ControllerTest, TheNewTabPagePromptIsAskedForOnceAtTheFirstPreviewOfAnExtensionThatOverridesIt) {
    struct Case {
        std::string name, manifest;
        // What the first and the second try are expected to ask, in that order.
        std::vector<bool> prompts;
    };
    const std::vector<Case> cases = {
        {"overrides the new tab page",
         R"({"manifest_version": 3, "name": "Tint", "version": "1.0", "chrome_url_overrides": {"newtab": "newtab.html"}})", {true, false}},
        {"keeps the new tab page", R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})", {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->newTabPrompts.clear();
        // The second case must not inherit the staged extension or the record that the prompt was
        // already offered.
        controller->resetStagedExtensionState();
        auto extension = create();
        ASSERT_TRUE(extension);
        // The scripted model writes the same manifest each time, so the one of the case replaces
        // it after the creation and before the first try. The page itself is written in both
        // cases: what counts is whether the manifest names it.
        std::ofstream(extension->baseURL() / "manifest.json") << c.manifest;
        std::ofstream(extension->baseURL() / "newtab.html") << "<title>New Tab</title>";
        // The counter serves to give each case a settings folder of its own, so nothing remembered
        // for the first case's profiles reaches the second.
        auto profiles = std::make_shared<Profiles>(dir.path() / ("profiles-" + std::to_string(made++)));
        controller->setDelegate(profiles);
        controller->configure(nullptr, profiles->controllers[0]);
        // Two tries of the same staged extension. With the override they give true and then false,
        // as the first one is remembered; without it both give false and nothing is recorded as
        // offered.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool tried = false;
            controller->userElectedToTryExtension(std::nullopt, [&] { tried = true; });
            ASSERT_TRUE(scheduler.runUntil([&] { return tried; }, std::chrono::seconds(10)));
            scheduler.advance(std::chrono::seconds(1));
            if (attempt == 0) EXPECT_EQ(controller->hasShownNewTabOverridePrompt(), c.prompts[0]) << "recorded as offered when it was";
        }
        EXPECT_EQ(recorder->newTabPrompts, c.prompts);
        // Taken out of the profiles of this case before the next case makes its own.
        controller->unloadExtension(extension);
    }
}

TEST_F(ControllerTest, KeepingATriedExtensionTellsEveryProfileItWasAdded) {
    auto profiles = createAndTry();
    ASSERT_TRUE(profiles) << "the extension was tried";
    auto extension = controller->vimbleExtension();
    // The extension has two identifiers. While it is tried from its folder, profiles know it by
    // the one of the unpacked folder; once kept, by its own. The test follows the change from the
    // first to the second.
    const auto tryingIdentifier = KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL())->identifier();
    EXPECT_EQ(Profiles::listedFrom(*profiles->controllers[0], extension->baseURL()), std::vector<std::string>{tryingIdentifier});
    const auto identifier = extension->nsExtensionIdentifier();
    std::vector<std::string> announced;
    // The observers are added after the try, so the announcements of trying are not among those
    // counted.
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionWasAddedNotification), nullptr, nullptr, [&](const outside::Notification& n) {
            auto profile = n.details.find(std::string(KRTExtensionStateProfileIdentifierKey));
            const auto* record = static_cast<const outside::desktop::Extension*>(n.object);
            // Puts the identifier and the profile into one string. "Default" stands for a message
            // without a profile and "?" for one whose value is not text. The expected strings
            // contain neither, so each message has to name its profile.
            announced.push_back((record ? record->identifier() : "none") + " " +
                                (profile == n.details.end() ? "Default" : profile->second.asString() ? *profile->second.asString() : "?"));
        });
    std::vector<outside::Value::Dictionary> updates;
    // Restricted to posts by this database, so updates from another store would not be counted.
    auto storeUpdates = outside::NotificationCenter::defaultCenter().addObserver(
        KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification, database.get(), nullptr,
        [&](const outside::Notification& n) { updates.push_back(n.details); });
    bool saved = false;
    controller->userElectedToSaveExtension([&] { saved = true; });
    scheduler.runUntil([&] { return saved; }, std::chrono::seconds(10));
    ASSERT_TRUE(saved);
    // The store's update of the keeping adds the kept extension and deletes the object it was
    // tried as, which each profile's discovery then drops.
    using Value = outside::Value;
    // One update has to carry both the addition and the deletion. If they came apart, a profile
    // could for a moment list the extension twice or not at all.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Value::Dictionary{{KRTVimbleExtensionsDatabaseController::addedExtensionsUserInfoKey, Value(Value::Array{Value(identifier)})},
                                             {KRTVimbleExtensionsDatabaseController::deletedExtensionsUserInfoKey, Value(Value::Array{Value(tryingIdentifier)})}}));
    // Each profile announces the kept extension as it loads it from the store; then the
    // controller tells every profile, in the delegate's order, that the staged extension (now
    // standing as the kept one) was added.
    EXPECT_EQ(announced, (std::vector<std::string>{identifier + " DefaultProfile", identifier + " Work", identifier + " DefaultProfile", identifier + " Work"}));
    EXPECT_EQ(extension->desqExtension()->identifier(), identifier) << "the staged extension itself is the kept one";
    // Kept, it is the one generated extension every profile lists for the folder the store
    // moved it to, and it is on; the tried object is gone from every profile.
    ASSERT_EQ(database->extensions().size(), 1u);
    const auto keptFolder = database->extensions()[0]->baseURL();
    for (const auto& profile : profiles->controllers) {
        EXPECT_EQ(Profiles::listedFrom(*profile, keptFolder), std::vector<std::string>{identifier});
        EXPECT_FALSE(profile->extensionWithBundleIdentifier(tryingIdentifier));
    }
    auto kept = profiles->controllers[0]->extensionWithBundleIdentifier(identifier);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(profiles->controllers[0]->extensionIsEnabled(kept));
}

// The store cannot write its index: the tried extension is neither lost nor announced as saved,
// and once the store can write again the same extension is kept.
TEST_F(ControllerTest, AStagedExtensionTheStoreCannotKeepStaysStagedAndTriedAndTheFailureIsShown) {
    auto profiles = createAndTry();
    ASSERT_TRUE(profiles) << "the extension was tried";
    const auto extension = controller->vimbleExtension();
    const auto stagedFolder = extension->baseURL();
    // The folder the agent made in the store's staging area, and where the store keeps it.
    const auto folderName = stagedFolder.parent_path().filename();
    ASSERT_EQ(stagedFolder.parent_path().parent_path().filename(), KRTVimbleExtensionStagingFolder::kDirectoryName);
    const auto tryingIdentifier = KRTExtensionsController::unpackedExtensionAtURL(stagedFolder)->identifier();
    const auto stateBefore = Peer::state(*controller);
    // Where the tried copy is listed and loaded: in every profile, loaded in the window's.
    auto triedCopies = [&] {
        std::vector<std::string> copies;
        for (const auto& profile : profiles->controllers) {
            auto listed = profile->extensionWithBundleIdentifier(tryingIdentifier);
            // Three states are told apart: not there, there but not running, and running. The
            // whole list is compared before and after the failed save.
            copies.push_back(!listed ? "none" : profile->isExtensionLoaded(listed) ? "loaded" : "listed");
        }
        return copies;
    };
    const auto triedBefore = triedCopies();
    ASSERT_EQ(triedBefore.at(0), "loaded");
    const auto index = database->directoryURL() / KRTVimbleExtensionsDatabaseController::kIndexFileName;
    // A folder with something in it takes the place of the index file. The store can then neither
    // write a file there nor rename one over it, so the save fails at its last step while
    // everything else still works.
    fs::remove(index);
    fs::create_directories(index / "blocker");
    recorder->events.clear();

    bool saved = false;
    controller->userElectedToSaveExtension([&] { saved = true; });
    // The callback comes for a failed save too. `saved` being true means that the attempt is over,
    // not that the extension was kept.
    ASSERT_TRUE(scheduler.runUntil([&] { return saved; }, std::chrono::seconds(10)));
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failRefine"}) << "a failure, and no save";
    EXPECT_EQ(recorder->title, "Unable to update Vimble Extension");
    EXPECT_EQ(recorder->message, "Unable to create extension. Try again later.");
    // Still staged, in its whole staging folder, and still loaded as it was tried.
    EXPECT_EQ(controller->vimbleExtension(), extension);
    EXPECT_EQ(database->stagedExtension(), extension);
    EXPECT_EQ(Peer::state(*controller), stateBefore);
    EXPECT_EQ(extension->baseURL(), stagedFolder);
    EXPECT_TRUE(fs::exists(stagedFolder / "manifest.json"));
    // The folder must not be left in the kept place either. Files there without an entry in the
    // index would belong to nothing.
    EXPECT_FALSE(fs::exists(database->directoryURL() / folderName));
    EXPECT_TRUE(database->extensions().empty()) << "the store lists nothing it could not keep";
    EXPECT_EQ(triedCopies(), triedBefore);
    EXPECT_TRUE(funnels.empty()) << "the attempt is not reported as saved";
    // The attempt stays open, so the later save that succeeds can still report it.
    EXPECT_TRUE(controller->creationFunnelTracker());

    // With the obstacle gone the same call is made again. Nothing is created or staged anew, which
    // shows that the failure left the extension ready to be kept.
    fs::remove_all(index);
    saved = false;
    controller->userElectedToSaveExtension([&] { saved = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return saved; }, std::chrono::seconds(10)));
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->events.back(), "save");
    ASSERT_EQ(database->extensions().size(), 1u);
    // The empty last part gives the path its closing separator, which the stored path has as well.
    // The name of the folder survives the move out of staging.
    EXPECT_EQ(database->extensions()[0]->baseURL(), database->directoryURL() / folderName / "");
    EXPECT_TRUE(fs::exists(database->directoryURL() / folderName / "manifest.json"));
    EXPECT_FALSE(fs::exists(stagedFolder));
    // Kept in another folder, it is listed once, from there, and the tried copy is gone.
    EXPECT_EQ(triedCopies(), std::vector<std::string>(2, "none"));
    for (const auto& profile : profiles->controllers)
        EXPECT_EQ(Profiles::listedFrom(*profile, database->extensions()[0]->baseURL()), std::vector<std::string>{extension->nsExtensionIdentifier()});
    EXPECT_FALSE(controller->vimbleExtension());
    // One report for the two attempts to save: the failed one sent nothing, and the one that
    // worked closed the funnel with outcome 2.
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnel(0, "outcome"), 2);
}

TEST_F(ControllerTest, ASavedExtensionLoadsUnderTheIdentityDiscoveryListsAndRemovingItLeavesNothingListed) {
    auto extension = makeExtension();
    bool added = false;
    database->addExtension(extension, [&] { added = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return added; }, std::chrono::seconds(10)));
    // Made after the extension is in the store, so both profiles find it by their own search. The
    // load below then has to meet the entry that is listed and not add a second one for the same
    // folder.
    auto profiles = std::make_shared<Profiles>(dir.path() / "profiles", database);
    scheduler.runUntilIdle();
    controller->setDelegate(profiles);
    controller->configure(nullptr, profiles->controllers[0]);
    bool loaded = false;
    controller->loadExtension(extension, false, true, [&] { loaded = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(10)));
    const auto identifier = extension->nsExtensionIdentifier();
    for (const auto& profile : profiles->controllers) EXPECT_EQ(Profiles::listedFrom(*profile, extension->baseURL()), std::vector<std::string>{identifier});
    auto listed = profiles->controllers[0]->extensionWithBundleIdentifier(identifier);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(profiles->controllers[0]->isExtensionLoaded(listed));

    // Reloaded after an edit, its manifest is read afresh and it is still listed once.
    extension->setName("Shade");
    // Reset before it is used again; left true, the wait would end at once and the checks would
    // look at the state before the reload.
    loaded = false;
    controller->loadExtension(extension, true, false, [&] { loaded = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(10)));
    for (const auto& profile : profiles->controllers) {
        EXPECT_EQ(Profiles::listedFrom(*profile, extension->baseURL()), std::vector<std::string>{identifier});
        auto data = profile->webExtensionForExtension(profile->extensionWithBundleIdentifier(identifier));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->displayName(), "Shade");
    }
    listed = profiles->controllers[0]->extensionWithBundleIdentifier(identifier);
    EXPECT_TRUE(profiles->controllers[0]->isExtensionLoaded(listed));

    // Removed with its files, nothing of it stays listed anywhere.
    profiles->controllers[0]->removeExtension(listed, true);
    ASSERT_TRUE(scheduler.runUntil([&] { return database->extensions().empty(); }, std::chrono::seconds(10)));
    scheduler.runUntilIdle();
    EXPECT_FALSE(fs::exists(extension->baseURL()));
    for (const auto& profile : profiles->controllers) EXPECT_TRUE(Profiles::listedFrom(*profile, extension->baseURL()).empty());
}

TEST(VimbleExtensionsBridge, DismissesOnceWithTheFirstReason) {
    TestScheduler scheduler;
    Controller::Bridge bridge;
    std::vector<Controller::Bridge::DismissReason> reasons;
    bridge.dismissBlock.set([&](auto reason) { reasons.push_back(reason); });
    // The first reason wins. The transition that follows finds the bridge dismissed and calls
    // nothing, so a window is not closed twice.
    bridge.dismiss(Controller::Bridge::DismissReason::userInitiated);
    bridge.dismiss(Controller::Bridge::DismissReason::programmaticTransition);
    EXPECT_EQ(reasons, (std::vector{Controller::Bridge::DismissReason::userInitiated}));
}

// A view that reads the bridge is told of each change: every set of a callback, and a set of a
// value only when it differs from the one held.
TEST(VimbleExtensionsBridge, EverySetOfACallbackAndEachChangedValueIsAnnounced) {
    TestScheduler scheduler;
    Controller::Bridge bridge;
    int callbacks = 0, names = 0, domains = 0;
    auto a = bridge.tryExtensionBlock.observeChanges([&] { ++callbacks; });
    auto b = bridge.wareyardExtensionNames.observeChanges([&] { ++names; });
    auto c = bridge.domain.observeChanges([&] { ++domains; });
    // Two functions cannot be compared, so each set of a callback is announced, even null after
    // null: three sets, three announcements. The names can be compared and give two announcements
    // for three sets, because the second repeats the first.
    bridge.tryExtensionBlock.set([](Controller::Bridge::Done done) { done(); });
    bridge.tryExtensionBlock.set(nullptr);
    bridge.tryExtensionBlock.set(nullptr);
    EXPECT_EQ(callbacks, 3);
    bridge.wareyardExtensionNames.set({"Shade"});
    bridge.wareyardExtensionNames.set({"Shade"});
    bridge.wareyardExtensionNames.set({"Shade", "Glare"});
    EXPECT_EQ(names, 2);
    // The domain is empty at the start, so setting it to nothing changes nothing. Of the three
    // sets only the first "example.com" counts.
    bridge.domain.set(std::nullopt);
    bridge.domain.set("example.com");
    bridge.domain.set("example.com");
    EXPECT_EQ(domains, 1);
}

// Availability services of a test: the restriction answer, the language model's state (every
// use case asked is noted) and a network monitor that replays `network` (none: a sequence that
// ends before any path).

// A bridge dismissed before it had a dismissal callback stays dismissed: a callback set later is
// never called, by a dismissal or by a restriction.
TEST(VimbleExtensionsBridge, ADismissedBridgeCallsNothingLater) {
    TestScheduler scheduler;
    AvailabilityWorld world;
    // Extensions are restricted from the start, so the notification below would close a bridge
    // that is still open. Set before `services()`, which copies the function.
    world.restricted = [] { return true; };
    Availability::setServicesForTesting(world.services());
    Controller::Bridge bridge;
    // There is no callback to call yet, but the dismissal is noted all the same.
    bridge.dismiss(Controller::Bridge::DismissReason::userInitiated);
    EXPECT_TRUE(bridge.didDismiss.get());
    int dismissed = 0;
    bridge.dismissBlock.set([&](auto) { ++dismissed; });
    bridge.dismiss(Controller::Bridge::DismissReason::userInitiated);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification));
    scheduler.runUntilIdle();
    EXPECT_EQ(dismissed, 0);
    Availability::setServicesForTesting(std::nullopt);
}

TEST(VimbleExtensionsBridge, ClosesItsWindowOnlyWhenExtensionsBecomeRestricted) {
    TestScheduler scheduler;
    bool restricted = false;
    int asked = 0;
    AvailabilityWorld world;
    // Counts the questions as well as answering them. The function is copied into the services but
    // captures the variables by reference, so changing `restricted` later changes the answer.
    world.restricted = [&] {
        ++asked;
        return restricted;
    };
    Availability::setServicesForTesting(world.services());
    Controller::Bridge bridge;
    int dismissed = 0;
    bridge.dismissBlock.set([&](auto) { ++dismissed; });
    bridge.dismissBlock.set([&](auto) { ++dismissed; });
    outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification));
    scheduler.runUntilIdle();
    EXPECT_EQ(dismissed, 0);
    // Two sets of the dismissal callback watch the restriction once: one notification, one question.
    EXPECT_EQ(asked, 1);
    restricted = true;
    outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification));
    scheduler.runUntilIdle();
    // Setting the callback twice replaced the first with the second, so the restriction calls one
    // function once.
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(bridge.didDismiss.get());
    Availability::setServicesForTesting(std::nullopt);
}

TEST(VimbleExtensionsAvailability, TheModelsStateAndTheNetworkDecideWhetherACreationMayStart) {
    TestScheduler scheduler;
    using Result = KRTFeatureAvailability::LanguageModelResult;
    using Status = outside::desktop::NetworkPathMonitor::Status;
    struct Case {
        Result model;
        std::optional<Status> network;
        std::optional<Availability::Error> expected;
    };
    // Only an `unsatisfied` network stops a creation. A connection that still has to be made
    // passes, and so does a monitor that ends without reporting any path. Among the states of the
    // model, each one other than `available` gives an error of its own, assets that are still
    // missing included.
    const std::vector<Case> cases = {
        {Result::available, Status::satisfied, std::nullopt},
        {Result::available, std::nullopt, std::nullopt},
        {Result::available, Status::requiresConnection, std::nullopt},
        {Result::available, Status::unsatisfied, Availability::Error::networkUnavailable},
        {Result::assetUnavailable, Status::satisfied, Availability::Error::assetUnavailable},
        {Result::notOptedIn, Status::satisfied, Availability::Error::zanticIntelligenceNotTurnedOn},
        {Result::unavailableInRegion, Status::satisfied, Availability::Error::unavailableInRegion},
        {Result::unavailable, Status::satisfied, Availability::Error::unavailable},
    };
    for (const auto& c : cases) {
        AvailabilityWorld world;
        // The slower test never asks the restriction.
        world.restricted = [] { return true; };
        world.model = c.model;
        world.network = c.network;
        Availability::setServicesForTesting(world.services());
        std::optional<std::optional<Availability::Error>> answer;
        // The answer comes later through the scheduler, so its presence is kept apart from its
        // content: an outer value with an empty inner one means that the creation may start.
        Availability::checkAvailability([&](auto error) { answer = error; });
        scheduler.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(5));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
        EXPECT_EQ(world.useCasesAsked, (std::vector<std::vector<std::string>>{{"Lumora.VimbleExtensions"}}));
    }
    // The services point to a `world` that ended with its round of the loop. Each round installs
    // new ones before it asks, and this takes the last ones away.
    Availability::setServicesForTesting(std::nullopt);
}

TEST(VimbleExtensionsAvailability, TheQuickTestAllowsAPendingModelAndRefusesWhileExtensionsAreRestricted) {
    AvailabilityWorld world;
    // The full check refuses this state with `assetUnavailable`. The quick test lets it pass
    // because it allows a pending model, which the recorded true confirms.
    world.model = KRTFeatureAvailability::LanguageModelResult::assetUnavailable;
    Availability::setServicesForTesting(world.services());
    EXPECT_TRUE(Availability::isAvailable());
    EXPECT_EQ(world.pendingAllowed, std::vector<bool>{true});
    EXPECT_EQ(world.useCasesAsked, (std::vector<std::vector<std::string>>{{"Lumora.VimbleExtensions"}}));
    // Takes effect without installing the services again, since they read the model's state when
    // they are asked.
    world.model = KRTFeatureAvailability::LanguageModelResult::notOptedIn;
    EXPECT_FALSE(Availability::isAvailable());
    // Restricted: no question to the model.
    AvailabilityWorld restricted;
    restricted.restricted = [] { return true; };
    Availability::setServicesForTesting(restricted.services());
    EXPECT_FALSE(Availability::isAvailable());
    EXPECT_TRUE(restricted.useCasesAsked.empty());
    Availability::setServicesForTesting(std::nullopt);
}

// Run in a process of its own: nothing has read the notification's name before it.
TEST(VimbleExtensionsAvailability, EachManagedExtensionsChangeIsPassedOnOnceFromTheFirstReadOfTheName) {
    struct Post {
        const void* object;
        std::thread::id thread;
    };
    // The observer runs on whichever thread posts, so adding to `posts` is locked.
    std::mutex mutex;
    std::vector<Post> posts;
    // The name is spelled out on purpose. Asking `managementRestrictionDidChangeNotification()`
    // for it would be the first read, and passing on starts with that, so the check for no posts
    // below would fail.
    auto watch = outside::NotificationCenter::defaultCenter().addObserver(
        "KRTVimbleExtensionManagementRestrictionDidChange", nullptr, nullptr, [&](const outside::Notification& notification) {
            std::lock_guard lock(mutex);
            posts.push_back({notification.object, std::this_thread::get_id()});
        });
    // Its address serves as a sender that is not null. The posts passed on must carry a null
    // object whether or not the change had a sender.
    int sender = 0;
    outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification), &sender);
    EXPECT_TRUE(posts.empty()) << "not passed on before the name was read";
    std::vector<std::thread> readers;
    // Eight threads ask for the name at the same time, so the first read is contested. The setup
    // behind it has to happen once.
    for (int i = 0; i < 8; ++i) readers.emplace_back([] { EXPECT_EQ(Availability::managementRestrictionDidChangeNotification(), "KRTVimbleExtensionManagementRestrictionDidChange"); });
    for (auto& reader : readers) reader.join();
    std::thread::id poster;
    // The changes are posted from a thread of their own, which makes it visible on which thread
    // they are passed on. Joining it before the checks lets `poster` and `posts` be read without a
    // lock.
    std::thread([&] {
        poster = std::this_thread::get_id();
        outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification), &sender);
        outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification));
    }).join();
    // If each of the eight reads had set up its own forwarding, the two changes would have given
    // sixteen posts.
    ASSERT_EQ(posts.size(), 2u) << "one post per change, however often the name was read";
    for (const auto& post : posts) {
        EXPECT_EQ(post.object, nullptr);
        EXPECT_EQ(post.thread, poster) << "posted on the thread of the change";
    }
}

// The page's domain the agents get: the registrable domain of the web view's page, none
// without a view, a page or a host.
TEST_F(ControllerTest, ThePageDomainIsTheRegistrableDomainOfTheViewsPage) {
    EXPECT_EQ(controller->currentPageDomain(), std::nullopt) << "no web view";
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    controller->configure(view, nullptr);
    EXPECT_EQ(controller->currentPageDomain(), std::nullopt) << "no page";
    // "co.uk" is a public suffix under which names are registered, so the domain takes one label
    // more and becomes "example.co.uk"; the last two labels alone would be wrong. A file address
    // has no host and gives none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://www.news.example.co.uk/today", "example.co.uk"},
        {"file:///tmp/page.html", std::nullopt},
    };
    for (const auto& [address, domain] : cases) {
        SCOPED_TRACE(address);
        bool loaded = false;
        // The text is loaded under the given address, so the view has that address for its page
        // without fetching anything from it.
        view->loadHTMLString("<p>page</p>", address, [&](outside::Status) { loaded = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(10)));
        EXPECT_EQ(controller->currentPageDomain(), domain);
    }
    // The controller must not keep the view alive. With the test's pointer gone there is no page
    // left to ask, and the domain goes back to none.
    view.reset();
    EXPECT_EQ(controller->currentPageDomain(), std::nullopt) << "the view is gone";
}

}  // namespace generated_extensions_controller_tests
