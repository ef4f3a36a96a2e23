#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/Tests/Helpers/BulkInferenceTestSuite.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace bulk_inference_controller_tests {

using Controller = KRTBulkIntelligenceInferenceController;

struct Report {
    std::string name;
    std::string descriptive;
    std::string bytes;  // empty for errors
    std::string type;
};

class Results : public KRTTestResults {
public:
    void reportResults(const std::string& bytes, const std::string& name, const std::string& descriptive, const std::string& type) override {
        reports.push_back({name, descriptive, bytes, type});
    }
    void reportError(const outside::Error& error, const std::string& descriptive) override {
        reports.push_back({"error:" + error.localizedDescription(), descriptive, "", ""});
    }
    std::vector<Report> reports;
    const Report* named(const std::string& name) const {
        for (const auto& r : reports)
            if (r.name == name) return &r;
        return nullptr;
    }
};

using bulk_inference_testing::App;

// A host whose pages answer scripts from a table: a script missing from it fails.
class Host : public KRTBulkIntelligenceInferenceControllerDelegate {
public:
    void setupWindow(Controller&, const std::vector<std::string>& urls, const fs::path&, KRTBulkIntelligenceInferenceViewportSize,
                     ErrorCompletion completion) override {
        windows.push_back(urls);
        completion(windowError);
    }
    void executeAsyncScript(Controller& controller, const std::string& script, std::function<void(outside::Result<std::optional<outside::Value>>)> completion) override {
        scripts.push_back(script);
        if (duringScript) duringScript(controller);
        auto answer = answers.find(script);
        if (answer == answers.end()) return completion(outside::Error::withDescription("PageScript", 1, "The script threw"));
        completion(answer->second);
    }
    void getTabInformation(Controller&, const std::optional<KRTTextExtractionConfiguration>& extraction,
                           std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) override {
        extractions.push_back(extraction);
        completion(std::vector<KRTBulkIntelligenceInferenceTabInfo>{{"https://news.example/a", outside::UUID::random(), tabTitle, true, "text of a"}});
    }
    std::optional<outside::Error> windowError;
    std::string tabTitle = "A";
    // The text-extraction configurations the subtests handed over.
    std::vector<std::optional<KRTTextExtractionConfiguration>> extractions;
    std::map<std::string, std::optional<outside::Value>> answers;
    std::vector<std::vector<std::string>> windows;
    std::vector<std::string> scripts;
    std::function<void(Controller&)> duringScript;
};

// A subtest whose inference leaves its agents' metrics in the slot and succeeds.
class AgentMetricsSubtest : public KRTBulkIntelligenceInferenceJSONSubtest {
public:
    explicit AgentMetricsSubtest(std::map<std::string, KRTAgentControllerMetrics> agents) : agents_(std::move(agents)) {}
    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::changePassword; }
    const KRTBulkIntelligenceInferenceSubtestConfiguration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<Controller>&, MetricsSlot metrics, InferenceCompletion completion) override {
        *metrics = std::make_shared<KRTAgentControllerMetricsDictionary>(agents_);
        completion(json(true));
    }

private:
    std::map<std::string, KRTAgentControllerMetrics> agents_;
    KRTBulkIntelligenceInferencePageListConfiguration configuration_ = *KRTBulkIntelligenceInferencePageListConfiguration::decode(json{{"pages", json::array()}});
};

const char* kAssistant = R"({"type": "systemAssistantPrompt", "configuration": {
  "pages": ["https://news.example/a"], "prompt": "Summarise", "evaluation": {"goal": "a summary", "expectedTools": [], "expectedSteps": 1},
  "user": {}}})";

class KRTBulkIntelligenceInferenceControllerTest : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(suite / name, std::ofstream::binary) << text; }
    // Runs the suite at `url` to its end.
    void run(const fs::path& url) {
        bool done = false;
        controller = bulk_inference_testing::startSuite(url, app, host, results, done);
        ASSERT_TRUE(controller);
        scheduler.runUntilIdle();
        ASSERT_TRUE(done);
    }
    json resultOf(const std::string& name) {
        auto report = results->named(name);
        return report ? json::parse(report->bytes) : json();
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory suite;
    std::shared_ptr<App> app = std::make_shared<App>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Results> results = std::make_shared<Results>();
    std::shared_ptr<Controller> controller;
};

}  // namespace bulk_inference_controller_tests
using namespace bulk_inference_controller_tests;

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ASuiteRunsItsJSONFilesInNaturalOrderAndReportsEachUnderItsName) {
    write("10.json", kAssistant);
    write("2.json", kAssistant);
    write("broken.json", R"({"type": "noSuchKind", "configuration": {}})");
    write("notes.txt", kAssistant);
    write("case.JSON", kAssistant);
    run(suite.path());
    std::vector<std::string> names;
    for (const auto& r : results->reports) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"benchmark-scenarios-data/2_tab", "benchmark-scenarios/2", "2_results",
                                               "benchmark-scenarios-data/10_tab", "benchmark-scenarios/10", "10_results",
                                               "error:“noSuchKind” is no subtest kind"}));
    EXPECT_EQ(results->named("error:“noSuchKind” is no subtest kind")->descriptive, "broken");
    EXPECT_EQ(results->named("2_results")->descriptive, Controller::kDescriptiveResultsName);
    EXPECT_EQ(results->named("2_results")->type, KRTBulkIntelligenceInferenceContentType::json);
    EXPECT_EQ(app->terminations, 1);
    // Both assistant runs asked for the tabs' text with a configuration of their own: the
    // engine's defaults with rectangles and full URLs.
    ASSERT_EQ(host->extractions.size(), 2u);
    ASSERT_TRUE(host->extractions[0] && host->extractions[1]);
    EXPECT_TRUE(host->extractions[0]->includeRects);
    EXPECT_FALSE(host->extractions[0]->useMarkdownFormat);
    EXPECT_EQ(host->extractions[0]->urlRepresentation, KRTTextExtractionURLRepresentation::fullURLs);
    EXPECT_FALSE(host->extractions[0]->visibleTextOnly);
    // Its temporary files lived in the suite's folder, and are gone.
    const fs::path temporary = controller->temporaryFilesDirectory();
    EXPECT_EQ(temporary.parent_path(), suite.path());
    EXPECT_TRUE(temporary.filename().string().starts_with("BulkIntelligenceInference-TemporaryFiles-")) << temporary;
    EXPECT_EQ(temporary.filename().string().size(), std::string("BulkIntelligenceInference-TemporaryFiles-XXXX").size()) << temporary;
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(KRTPageTestController::isRunningBulkInference());
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ASuitesFilesAreOrderedByTheirURLTexts) {
    // In a URL "a b" is "a%20b", which comes after "a!" ('!' stays as it is); as paths, before.
    for (const char* name : {"a b.json", "B.json", "a!.json", "a.json"}) write(name, "{}");
    auto made = Controller::initWithSuiteURL(suite.path());
    ASSERT_TRUE(made);
    auto files = (*made)->subtestFiles();
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    for (const auto& file : *files) names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a!.json", "a b.json", "a.json", "B.json"}));
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ALargeSubtestFileIsReadWhole) {
    write("large.json", kAssistant + std::string(17u << 20, ' '));
    run(suite / "large.json");
    EXPECT_TRUE(results->named("large_results"));
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ItsLogLinesFillEveryPlaceholder) {
    write("2.json", kAssistant);
    write("broken.json", R"({"type": "noSuchKind", "configuration": {}})");
    std::vector<std::string> messages;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { messages.push_back(record.message); });
    const bool wasPrivateLogging = outside::log::privateLoggingEnabled();
    outside::log::setPrivateLoggingEnabled(true);
    run(suite.path());
    outside::log::setPrivateLoggingEnabled(wasPrivateLogging);
    outside::log::setSinkForTesting(nullptr);
    // A file is named by its URL's description.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) { return m.starts_with("Running subtest file:///"); }));
    for (const auto& message : messages) {
        EXPECT_EQ(message.find("%s"), std::string::npos) << message;
        EXPECT_EQ(message.find("%@"), std::string::npos) << message;
    }
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, PageScriptsRunAroundTheInferenceAndTheirValuesAreRecorded) {
    write("s.json", R"J({"type": "contextStaging", "configuration": {"pages": [],
      "actions": {"click": "document.body.click()"},
      "validators": {"shown": "document.title == 'x'", "text": "'yes'", "count": "1", "throws": "boom()", "multi": "return 1 == 1;\n"},
      "extractors": {"title": "document.title", "none": "undefined", "fails": "nope()"}}})J");
    host->answers = {{"document.body.click()", std::nullopt},
                     {"return !!(document.title == 'x')", outside::Value(true)},
                     {"return !!('yes')", outside::Value("yes")},
                     {"return !!(1)", outside::Value(1)},
                     {"return 1 == 1;\n", outside::Value(true)},
                     {"return document.title", outside::Value("Cart")},
                     {"return undefined", std::nullopt}};
    run(suite / "s.json");
    auto result = resultOf("s_results");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(host->windows, (std::vector<std::vector<std::string>>{{}}));
    EXPECT_EQ(result["result"], (json{{"finishedStaging", true}}));
    EXPECT_EQ(result["validatorResults"], (json{{"count", true}, {"multi", true}, {"shown", true}, {"text", false}, {"throws", false}}));
    EXPECT_EQ(result["extractorResults"], (json{{"fails", "The script threw"}, {"none", "nil"}, {"title", "Optional(\"Cart\")"}}));
    EXPECT_FALSE(result.contains("error"));
    EXPECT_EQ(result["environment"]["model"], "Not Set");
    EXPECT_EQ(result["configuration"]["validators"]["multi"], "return 1 == 1;\n");
    for (const auto& [key, value] : result["timings"].items()) EXPECT_EQ(value.is_null(), key == "errorThrown") << key;
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, AFailingActionIsRecordedInTheResultAndTheValidatorsDoNotRun) {
    write("s.json", R"({"type": "contextStaging", "configuration": {"pages": ["https://shop.example/"],
      "actions": {"fails": "throw 1"}, "validators": {"never": "true"}}})");
    run(suite / "s.json");
    auto result = resultOf("s_results");
    EXPECT_EQ(result["error"], (json{{"message", "The script threw"}}));
    EXPECT_FALSE(result.contains("result"));
    EXPECT_FALSE(result.contains("validatorResults"));
    EXPECT_FALSE(result["timings"]["errorThrown"].is_null());
    EXPECT_TRUE(result["timings"]["inferenceStarted"].is_null());
    EXPECT_EQ(host->scripts, std::vector<std::string>{"throw 1"});
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, AResultThatCannotBeEncodedIsRecordedAsTheEncodersError) {
    // A page hands back bytes that are no UTF-8: the shared encoder cannot write them, so the
    // run records that failure instead of the extractors' table.
    write("s.json", R"({"type": "contextStaging", "configuration": {"pages": [], "extractors": {"title": "document.title"}}})");
    host->answers = {{"return document.title", outside::Value(std::string("Timetable \xff Lowmarsh"))}};
    run(suite / "s.json");
    auto result = resultOf("s_results");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["error"], (json{{"message", "JSON: text is not valid UTF-8"}}));
    EXPECT_FALSE(result.contains("result"));
    EXPECT_FALSE(result.contains("extractorResults"));
    EXPECT_FALSE(result["timings"]["javascriptExtractorsFinished"].is_null());
    EXPECT_FALSE(result["timings"]["errorThrown"].is_null());
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, AgentsMetricsAreWrittenAsTheEncoderWritesEachAndOneItRefusesFailsTheRun) {
    KRTAgentControllerMetrics policy;
    policy.agentName = "policy";
    policy.recordedModelTags = {"Lowmarsh 2"};
    KRTAgentControllerMetrics creation = policy;
    creation.agentName = "creation";
    creation.recordedModelTags = {"Quill", "Lowmarsh 2"};
    KRTAgentControllerMetrics refused = creation;
    refused.failure = std::string("Timetable \xff Lowmarsh");
    struct Case {
        const char* name;
        std::map<std::string, KRTAgentControllerMetrics> agents;
        bool written;
    } cases[] = {
        {"written", {{"policy", policy}, {"creation", creation}}, true},
        {"a record the encoder refuses", {{"policy", policy}, {"creation", refused}}, false},
    };
    for (const auto& c : cases) {
        auto running = *Controller::initWithSuiteURL(suite / "agents.json");
        running->setIntelligenceDelegate(host);
        std::optional<outside::Result<std::string>> ended;
        std::make_shared<AgentMetricsSubtest>(c.agents)->run(running, [&](outside::Result<std::string> bytes) { ended.emplace(std::move(bytes)); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(ended) << c.name;
        if (!c.written) {
            // The error record holds the same metrics, so it cannot be written either: the run
            // fails with the encoder's error.
            ASSERT_FALSE(ended->ok()) << c.name;
            EXPECT_EQ(ended->error().localizedDescription(), KRTAgentControllerMetrics::encoder.encode(refused).error().localizedDescription());
            continue;
        }
        ASSERT_TRUE(ended->ok()) << c.name;
        auto result = json::parse(**ended);
        EXPECT_FALSE(result.contains("error"));
        for (const auto& [role, metrics] : c.agents) EXPECT_EQ(result["metrics"][role], json::parse(*KRTAgentControllerMetrics::encoder.encode(metrics))) << role;
        EXPECT_EQ(result["environment"]["model"], "Lowmarsh 2, Quill");
    }
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, PagesThatDoNotLoadLeaveNoResultAndTheNextFileStillRuns) {
    write("a.json", R"({"type": "contextStaging", "configuration": {"pages": ["https://shop.example/"]}})");
    write("b.json", kAssistant);
    host->windowError = outside::Error::withDescription("Host", 2, "The window did not open");
    run(suite.path());
    EXPECT_FALSE(results->named("a_results"));
    auto error = results->named("error:Failed to load page: The window did not open");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->descriptive, "a");
    EXPECT_TRUE(results->named("error:Failed to load page: The window did not open"));
    EXPECT_EQ(app->terminations, 1);
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, AStagingSubtestLastLeavesTheBrowserRunning) {
    write("1.json", kAssistant);
    write("2.json", R"({"type": "contextStaging", "configuration": {"pages": []}})");
    run(suite.path());
    EXPECT_TRUE(results->named("2_results"));
    EXPECT_EQ(app->terminations, 0);
    EXPECT_TRUE(KRTPageTestController::isRunningBulkInference());
    KRTPageTestController::setIsRunningBulkInference(false);
    // The browser goes on with the run's temporary files, also once the controller is gone.
    const fs::path temporary = controller->temporaryFilesDirectory();
    controller.reset();
    EXPECT_TRUE(fs::is_directory(temporary));
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, SupplementalDataIsNamedAfterTheSubtestUnlessItsNameHoldsASlash) {
    auto made = Controller::initWithSuiteURL(suite / "checkout.json");
    ASSERT_TRUE(made);
    EXPECT_FALSE((*made)->reportSupplementalData("x", "trace.json", "public.json"));
    EXPECT_FALSE(Controller::initWithSuiteURL(std::nullopt));
    EXPECT_EQ(Controller::subtestName("/s/checkout.json"), "checkout");
    EXPECT_EQ(Controller::subtestName("/s/noext"), "noext");
    // A controller that never ran takes its temporary folder with it.
    const fs::path temporary = (*made)->temporaryFilesDirectory();
    EXPECT_TRUE(fs::is_directory(temporary));
    made = Controller::initWithSuiteURL(suite / "other.json");
    EXPECT_FALSE(fs::exists(temporary));
}

// Outside a run the assistant's first report fails, and the run with it; without a host the
// run fails before asking for tabs.
TEST_F(KRTBulkIntelligenceInferenceControllerTest, TheAssistantRunEndsWithTheMissingHostOrItsFirstFailedReport) {
    auto subtest = KRTBulkIntelligenceInferenceSubtest::decodeFile(kAssistant);
    ASSERT_TRUE(subtest) << subtest.error().localizedDescription();
    for (bool withHost : {false, true}) {
        auto controller = *Controller::initWithSuiteURL(suite / "2.json");
        if (withHost) controller->setIntelligenceDelegate(host);
        auto metrics = std::make_shared<KRTBulkIntelligenceInferenceMetricsPtr>();
        std::optional<outside::Result<json>> ended;
        std::static_pointer_cast<KRTBulkIntelligenceInferenceJSONSubtest>(*subtest)->runInference(controller, metrics, [&](outside::Result<json> r) { ended.emplace(std::move(r)); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(ended && !ended->ok()) << withHost;
        EXPECT_EQ(ended->error().domain, Controller::kErrorDomain);
        EXPECT_EQ(ended->error().code, std::int64_t(withHost ? Controller::ErrorCode::testsNotRunning : Controller::ErrorCode::delegateNotSet));
        EXPECT_EQ(host->extractions.size(), withHost ? 1u : 0u);
        EXPECT_FALSE(*metrics);
    }
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, AnAssistantScenarioThatCannotBeWrittenEndsTheRunBeforeAnythingIsReported) {
    write("s.json", kAssistant);
    host->tabTitle = "Timetable \xff Lowmarsh";
    run(suite / "s.json");
    std::vector<std::string> names;
    for (const auto& r : results->reports) names.push_back(r.name);
    EXPECT_EQ(names, std::vector<std::string>{"s_results"});
    auto result = resultOf("s_results");
    EXPECT_EQ(result["error"], (json{{"message", "JSON: text is not valid UTF-8"}}));
    EXPECT_FALSE(result.contains("result"));
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, SupplementalDataDuringARunIsNamedAfterTheRunningSubtest) {
    write("checkout.json", R"J({"type": "contextStaging", "configuration": {"pages": [], "actions": {"trace": "trace()"}}})J");
    host->answers = {{"trace()", std::nullopt}};
    host->duringScript = [](Controller& running) {
        EXPECT_TRUE(running.reportSupplementalData("{\"a\": 1}", "trace.json", "public.json"));
        EXPECT_TRUE(running.reportSupplementalData("{\"b\": 2}", "traces/a.json", "public.json"));
    };
    run(suite / "checkout.json");
    ASSERT_TRUE(results->named("checkout_trace.json"));
    EXPECT_EQ(results->named("checkout_trace.json")->bytes, "{\"a\": 1}");
    EXPECT_EQ(results->named("checkout_trace.json")->type, "public.json");
    ASSERT_TRUE(results->named("traces/a.json"));
    EXPECT_EQ(results->named("traces/a.json")->descriptive, Controller::kDescriptiveResultsName);
    KRTPageTestController::setIsRunningBulkInference(false);
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, APageMessageReachesTheSubtestOnlyWhenItIsADictionary) {
    write("change.json", R"({"type": "changePassword", "configuration": {"pages": [], "userName": "ada", "oldPassword": "x"}})");
    run(suite / "change.json");
    ASSERT_TRUE(controller->currentSubtest());
    std::vector<std::string> posted;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(XJSimulateOneTimeCodeForBulkInferenceNotification), nullptr, nullptr, [&](const outside::Notification& notification) {
            if (auto value = notification.details.find("value"); value != notification.details.end() && value->second.asString())
                posted.push_back(*value->second.asString());
        });
    controller->didReceiveScriptMessage(outside::Value("post-one-time-code 482913"));
    EXPECT_TRUE(posted.empty());
    controller->didReceiveScriptMessage(outside::Value(outside::Value::Dictionary{{"action", outside::Value("post-one-time-code")}, {"value", outside::Value("482913")}}));
    EXPECT_EQ(posted, std::vector<std::string>{"482913"});
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ARunWithoutTheAppsDelegateReportsThatOnceAndStillCloses) {
    write("1.json", kAssistant);
    auto made = Controller::initWithSuiteURL(suite.path());
    ASSERT_TRUE(made);
    controller = *made;
    controller->setIntelligenceDelegate(host);
    bool done = false;
    controller->runTestsAndStoreResultsIn(results, [&] { done = true; });
    EXPECT_FALSE(done);
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    ASSERT_EQ(results->reports.size(), 1u);
    EXPECT_EQ(results->reports[0].descriptive, Controller::kDescriptiveResultsName);
    // The error is its domain and code alone.
    EXPECT_EQ(results->reports[0].name, "error:" + outside::Error(Controller::kErrorDomain, 0).localizedDescription());
    EXPECT_TRUE(host->windows.empty());
    EXPECT_FALSE(fs::exists(controller->temporaryFilesDirectory()));
    EXPECT_FALSE(KRTPageTestController::isRunningBulkInference());
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ThePageTestSettingsTheHostReadsAreTheHarnesss) {
    auto made = Controller::initWithSuiteURL(suite.path());
    ASSERT_TRUE(made);
    const KRTPageTestController& test = **made;
    EXPECT_EQ(test.pageTestType(), 4u);
    EXPECT_FALSE(test.allowsContentJavaScript()) << "no subtest runs yet";
    EXPECT_FALSE(test.allowsNetworkAccess());
    EXPECT_FALSE(test.allowsMetaRefresh());
    EXPECT_TRUE(test.allowsExtensions());
}

// The host reads where the suite is and where its temporary files go through the page test
// controller: the suite's folder, and a new owner-only folder in it.
TEST_F(KRTBulkIntelligenceInferenceControllerTest, ThePageTestControllerGivesTheSuitesFolderAndItsTemporaryFolder) {
    write("one.json", kAssistant);
    for (const fs::path& url : {suite.path(), suite / "one.json"}) {
        SCOPED_TRACE(url);
        auto made = Controller::initWithSuiteURL(url);
        ASSERT_TRUE(made);
        const KRTPageTestController& test = **made;
        EXPECT_EQ(test.subtestDirectory(), suite.path());
        const fs::path temporary = test.temporaryFilesDirectory();
        EXPECT_EQ(temporary.parent_path(), suite.path());
        EXPECT_TRUE(fs::is_directory(temporary) && fs::is_empty(temporary));
        EXPECT_EQ(fs::status(temporary).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(KRTBulkIntelligenceInferenceControllerTest, ARunThatCannotStartWithoutAResultsObjectStillEnds) {
    auto made = Controller::initWithSuiteURL(suite.path());
    ASSERT_TRUE(made);
    bool done = false;
    (*made)->runTestsAndStoreResultsIn(nullptr, [&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(fs::exists((*made)->temporaryFilesDirectory()));
    EXPECT_FALSE(KRTPageTestController::isRunningBulkInference());
}
