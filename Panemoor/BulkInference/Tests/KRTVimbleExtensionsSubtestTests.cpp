// The generated extensions subtest's records, the judging of the store's lookup answers, and
// whole runs over a store and a lookup endpoint of the test's own, recorded search terms, the
// run's policy agent and the controller's creation agent on one scripted model, and a web view of
// the engine without a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/Tests/Helpers/BulkInferenceTestSuite.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

namespace vimble_extensions_subtest_tests {

using Subtest = KRTVimbleExtensionsSubtest;
using json = nlohmann::ordered_json;
using GenerationError = KRTVimbleExtensionsTools::GenerationError;
using Code = GenerationError::Code;

TEST(VimbleExtensionsSubtestConfiguration, PagesAndPromptAreRequiredAndAbsentScriptsStayOutOfTheWrittenForm) {
    // Three refusals: no prompt, no pages, and a prompt that is a number. A value of the wrong
    // type is refused and not converted to text.
    for (const char* text : {R"({"pages": ["https://news.example/"]})", R"({"prompt": "Dim every page"})",
                             R"({"pages": ["https://news.example/"], "prompt": 3})"})
        EXPECT_FALSE(Subtest::Configuration::decode(json::parse(text)).ok()) << text;

    // The unknown key "extra" does not make decoding fail, but it is not kept either, as the
    // written form shows further down.
    auto plain = Subtest::Configuration::decode(json::parse(R"({"pages": ["https://news.example/"], "prompt": "Dim every page", "extra": 1})"));
    ASSERT_TRUE(plain.ok()) << plain.error().localizedDescription();
    EXPECT_EQ(plain->prompt(), "Dim every page");
    EXPECT_EQ(plain->pages().size(), 1u);
    EXPECT_FALSE(plain->encode().contains("actions"));
    EXPECT_FALSE(plain->encode().contains("validators"));
    EXPECT_FALSE(plain->encode().contains("extractors"));
    EXPECT_FALSE(plain->encode().contains("extra"));

    auto scripted = Subtest::Configuration::decode(
        json::parse(R"({"pages": ["https://news.example/"], "prompt": "Dim", "validators": {"dimmed": "true"}})"));
    ASSERT_TRUE(scripted.ok());
    EXPECT_EQ(scripted->encode()["validators"].dump(), R"({"dimmed":"true"})");
}

TEST(VimbleExtensionsSubtestOutput, IsMadeByOneRuleFromTheExtensionTheMessageAndTheError) {
    // The extension is only a record here and its folder does not exist, so the output has to be
    // made from the fields, without reading any files.
    const auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint",
                                                                "Tints pages.", "", "paintbrush", KRTVimbleExtension::Color::blue, "Tint",
                                                                std::filesystem::path("/nonexistent"));
    const std::vector<Subtest::Output::WareyardResult> found{{42, "Night Reader", "Reads at night."}};
    const GenerationError refused{Code::unknown, "The policy refused."};
    const std::string unknownMessage = GenerationError::userMessage(Code::unknown);
    struct Case {
        // Borrowed from the shared pointer above; null stands for a run that produced no
        // extension.
        const KRTVimbleExtension* extension;
        std::optional<std::string> message;
        std::optional<GenerationError> error;
        std::vector<Subtest::Output::WareyardResult> wareyard;
        json expected;
    };
    // With an extension the output is a success and carries its name and description. Without one,
    // a given message wins over the error's: the fourth case keeps "Given." yet still takes
    // errorCode and failureReason from the error. With neither, the message is the empty string.
    // Fields without a value are left out instead of written as null, while wareyardResults is
    // written even when empty.
    const Case cases[] = {
        {extension.get(), "", std::nullopt, found,
         {{"success", true}, {"extensionName", "Tint"}, {"extensionDescription", "Tints pages."}, {"message", ""},
          {"wareyardResults", json::array({{{"id", 42}, {"name", "Night Reader"}, {"description", "Reads at night."}}})}}},
        {nullptr, std::nullopt, refused, {},
         {{"success", false}, {"message", unknownMessage}, {"errorCode", "unknown"}, {"failureReason", "The policy refused."},
          {"wareyardResults", json::array()}}},
        {nullptr, "Extension creation completed without producing an extension.", std::nullopt, {},
         {{"success", false}, {"message", "Extension creation completed without producing an extension."}, {"wareyardResults", json::array()}}},
        {nullptr, "Given.", refused, {},
         {{"success", false}, {"message", "Given."}, {"errorCode", "unknown"}, {"failureReason", "The policy refused."},
          {"wareyardResults", json::array()}}},
        {nullptr, std::nullopt, std::nullopt, {}, {{"success", false}, {"message", ""}, {"wareyardResults", json::array()}}},
    };
    for (const auto& c : cases) {
        const auto encoded = Subtest::Output::make(c.extension, c.message, c.error, c.wareyard).encode();
        // Comparing the dumped text also fixes the order of the keys, and it prints both documents
        // in full when they differ.
        EXPECT_EQ(encoded.dump(), c.expected.dump());
    }
}

TEST(VimbleExtensionsSubtestOutput, ARefusalWithoutACodeIsReportedAsUnknownWithThePolicysReason) {
    // Each pair holds the code the policy gave and the code that must be written. A missing code
    // becomes unknown; a given one passes through, and the user message follows the written code.
    const std::pair<std::optional<Code>, Code> cases[] = {{std::nullopt, Code::unknown}, {Code::unsafeRequest, Code::unsafeRequest}};
    for (const auto& [given, written] : cases) {
        const auto output = Subtest::Output::refused(given, "Not a browser task.", {});
        EXPECT_FALSE(output.success);
        EXPECT_EQ(output.errorCode, std::string(GenerationError::rawValue(written)));
        EXPECT_EQ(output.message, GenerationError::userMessage(written));
        EXPECT_EQ(output.failureReason, "Not a browser task.");
        EXPECT_FALSE(output.extensionName);
    }
}

// An empty optional makes a found item without a store identifier, which the lookup has to leave
// out.
std::shared_ptr<KRTAvailableAppWithExtension> app(std::optional<std::string> storeID) {
    return std::make_shared<KRTAvailableAppWithExtension>(std::move(storeID), std::nullopt);
}

TEST(VimbleExtensionsSubtestLookup, AsksForTheFoundItemsWithAStoreIdentifierInTheSearchOrder) {
    const auto endpoint = *outside::URL::parse("https://lookup.store.example/lookup");
    struct Case {
        KRTWareyardExtensionSearchController::Apps apps;
        const char* expected;
    };
    // The second case has three items but asks for two: the one without an identifier is skipped
    // and the order stays 7, 3. The commas between identifiers stay plain, while & and = inside an
    // identifier are escaped, so 5&x=1 becomes 5%26x%3D1. With no items the id parameter is still
    // there, with nothing after it.
    const Case cases[] = {
        {{}, "https://lookup.store.example/lookup?id="},
        {{app("7"), app(std::nullopt), app("3")}, "https://lookup.store.example/lookup?id=7,3"},
        {{app("5&x=1")}, "https://lookup.store.example/lookup?id=5%26x%3D1"},
    };
    for (const auto& c : cases) {
        const auto url = Subtest::lookupURL(endpoint, c.apps);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.expected);
        // Guards the escaping: an identifier containing &x=1 that went in unescaped would split
        // into a second query item.
        EXPECT_EQ(url->queryItems().size(), 1u) << c.expected;
    }
}

// Builds a transfer that got an HTTP answer, whatever its status. A transfer that failed outright
// is made from an Error instead, as in the last of the failure cases.
outside::DataTaskResult answer(int status, std::string_view body) {
    outside::URLResponse response{*outside::URL::parse("https://lookup.store.example/lookup?id="), status, {}};
    return std::pair{response, outside::Data(body.begin(), body.end())};
}

TEST(VimbleExtensionsSubtestLookup, TakesTheAnswersOrderAndRefusesABadStatusOrAnIncompleteEntry) {
    // The entries come back as 9 then 4, the order of the answer and not of the identifiers. Keys
    // the records do not use, such as price and resultCount, are ignored.
    auto ok = Subtest::wareyardResultsFromLookup(answer(200, R"({"resultCount": 2, "results": [
        {"trackId": 9, "trackName": "Nine", "description": "Ninth.", "price": 0},
        {"trackId": 4, "trackName": "Four", "description": "Fourth."}]})"));
    ASSERT_TRUE(ok.ok()) << ok.error().localizedDescription();
    EXPECT_EQ(*ok, (Subtest::WareyardResults{{9, "Nine", "Ninth."}, {4, "Four", "Fourth."}}));

    const auto badServer = std::int64_t(outside::URLSessionErrorCode::BadServerResponse);
    struct Case {
        outside::DataTaskResult answer;
        std::string domain;
        std::int64_t code;
    };
    // The status is judged before the body: a 404 with a well-formed body is still a bad server
    // response. With status 200, a missing trackName, a trackId given as a string, a missing
    // results list and text that is not JSON all end as decoding errors, so an incomplete entry is
    // not skipped. A transport error passes through with its own domain and code.
    const Case failures[] = {
        {answer(404, R"({"results": []})"), std::string(outside::kURLSessionErrorDomain), badServer},
        {answer(500, ""), std::string(outside::kURLSessionErrorDomain), badServer},
        {answer(200, R"({"results": [{"trackId": 9, "description": "Ninth."}]})"), "KRTBulkIntelligenceInferenceDecodingError", 0},
        {answer(200, R"({"results": [{"trackId": "9", "trackName": "Nine", "description": "Ninth."}]})"), "KRTBulkIntelligenceInferenceDecodingError", 0},
        {answer(200, R"({"resultCount": 0})"), "KRTBulkIntelligenceInferenceDecodingError", 0},
        {answer(200, "not json"), "KRTBulkIntelligenceInferenceDecodingError", 0},
        {outside::DataTaskResult(outside::Error(std::string(outside::kURLSessionErrorDomain), 4)), std::string(outside::kURLSessionErrorDomain), 4},
    };
    for (const auto& c : failures) {
        auto result = Subtest::wareyardResultsFromLookup(c.answer);
        // Stops the test here on an unexpected success, because the next lines read an error that
        // would not exist.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, c.domain);
        EXPECT_EQ(result.error().code, c.code);
    }
}

// A store that answers no catalog request: a search for an empty request never asks it.
class SilentStore : public outside::desktop::StoreMediaService {
public:
    std::shared_ptr<outside::desktop::StoreMediaBag> catalogBag() override { return nullptr; }
    void performCatalogRequest(const outside::URL&, const std::string&, const std::shared_ptr<outside::desktop::StoreMediaBag>&,
                               std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        // Finishes at once with an error and no result, so a search that did reach this store
        // would get no items from it.
        finish(std::nullopt, outside::Error("SilentStore", 1));
    }
};

TEST(VimbleExtensionsSubtestLookup, ASearchThatFindsNothingStillMakesOneRequestWithAnEmptyIdentifierList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    // The answer holds an entry although no identifier is asked for. The final result can then
    // only have come from the lookup's answer, not from the search.
    server.setResponse("/lookup", {200, {{"Content-Type", "application/json"}}, R"({"results": [{"trackId": 1, "trackName": "One", "description": "First."}]})"});
    KRTWareyardExtensionSearchController::Environment environment;
    environment.storeMedia = std::make_shared<SilentStore>();
    KRTWareyardExtensionSearchController search("com.zantic.MobileLumora.Extensions", "1", std::move(environment));

    std::optional<outside::Result<Subtest::WareyardResults>> result;
    // The empty second argument is the search request. It finds nothing, and the lookup still has
    // to go ahead with an empty list.
    Subtest::lookUpWareyardResults(search, "", *outside::URL::parse(server.url("/lookup")),
                                   [&](outside::Result<Subtest::WareyardResults> r) { result.emplace(std::move(r)); });
    // The request goes over a real loopback socket, which virtual time does not move, so the wait
    // runs on the real clock with a limit of 30 seconds.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(result->ok()) << result->error().localizedDescription();
    EXPECT_EQ(**result, (Subtest::WareyardResults{{1, "One", "First."}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/lookup?id=");
}

// Sets nothing but the agent's name, which then works as a label telling where a merged entry came
// from.
KRTAgentControllerMetrics metricsOf(std::string agent) {
    KRTAgentControllerMetrics metrics;
    metrics.agentName = std::move(agent);
    return metrics;
}

// Reduces the metrics to role and agent name, so that a merge can be compared without looking at
// the other fields.
std::map<std::string, std::string> agentNames(const Subtest::AgentMetrics& metrics) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : metrics) out[key] = value.agentName;
    return out;
}

TEST(VimbleExtensionsSubtestMetrics, TheControllersEntriesWinASharedKeyAndTheRunsPolicyAgentDecidesPolicy) {
    struct Case {
        Subtest::AgentMetrics controller;
        std::optional<KRTAgentControllerMetrics> policy;
        std::map<std::string, std::string> expected;
    };
    // Each run starts with a search entry "terms" and a stale policy entry. In the first case the
    // controller adds creation, but policy becomes the run's own. In the second no policy agent
    // was given, so the policy role disappears, both the controller's and the stale one. In the
    // third the controller's search entry replaces the run's.
    const Case cases[] = {
        {{{"creation", metricsOf("controller creation")}, {"policy", metricsOf("controller policy")}}, metricsOf("run policy"),
         {{"wareyardSearch", "terms"}, {"creation", "controller creation"}, {"policy", "run policy"}}},
        {{{"policy", metricsOf("controller policy")}}, std::nullopt, {{"wareyardSearch", "terms"}}},
        {{{"wareyardSearch", metricsOf("controller terms")}}, std::nullopt, {{"wareyardSearch", "controller terms"}}},
    };
    for (const auto& c : cases) {
        // Made anew for each case because mergeAgentMetrics changes it in place.
        Subtest::AgentMetrics run{{"wareyardSearch", metricsOf("terms")}, {"policy", metricsOf("stale policy")}};
        Subtest::mergeAgentMetrics(run, c.controller, c.policy);
        EXPECT_EQ(agentNames(run), c.expected);
    }
}

TEST(VimbleExtensionsSubtestDelegate, NamesOnlyTheHostsControllerAndSaysYesOnlyAfterTheQuestionReturned) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    auto controller = KRTVimbleExtensionsController::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store"));
    lumora_setBrowserSettingsDirectoryURL(dir.path() / "Default");
    auto host = KRTWebExtensionsController::make(defaultProfileServerID(), nullptr);
    auto delegate = Subtest::makeControllerDelegate(host);
    EXPECT_EQ(delegate->allWebExtensionsControllers(*controller), std::vector<std::shared_ptr<KRTWebExtensionsController>>{host});

    // Collects both answers in the order they arrive; the two questions are asked one after the
    // other without running the scheduler in between.
    std::vector<bool> answers;
    delegate->didRequestAuthorizationForExtensionCreation(*controller, [&](bool granted) { answers.push_back(granted); });
    delegate->didRequestAuthorizationForExtensionRefinement(*controller, [&](bool granted) { answers.push_back(granted); });
    // Neither question may be answered inside its own call. The answers come once the scheduler
    // runs, so a caller can finish its own bookkeeping before it hears yes.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(scheduler.runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

TEST(VimbleExtensionsSubtestSnapshot, KeepsTheSizeTheEngineDrewAndUndecodableBytesPassUnchanged) {
    // The engine draws the width (at the screen's scale): the run writes its pixels again as they are.
    const auto drawn = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(2048, 100, 200, 0, 0));
    ASSERT_TRUE(drawn);
    const auto written = outside::imaging::decodeBitmap(Subtest::snapshotPNG(*drawn));
    ASSERT_TRUE(written);
    // 2048 pixels are what a drawing 1024 points wide takes on a screen of scale two. Scaling the
    // picture to its width in points would halve this number.
    ASSERT_EQ(written->width, 2048);
    ASSERT_EQ(written->height, 100);
    // PNG is lossless, so the red value the bitmap was filled with must come back exactly. The
    // point lies in the middle, away from the edges.
    EXPECT_EQ(written->pixel(1024, 50)[0], 200);
    // Far too short to be a picture. Bytes that cannot be decoded are handed back as they came, so
    // the run still has something to report.
    const outside::Data notAnImage{0x89, 'P', 'N', 'G'};
    EXPECT_EQ(Subtest::snapshotPNG(notAnImage), notAnImage);
}

// MARK: Whole runs

namespace fs = std::filesystem;
using Controller = KRTBulkIntelligenceInferenceController;

// Keeps the reports as a list in order of arrival, with their content types, because the tests
// check the sequence as well as the contents.
class Results : public KRTTestResults {
public:
    void reportResults(const std::string& bytes, const std::string& name, const std::string&, const std::string& type) override {
        reports.push_back({name, bytes, type});
        // Called after the report has been stored, so the callback may already look it up in
        // reports.
        if (onReport) onReport(name);
    }
    // Told of each report as it is made, while the run goes on.
    std::function<void(const std::string&)> onReport;
    void reportError(const outside::Error& error, const std::string& descriptive) override { errors.push_back(descriptive + ": " + error.localizedDescription()); }
    struct Report {
        std::string name, bytes, type;
    };
    std::vector<Report> reports;
    std::vector<std::string> errors;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : reports) out.push_back(r.name);
        return out;
    }
    // Parses the first report of that name. Without one it answers a null value, so a check of the
    // document fails instead of the parser throwing.
    json result(const std::string& name) const {
        for (const auto& r : reports)
            if (r.name == name) return json::parse(r.bytes);
        return json();
    }
};

using bulk_inference_testing::App;

// A host with one view of the engine without a browser and one profile's web extension controller.
class Host : public KRTBulkIntelligenceInferenceControllerDelegate {
public:
    void setupWindow(Controller&, const std::vector<std::string>&, const fs::path&, KRTBulkIntelligenceInferenceViewportSize, ErrorCompletion completion) override {
        // Completes without an error and opens nothing, since the view is made by the fixture
        // beforehand.
        completion(std::nullopt);
    }
    void getWebView(Controller&, std::function<void(outside::Result<outside::webengine::WebViewPtr>)> completion) override {
        // The error takes precedence. Without it, givesNothing leads to a successful result that
        // holds a null view, a case the run has to tell apart from an error.
        if (viewError) return completion(*viewError);
        completion(givesNothing ? nullptr : view);
    }
    void getWebExtensionsController(Controller&, std::function<void(outside::Result<std::shared_ptr<KRTWebExtensionsController>>)> completion) override {
        completion(extensions);
    }
    outside::webengine::WebViewPtr view;
    std::optional<outside::Error> viewError;
    bool givesNothing = false;
    std::shared_ptr<KRTWebExtensionsController> extensions;
};

// Scripts of the configured model the controller's creation agent runs on (the validation's
// code review asks it too, between the validation and the finish).
std::string scriptOf(const json& turns) {
    // Wraps the turns in the header that Script::fromJSON reads; kSearchTerms below writes the
    // same header out by hand.
    return json{{"format", "lumora.language-model.script"}, {"version", 1}, {"model", "scripted"}, {"turns", turns}}.dump();
}
// The call's id is made from the tool's name, as in c-initialize_tool, so it is unique only while
// a script uses this helper once per tool. Turns with several calls write their ids themselves.
json toolCall(const std::string& tool, json arguments) {
    return {{"reply", {{"toolCalls", json::array({{{"id", "c-" + tool}, {"tool", tool}, {"arguments", std::move(arguments)}}})}}}};
}
// Writes "Dimmer": a manifest with one content script for news.example and the script.
std::string dimmerScript() {
    const std::string manifest =
        R"({"manifest_version": 3, "name": "Dimmer", "version": "1.0", "content_scripts": [{"matches": ["https://news.example/*"], "js": ["content.js"]}]})";
    json turns = json::array();
    turns.push_back(toolCall("initialize_tool", {{"name", "Dimmer"}, {"symbol", "paintbrush"}}));
    // Both lookups sit in one reply, so they count as a single turn; the same holds for the two
    // file writes that follow.
    turns.push_back({{"reply",
                      {{"toolCalls", json::array({{{"id", "d1"}, {"tool", "lookup_documentation_tool"}, {"arguments", {{"reason", "s"}, {"name", "content-scripts"}}}},
                                                  {{"id", "d2"}, {"tool", "lookup_documentation_tool"}, {"arguments", {{"reason", "s"}, {"name", "javascript"}}}}})}}}});
    turns.push_back({{"reply",
                      {{"toolCalls",
                        json::array({{{"id", "w1"}, {"tool", "write_file_tool"}, {"arguments", {{"reason", "m"}, {"path", "manifest.json"}, {"content", manifest}}}},
                                     {{"id", "w2"},
                                      {"tool", "write_file_tool"},
                                      {"arguments", {{"reason", "s"}, {"path", "content.js"}, {"content", "document.body.style.opacity = '0.5';"}}}}})}}}});
    turns.push_back(toolCall("validate_extension_tool", {{"reason", "check"}}));
    // A structured reply, not a tool call: it answers the code review that the validation asks
    // for. Moving it before the validation or after the finish would hand it to the wrong request.
    turns.push_back({{"reply", {{"content", {{"reason", "Only dims the page."}, {"approved", true}}}}}});
    // The validation ran the extension on the captured page in Chromium.
    turns.push_back(toolCall("finished_generation_tool",
                             {{"reason", "done"}, {"success", true}, {"name", "Dimmer"}, {"message", "Dims pages."}, {"usageDescription", ""}}));
    // Ties the finishing turn to the validation's output: the turn expects a tool output with this
    // text, so a validation that failed does not meet the script's expectation.
    turns.back()["expect"] = {{"toolOutputs", json::array({{{"tool", "validate_extension_tool"}, {"outputContains", "Extension validation passed"}}})}};
    return scriptOf(turns);
}
// Declines at once with `code` and `reason`.
std::string declineScript(const std::string& code, const std::string& reason) {
    // Sends success false with empty name and message, so what the output later says must come
    // from the error code and the reason.
    return scriptOf(json::array({toolCall(
        "finished_generation_tool", {{"reason", reason}, {"success", false}, {"name", ""}, {"message", ""}, {"usageDescription", ""}, {"errorCode", code}})}));
}
// Ends with words and no tool call: the run ends without a result.
std::string stopScript() { return scriptOf(json::array({{{"reply", {{"text", "I stop here."}}}}})); }

// The configured model the run's creation policy agent and then the controller's creation agent
// answer on: the policy's turns, then those of the creation script (when given).
struct ScriptedModel {
    std::shared_ptr<outside::lm::ScriptedBackend> backend;
    // Counts the policy's turns and the creation's together; a test compares it with the turns the
    // backend played to see that the script was used up.
    std::size_t turns = 0;
    explicit ScriptedModel(std::vector<outside::lm::ScriptedTurn> policyTurns, const std::string& creationScript = "") {
        outside::lm::Script script;
        script.turns = std::move(policyTurns);
        // An empty script text means that the run is not expected to reach the creation agent, so
        // there are only policy turns.
        if (!creationScript.empty()) {
            auto creation = outside::lm::Script::fromJSON(creationScript);
            // A fatal assertion cannot be used in a constructor, so a script that does not parse
            // is recorded as a failure and its turns are left out by the check on the next line.
            EXPECT_TRUE(creation) << creation.error().localizedDescription();
            if (creation) script.turns.insert(script.turns.end(), creation->turns.begin(), creation->turns.end());
        }
        // Has to be counted before the script is moved into the backend.
        turns = script.turns.size();
        backend = outside::lm::ScriptedBackend::make(std::move(script));
        // Replaces the model for this kind of agent for the whole process, so the latest
        // ScriptedModel is the one in force. The fixture's TearDown removes it again by passing
        // nullopt.
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions,
                                                   KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(backend)));
    }
    // A structured answer; with `names`, the prompt must offer these store extensions.
    static outside::lm::ScriptedTurn answer(std::string_view content, std::optional<std::string> names = std::nullopt) {
        outside::lm::ScriptedTurn turn;
        turn.expect.structured = true;
        // Left as nullopt, it puts no condition on the prompt. The complete run passes "- Dimmer"
        // to prove that the policy agent is shown the store's findings.
        turn.expect.promptContains = std::move(names);
        turn.reply.content = *outside::json::decode(std::string(content));
        return turn;
    }
    // A turn on which the model itself fails, as opposed to a policy that answers with a refusal.
    // The run must end this one as an error and not as an output.
    static outside::lm::ScriptedTurn failure(outside::lm::LanguageModelErrorCode code) {
        outside::lm::ScriptedTurn turn;
        turn.reply.error = code;
        turn.reply.errorDescription = "scripted";
        return turn;
    }
};

// Finds the same single item whatever is asked. Its identifier is the text "77", and the lookup
// server set up by the fixture answers the number 77, so the two stand for one extension.
class OneItemStore : public outside::desktop::StoreMediaService {
    class Bag : public outside::desktop::StoreMediaBag {
    public:
        // Only countryCode is told apart; any other key gets the host name.
        void stringForKey(std::string key, std::function<void(outside::Result<std::string>)> completion) override {
            completion(std::string(key == "countryCode" ? "gb" : "catalog.store.example"));
        }
    };

public:
    std::shared_ptr<outside::desktop::StoreMediaBag> catalogBag() override { return std::make_shared<Bag>(); }
    void performCatalogRequest(const outside::URL&, const std::string&, const std::shared_ptr<outside::desktop::StoreMediaBag>&,
                               std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        finish(outside::desktop::StoreMediaResult{*outside::json::decode(
                   R"({"results": {"groups": [{"id": "g", "data": [{"id": "77", "attributes": {"name": "Dimmer",
                       "platformAttributes": {"korvel": {"bundleId": "com.example.dimmer"}}}}]}]}})")},
               std::nullopt);
    }
};

// Both turns expect the suite's own prompt, which checks that it reaches the search agent
// unchanged. There are two so that the model can answer again in the same test, as when a test
// clears the search caches between its rounds.
constexpr std::string_view kSearchTerms = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "Dim every page"}, "reply": {"text": "dim pages"}},
  {"expect": {"prompt": "Dim every page"}, "reply": {"text": "dim pages"}}]})";

// The engine of the host's profile store, the one its extensions run in: it loads an extension
// at once under an identifier of its own and notes in `happened` each default action it is
// asked to perform, and whether it is of an extension it holds.
class ExtensionsEngine : public outside::webengine::FakeEngine {
public:
    // The list is shared with the fixture, so actions noted by the engine and reports noted by a
    // test land in one sequence and their order can be compared.
    explicit ExtensionsEngine(std::shared_ptr<std::vector<std::string>> happened) : happened_(std::move(happened)) {}
    void loadUnpackedExtension(const std::string&, std::function<void(outside::Result<std::string>)> completion) override {
        std::string identifier;
        {
            // The lock covers only the bookkeeping and is released before the completion is
            // called. The mutex is not recursive, so a completion that called back into the engine
            // with the lock held would deadlock.
            std::lock_guard lock(mutex_);
            identifier = "extension-" + std::to_string(++made_);
            loaded_.insert(identifier);
        }
        completion(identifier);
    }
    void uninstallExtension(const std::string& identifier, std::function<void(outside::Status)> completion) override {
        {
            std::lock_guard lock(mutex_);
            // Erasing an identifier that is not held does nothing and still ends in success.
            loaded_.erase(identifier);
        }
        completion(outside::Status::success());
    }
    void performExtensionAction(const std::string& identifier, std::function<void(outside::Result<bool>)> completion) override {
        bool held;
        {
            std::lock_guard lock(mutex_);
            held = loaded_.count(identifier) != 0;
        }
        // The completion below reports true in either case, so an action sent to an identifier
        // this engine does not hold shows up only in this note.
        happened_->push_back(held ? "default action of the loaded extension" : "default action of another extension");
        completion(true);
    }

private:
    std::shared_ptr<std::vector<std::string>> happened_;
    std::mutex mutex_;
    std::set<std::string> loaded_;
    // Only ever grows, so after an uninstall the next extension gets a new identifier and a stale
    // one cannot match it.
    int made_ = 0;
};

// Much of what this fixture sets is shared by the whole process: the engine factory, the default
// store folder, the configured model, the availability services and the search caches. Whatever
// SetUp adds to that list, TearDown has to undo, or later tests inherit it.
class VimbleExtensionsSubtestRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Search results left over from an earlier test could be answered without the scripted
        // model or this test's store being asked.
        KRTWareyardExtensionSearchController::clearCaches();
        // The host's page is the engine's without a browser; the creation agent's validation
        // runs the extension on its captured copy in Chromium, in the evaluator's persistent store.
        // The host's profile store is made afresh in the test's folder, on the engine that runs
        // its extensions.
        outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(dir.path() / "WebsiteData");
        // Chooses an engine by store: the profile store in the test's folder gets
        // ExtensionsEngine, any other persistent store gets Chromium, and a store that is not
        // persistent gets a fake engine. The profile store is itself persistent, so its check must
        // come before the general one.
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore& store) -> std::shared_ptr<outside::webengine::EngineBackend> {
            // weakly_canonical resolves symbolic links and accepts a path that does not exist yet,
            // so the folders compare equal even if the temporary directory is reached through a
            // link.
            if (fs::weakly_canonical(store.directory()) == fs::weakly_canonical(dir.path() / "WebsiteData"))
                return std::make_shared<ExtensionsEngine>(happened);
            if (store.isPersistent()) return outside::webengine::makeChromiumEngine(store);
            auto engine = std::make_shared<outside::webengine::FakeEngine>();
            // Kept so that a test can read back which snapshots were asked of the pages.
            pageEngines.push_back(engine);
            return engine;
        });
        outside::webengine::setChromiumExtensionsEnabled(true);
        outside::webengine::WebViewConfiguration configuration;
        // Not persistent, so the factory above gives this view a fake engine. The factory
        // therefore has to be installed before the view is made.
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        host->view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
        lumora_setBrowserSettingsDirectoryURL(dir.path() / "profile");
        auto extensions = KRTWebExtensionsController::make<TestHostController<>>(defaultProfileServerID(), nullptr);
        extensions->allowUnsigned = true;
        // Started as a browser starts a profile's extensions: those it is given then are loaded.
        extensions->setExtensionsEnabled(true);
        extensions->loadEnabledExtensions();
        host->extensions = extensions;
        server.setResponse("/lookup", {200, {{"Content-Type", "application/json"}}, R"({"results": [{"trackId": 77, "trackName": "Dimmer", "description": "Dims."}]})"});

        auto script = outside::lm::Script::fromJSON(kSearchTerms);
        ASSERT_TRUE(script);
        auto& environment = Subtest::environment();
        // The search agent gets a script of its own, apart from the configured model, so its turns
        // do not count among those of the policy and creation agents.
        environment.search.model = KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(outside::lm::ScriptedBackend::make(std::move(*script))));
        environment.search.storeMedia = std::make_shared<OneItemStore>();
        // The lookup goes over real HTTP to the loopback server, so tests can change its answer or
        // count its requests.
        environment.lookupEndpoint = *outside::URL::parse(server.url("/lookup"));
        KRTVimbleExtensionsAvailability::setServicesForTesting(KRTVimbleExtensionsAvailability::Services::allAvailable());
        // The stem of this file gives the reports their prefix, as in suite_results.
        std::ofstream(dir.path() / "suite.json", std::ofstream::binary)
            << R"({"type": "vimbleExtensionGeneration", "configuration": {"pages": ["https://news.example/"], "prompt": "Dim every page"}})";
    }
    void TearDown() override {
        Subtest::environment() = {};
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
        KRTVimbleExtensionsAvailability::setServicesForTesting(std::nullopt);
        KRTWareyardExtensionSearchController::clearCaches();
        // Closed while the engine factory is still in place; the factory is removed on the next
        // line.
        if (host->view) host->view->close();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
        outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
        outside::webengine::setChromiumExtensionsEnabled(false);
    }
    // Runs the one-file suite to its end; the virtual clock moves only while the run waits.
    void run() {
        bool done = false;
        // Kept in a member so that the controller lives through the run and a test's callback can
        // ask it for its temporary folder meanwhile.
        controller = bulk_inference_testing::startSuite(dir.path() / "suite.json", app, host, results, done);
        ASSERT_TRUE(controller);
        // Each round waits up to 50 ms of real time, for the sockets and Chromium, and moves the
        // virtual clock by 50 ms only if the run is still not done. 600 rounds allow about 30
        // seconds on either clock, so a stuck run fails instead of hanging.
        for (int round = 0; round < 600 && !done; ++round)
            if (!scheduler.runUntilRealtime([&] { return done; }, std::chrono::milliseconds(50))) scheduler.advance(std::chrono::milliseconds(50));
        ASSERT_TRUE(done);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<App> app = std::make_shared<App>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Results> results = std::make_shared<Results>();
    std::shared_ptr<Controller> controller;
    // The engines of the pages the host shows.
    std::vector<std::shared_ptr<outside::webengine::FakeEngine>> pageEngines;
    // The default actions the engines were asked for, among the reports (when a test notes them).
    std::shared_ptr<std::vector<std::string>> happened = std::make_shared<std::vector<std::string>>();
    // In place before SetUp, with a policy that approves. Tests that need other answers or a
    // creation script emplace a new one before they call run.
    std::optional<ScriptedModel> model{std::in_place, std::vector{ScriptedModel::answer(R"({"reason": "Only changes how pages look.", "approved": true})")}};
};

TEST_F(VimbleExtensionsSubtestRun, ACompleteRunReportsTheArchiveAndThreeSnapshotsAndUnloadsTheExtension) {
    // The policy is shown the store extensions found; the creation agent then writes "Dimmer".
    model.emplace(std::vector{ScriptedModel::answer(R"({"reason": "Only changes how pages look.", "approved": true})", "- Dimmer")}, dimmerScript());
    // The staged folder lives as long as the run: what it holds once the extension is installed
    // is read then, with whether the host has an extension of that folder loaded.
    const auto staging = [&] { return controller->temporaryFilesDirectory() / "generated-extensions" / KRTVimbleExtensionStagingFolder::kDirectoryName; };
    // Expects a folder that is already canonical, since only the extension's side is resolved
    // here. The list is read anew on each call, so the same check serves during the run and after
    // it.
    const auto loadedFrom = [&](const fs::path& folder) {
        const auto& listed = host->extensions->extensions();
        return std::any_of(listed.begin(), listed.end(), [&](const auto& e) { return fs::weakly_canonical(e->bundleURL()) == folder; });
    };
    std::string manifest;
    fs::path installed;
    bool loadedWhileInstalled = false;
    results->onReport = [&](const std::string& name) {
        // Noted before the filter below, so that the sequence holds every report and not just the
        // one that triggers the reading.
        happened->push_back(name);
        if (name != "suite_snapshot-after-install") return;
        for (const auto& entry : fs::directory_iterator(staging())) {
            // Reads the whole manifest in one go, as the delimiter is a NUL, which a JSON text
            // does not contain.
            std::getline(std::ifstream(entry.path() / "manifest.json", std::ifstream::binary), manifest, '\0');
            // Resolved while the folder still exists; the path is used again after the run, when
            // the staging folder may be gone.
            installed = fs::weakly_canonical(entry.path());
            loadedWhileInstalled = loadedFrom(installed);
        }
    };
    run();
    EXPECT_EQ(results->errors, std::vector<std::string>{});
    // A fatal check, because the reports are then read by index: 0 is the archive and 1 the first
    // snapshot.
    ASSERT_EQ(results->names(), (std::vector<std::string>{"suite_extension", "suite_snapshot-before", "suite_snapshot-after-install",
                                                          "suite_snapshot-after-default-action", "suite_results"}))
        << results->result("suite_results").dump();
    EXPECT_EQ(results->reports[0].type, KRTBulkIntelligenceInferenceContentType::zipArchive);
    // The stream is a temporary and closes at the end of this statement, so the archive is
    // complete on disk before it is extracted.
    std::ofstream(dir.path() / "reported.zip", std::ofstream::binary) << results->reports[0].bytes;
    fs::create_directory(dir.path() / "unpacked");
    ASSERT_TRUE(outside::ziparchive::extractArchive(dir.path() / "reported.zip", dir.path() / "unpacked"));
    // The folder the creation agent wrote is the archive's one top entry.
    std::vector<fs::path> top;
    for (const auto& entry : fs::directory_iterator(dir.path() / "unpacked")) top.push_back(entry.path());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top[0].filename().string().starts_with("Dimmer-")) << top[0];
    EXPECT_TRUE(fs::is_regular_file(top[0] / "content.js")) << "the folder is the archive's top entry";
    EXPECT_EQ(results->reports[1].type, KRTBulkIntelligenceInferenceContentType::png);
    const auto document = results->result("suite_results");
    // The extension's description, "Dims pages.", is the message the creation agent gave when it
    // finished; the output's own message stays empty on success.
    EXPECT_EQ(document["result"].dump(), json({{"success", true}, {"extensionName", "Dimmer"}, {"extensionDescription", "Dims pages."}, {"message", ""},
                                               {"wareyardResults", json::array({{{"id", 77}, {"name", "Dimmer"}, {"description", "Dims."}}})}})
                                             .dump());
    // The policy's turn and every turn of the creation were played.
    EXPECT_EQ(model->backend->turnsPlayed(), model->turns);
    // The run's own policy agent's metrics, not the controller's entry of that name.
    EXPECT_NE(document["metrics"]["policy"].dump().find("finished"), std::string::npos) << document["metrics"]["policy"].dump();
    EXPECT_EQ(document["metrics"]["policy"].dump().find("controller policy"), std::string::npos) << document["metrics"]["policy"].dump();
    std::vector<std::string> roles;
    // Iterating the metrics gives the roles in the order written, which the comparison below
    // expects to be alphabetical.
    for (const auto& [role, value] : document["metrics"].items()) roles.push_back(role);
    // The creation agent's validation ran one code review.
    EXPECT_EQ(roles, (std::vector<std::string>{"codeReview1", "creation", "policy", "wareyardSearch"}));
    // Makes sure that the callback ran. With an empty path the later check that nothing is loaded
    // from it would pass without proving anything.
    ASSERT_FALSE(installed.empty()) << "the staged folder was read while installed";
    EXPECT_TRUE(loadedWhileInstalled);
    EXPECT_FALSE(loadedFrom(installed)) << "unloaded after the run";
    EXPECT_NE(manifest.find("file:///*"), std::string::npos) << "the content scripts also run on local files";
    // The extension's default action was performed between the snapshot after the install and
    // the one after the action.
    EXPECT_EQ(*happened, (std::vector<std::string>{"suite_extension", "suite_snapshot-before", "suite_snapshot-after-install",
                                                   "default action of the loaded extension", "suite_snapshot-after-default-action",
                                                   "suite_results"}));
    // Each of the three snapshots waited for the page to draw what it had pending and was drawn
    // 1024 points wide.
    std::vector<std::pair<bool, std::optional<double>>> taken;
    // Gathers the snapshots over all the pages of all the fake engines, so one taken in an
    // unexpected view would be counted too and break the comparison with exactly three.
    for (const auto& engine : pageEngines)
        for (const auto& page : engine->pages())
            for (const auto& configuration : page->snapshotConfigurations()) taken.emplace_back(configuration.afterScreenUpdates, configuration.width);
    const std::pair<bool, std::optional<double>> drawn{true, 1024.0};
    EXPECT_EQ(taken, (std::vector<std::pair<bool, std::optional<double>>>{drawn, drawn, drawn}));
}

TEST_F(VimbleExtensionsSubtestRun, EveryOtherEndIsAnOutputOrTheErrorThatEndedTheRun) {
    // Repeats the reason that the second case's creation script gives, so its user message can
    // serve as the expected one.
    const GenerationError tooBroad{Code::unknown, "Asks for too much."};
    struct Case {
        const char* name;
        outside::lm::ScriptedTurn policy;
        std::string creationScript;  // the creation agent's turns, when the run gets that far
        json result;                 // the expected "result", or null
        std::string error;           // the expected "error" message, or empty
    };
    // The dividing line is whether an agent gave a verdict. A policy refusal and a creation that
    // declines are outputs with success false; a creation that stops without a result and a policy
    // call that fails are errors with no result. The expected results leave out wareyardResults,
    // which the loop adds because it is the same for all of them.
    const Case cases[] = {
        {"refused", ScriptedModel::answer(R"({"reason": "Not a browser task.", "approved": false, "errorCode": "unknown"})"), "",
         {{"success", false}, {"message", GenerationError::userMessage(Code::unknown)}, {"errorCode", "unknown"}, {"failureReason", "Not a browser task."}}, ""},
        {"creation failed", ScriptedModel::answer(R"({"reason": "Fine.", "approved": true})"), declineScript("unknown", "Asks for too much."),
         {{"success", false}, {"message", tooBroad.userMessage()}, {"errorCode", "unknown"}, {"failureReason", "Asks for too much."}}, ""},
        {"creation ended without a result", ScriptedModel::answer(R"({"reason": "Fine.", "approved": true})"), stopScript(), nullptr,
         "The extension creation was cancelled."},
        {"policy not evaluated", ScriptedModel::failure(outside::lm::LanguageModelErrorCode::AuthorizationFailed), "", nullptr,
         KRTAgentControllerError::authorizationFailed().toError().localizedDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh collector for each round, so that the count of reports at the end of the loop
        // covers one run only.
        results = std::make_shared<Results>();
        model.emplace(std::vector{c.policy}, c.creationScript);
        run();
        const auto document = results->result("suite_results");
        ASSERT_TRUE(document.is_object());
        if (c.result.is_null()) {
            EXPECT_FALSE(document.contains("result"));
            EXPECT_EQ(document["error"]["message"], c.error);
        } else {
            auto expected = c.result;
            expected["wareyardResults"] = json::array({{{"id", 77}, {"name", "Dimmer"}, {"description", "Dims."}}});
            EXPECT_EQ(document["result"].dump(), expected.dump());
        }
        EXPECT_TRUE(document["metrics"].contains("policy")) << "every end after the policy was asked completes the metrics";
        // The archive and the snapshots belong to a run that has an extension, so none of these
        // endings may leave one behind.
        EXPECT_EQ(results->names().size(), 1u) << "nothing but the result was reported";
    }
}

TEST_F(VimbleExtensionsSubtestRun, AFailedLookupEndsTheRunWithItsErrorAndEmptyMetrics) {
    // Replaces the answer set in SetUp, so the search still finds its item and it is the lookup
    // that fails.
    server.setResponse("/lookup", {500, {}, "busy"});
    run();
    const auto document = results->result("suite_results");
    EXPECT_FALSE(document.contains("result"));
    EXPECT_TRUE(document.contains("error"));
    EXPECT_EQ(document["metrics"], json::object());
    // The lookup comes before the policy agent, and its failure ends the run there, so the
    // approving turn stays unused.
    EXPECT_EQ(model->backend->turnsPlayed(), 0u) << "the policy was never asked";
}

TEST_F(VimbleExtensionsSubtestRun, AHostWithoutAViewEndsTheRunWithOnlyTheSearchMetrics) {
    const std::pair<std::optional<outside::Error>, std::string> cases[] = {
        {outside::Error::withDescription("Host", 1, "No window is open."), "No window is open."},
        {std::nullopt, "The host gave no web view"},
    };
    for (const auto& [error, message] : cases) {
        SCOPED_TRACE(message);
        // Without this the second round could take its findings from the cache, and the metrics
        // would lack the search agent's entry.
        KRTWareyardExtensionSearchController::clearCaches();
        results = std::make_shared<Results>();
        host->viewError = error;
        // Exactly one of the two conditions holds in each round: an error, or a success that
        // carries no view.
        host->givesNothing = !error;
        run();
        const auto document = results->result("suite_results");
        EXPECT_EQ(document["error"]["message"], message);
        std::vector<std::string> roles;
        for (const auto& [role, value] : document["metrics"].items()) roles.push_back(role);
        // There is no policy entry, so the host's view is asked for before the policy agent runs.
        EXPECT_EQ(roles, std::vector<std::string>{"wareyardSearch"});
    }
}

TEST_F(VimbleExtensionsSubtestRun, WithoutAHostTheRunFailsBeforeAnyStoreRequestAndLeavesTheMetricsAlone) {
    // Made directly instead of through run, which would set a delegate.
    auto made = Controller::initWithSuiteURL(dir.path() / "suite.json");
    ASSERT_TRUE(made);
    auto decoded = KRTBulkIntelligenceInferenceSubtest::decodeFile(
        R"({"type": "vimbleExtensionGeneration", "configuration": {"pages": ["https://news.example/"], "prompt": "Dim every page"}})");
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription();
    auto metrics = std::make_shared<KRTBulkIntelligenceInferenceMetricsPtr>();
    std::optional<outside::Result<json>> ended;
    // Called on the JSON form of the subtest, the one the controller can use without knowing the
    // concrete output type. The result is checked without running the scheduler, so the failure
    // has to arrive within this call.
    std::static_pointer_cast<KRTBulkIntelligenceInferenceJSONSubtest>(*decoded)->runInference(*made, metrics, [&](outside::Result<json> r) { ended.emplace(std::move(r)); });
    ASSERT_TRUE(ended);
    ASSERT_FALSE(ended->ok());
    EXPECT_EQ(ended->error().domain, Controller::kErrorDomain);
    EXPECT_EQ(ended->error().code, std::int64_t(Controller::ErrorCode::delegateNotSet));
    // The holder exists but its pointer stays null: a run that fails this early has no metrics to
    // hand over, unlike the failed lookup, which reports an empty object.
    EXPECT_FALSE(*metrics);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace vimble_extensions_subtest_tests
