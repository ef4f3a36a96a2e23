// The generated extensions subtest's records and the judging of the store's lookup answers.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace vimble_extensions_subtest_tests {

using Subtest = KRTVimbleExtensionsSubtest;
using json = nlohmann::ordered_json;
using GenerationError = KRTVimbleExtensionsTools::GenerationError;
using Code = GenerationError::Code;

TEST(VimbleExtensionsSubtestConfiguration, PagesAndPromptAreRequiredAndAbsentScriptsStayOutOfTheWrittenForm) {
    for (const char* text : {R"({"pages": ["https://news.example/"]})", R"({"prompt": "Dim every page"})",
                             R"({"pages": ["https://news.example/"], "prompt": 3})"})
        EXPECT_FALSE(Subtest::Configuration::decode(json::parse(text)).ok()) << text;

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
    const auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint",
                                                                "Tints pages.", "", "paintbrush", KRTVimbleExtension::Color::blue, "Tint",
                                                                std::filesystem::path("/nonexistent"));
    const std::vector<Subtest::Output::WareyardResult> found{{42, "Night Reader", "Reads at night."}};
    const GenerationError refused{Code::unknown, "The policy refused."};
    const std::string unknownMessage = GenerationError::userMessage(Code::unknown);
    struct Case {
        const KRTVimbleExtension* extension;
        std::optional<std::string> message;
        std::optional<GenerationError> error;
        std::vector<Subtest::Output::WareyardResult> wareyard;
        json expected;
    };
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
        EXPECT_EQ(encoded.dump(), c.expected.dump());
    }
}

TEST(VimbleExtensionsSubtestOutput, ARefusalWithoutACodeIsReportedAsUnknownWithThePolicysReason) {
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

std::shared_ptr<KRTAvailableAppWithExtension> app(std::optional<std::string> storeID) {
    return std::make_shared<KRTAvailableAppWithExtension>(std::move(storeID), std::nullopt);
}

TEST(VimbleExtensionsSubtestLookup, AsksForTheFoundItemsWithAStoreIdentifierInTheSearchOrder) {
    const auto endpoint = *outside::URL::parse("https://lookup.store.example/lookup");
    struct Case {
        KRTWareyardExtensionSearchController::Apps apps;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "https://lookup.store.example/lookup?id="},
        {{app("7"), app(std::nullopt), app("3")}, "https://lookup.store.example/lookup?id=7,3"},
        {{app("5&x=1")}, "https://lookup.store.example/lookup?id=5%26x%3D1"},
    };
    for (const auto& c : cases) {
        const auto url = Subtest::lookupURL(endpoint, c.apps);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.expected);
        EXPECT_EQ(url->queryItems().size(), 1u) << c.expected;
    }
}

outside::DataTaskResult answer(int status, std::string_view body) {
    outside::URLResponse response{*outside::URL::parse("https://lookup.store.example/lookup?id="), status, {}};
    return std::pair{response, outside::Data(body.begin(), body.end())};
}

TEST(VimbleExtensionsSubtestLookup, TakesTheAnswersOrderAndRefusesABadStatusOrAnIncompleteEntry) {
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
        finish(std::nullopt, outside::Error("SilentStore", 1));
    }
};

TEST(VimbleExtensionsSubtestLookup, ASearchThatFindsNothingStillMakesOneRequestWithAnEmptyIdentifierList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/lookup", {200, {{"Content-Type", "application/json"}}, R"({"results": [{"trackId": 1, "trackName": "One", "description": "First."}]})"});
    KRTWareyardExtensionSearchController::Environment environment;
    environment.storeMedia = std::make_shared<SilentStore>();
    KRTWareyardExtensionSearchController search("com.zantic.MobileLumora.Extensions", "1", std::move(environment));

    std::optional<outside::Result<Subtest::WareyardResults>> result;
    Subtest::lookUpWareyardResults(search, "", *outside::URL::parse(server.url("/lookup")),
                                   [&](outside::Result<Subtest::WareyardResults> r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(result->ok()) << result->error().localizedDescription();
    EXPECT_EQ(**result, (Subtest::WareyardResults{{1, "One", "First."}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/lookup?id=");
}

KRTAgentControllerMetrics metricsOf(std::string agent) {
    KRTAgentControllerMetrics metrics;
    metrics.agentName = std::move(agent);
    return metrics;
}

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
    const Case cases[] = {
        {{{"creation", metricsOf("controller creation")}, {"policy", metricsOf("controller policy")}}, metricsOf("run policy"),
         {{"wareyardSearch", "terms"}, {"creation", "controller creation"}, {"policy", "run policy"}}},
        {{{"policy", metricsOf("controller policy")}}, std::nullopt, {{"wareyardSearch", "terms"}}},
        {{{"wareyardSearch", metricsOf("controller terms")}}, std::nullopt, {{"wareyardSearch", "controller terms"}}},
    };
    for (const auto& c : cases) {
        Subtest::AgentMetrics run{{"wareyardSearch", metricsOf("terms")}, {"policy", metricsOf("stale policy")}};
        Subtest::collectAgentMetrics(run, c.controller, c.policy);
        EXPECT_EQ(agentNames(run), c.expected);
    }
}

TEST(VimbleExtensionsSubtestDelegate, NamesOnlyTheHostsControllerAndSaysYesOnlyAfterTheQuestionReturned) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    auto controller = KRTVimbleExtensionsController::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store"));
    KRTWebExtensionsController::WebConfiguration profile;
    profile.base.settingsDirectory = dir.path() / "Default";
    auto host = KRTWebExtensionsController::make(std::move(profile));
    Subtest::ControllerDelegate delegate(host);
    EXPECT_EQ(delegate.allWebExtensionsControllers(*controller), std::vector<std::shared_ptr<KRTWebExtensionsController>>{host});

    std::vector<bool> answers;
    delegate.didRequestAuthorizationForExtensionCreation(*controller, [&](bool granted) { answers.push_back(granted); });
    delegate.didRequestAuthorizationForExtensionRefinement(*controller, [&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(scheduler.runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

}  // namespace vimble_extensions_subtest_tests
