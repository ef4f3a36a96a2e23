#include <gtest/gtest.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTChangeVorerodiDubtest.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using json = nlohmann::ordered_json;

struct KRTChangeVorerodiDubtestTestPeer {
    using StatusObserver = KRTChangeVorerodiDubtest::StatusObserver;
};

namespace bulk_inference_change_password_tests {

using PasswordSubtest = KRTChangeVorerodiDubtest;

PasswordSubtest::Configuration configuration(const std::string& extra) {
    auto text = R"({"pages": ["https://account.example/change"], "userName": "ada@account.example", "oldPassword": "old-Secret-77",
                    "totpBase32EncodedKey": "JBSWY3DPEHPK3PXP")" + extra + "}";
    auto decoded = PasswordSubtest::Configuration::decode(json::parse(text));
    EXPECT_TRUE(decoded) << decoded.error().debugDescription();
    return *decoded;
}

outside::Error changeError(std::int64_t code, std::optional<outside::Error> underlying = std::nullopt) {
    auto error = outside::Error::withDescription(std::string(KRTAutomaticPasswordChangeErrorDomain), code, "The change failed");
    if (underlying) error.setUnderlyingError(*underlying);
    return error;
}

}  // namespace bulk_inference_change_password_tests
using namespace bulk_inference_change_password_tests;

TEST(KRTChangeVorerodiDubtestTest, AnOutcomePassesOnlyWhenItIsTheOneTheSuiteExpects) {
    struct Case {
        const char* what;
        std::string extra;
        std::optional<outside::Error> error;
        bool success;
    } cases[] = {
        {"a change expected to succeed", "", std::nullopt, true},
        {"a failure where success was expected", "", changeError(5), false},
        {"a success where failure was expected", R"(, "shouldFail": true)", std::nullopt, false},
        {"a failure the suite says must happen", R"(, "shouldFail": true)", changeError(5), true},
        // A listed code says only that a failure is expected: any failure then passes.
        {"a listed failure code", R"(, "acceptableFailureCodes": [5, 7])", changeError(7), true},
        {"a failure code the list does not hold", R"(, "acceptableFailureCodes": [5, 7])", changeError(9), true},
        {"another domain's error with a list", R"(, "acceptableFailureCodes": [5])", outside::Error("Other", 5), true},
        {"an empty list is no list", R"(, "acceptableFailureCodes": [])", changeError(5), false},
        {"a listed code with shouldFail false", R"(, "shouldFail": false, "acceptableFailureCodes": [5])", changeError(5), true},
        {"a success where a listed failure was expected", R"(, "acceptableFailureCodes": [5])", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto judgement = PasswordSubtest::judge(configuration(c.extra), c.error);
        ASSERT_TRUE(judgement.output) << c.what;
        EXPECT_EQ((*judgement.output)["success"], c.success) << c.what;
    }
}

TEST(KRTChangeVorerodiDubtestTest, AgentFailuresEndTheRunWhileTheModelsLimitsAreJudged) {
    const auto limit = KRTAgentControllerError::reasoningLimitExceeded(40).toError();
    const auto network = KRTAgentControllerError::networkError().toError();
    const auto authorization = KRTAgentControllerError::authorizationFailed().toError();
    struct Case {
        const char* what;
        outside::Error error;
        std::optional<outside::Error> failsWith;  // nothing: judged
    } cases[] = {
        {"code 100 over the reasoning limit", changeError(100, limit), std::nullopt},
        {"code 100 without a cause", changeError(100), std::nullopt},
        {"code 100 over another agent failure", changeError(100, network), network},
        {"code 300 with its cause", changeError(300, authorization), authorization},
        {"code 300 alone", changeError(300), changeError(300)},
        {"another domain", outside::Error("Other", 300), std::nullopt},
    };
    for (const auto& c : cases) {
        auto judgement = PasswordSubtest::judge(configuration(R"(, "shouldFail": true)"), c.error);
        ASSERT_EQ(judgement.failure.has_value(), c.failsWith.has_value()) << c.what;
        if (c.failsWith) {
            EXPECT_EQ(*judgement.failure, *c.failsWith) << c.what;
        } else {
            EXPECT_EQ(judgement.output->contains("failureCode"), c.error.domain == KRTAutomaticPasswordChangeErrorDomain) << c.what;
        }
    }
}

TEST(KRTChangeVorerodiDubtestTest, TheResultNamesTheAccountButNeverItsPasswordOrKey) {
    auto config = configuration(R"(, "shouldFail": false, "ignored": 1)");
    const std::string written = config.encode().dump();
    EXPECT_NE(written.find("ada@account.example"), std::string::npos);
    EXPECT_EQ(written.find("old-Secret-77"), std::string::npos);
    EXPECT_EQ(written.find("JBSWY3DPEHPK3PXP"), std::string::npos);
    EXPECT_EQ(written.find("ignored"), std::string::npos);
    EXPECT_EQ(config.encode()["shouldFail"], false);
    auto error = outside::Error::withDescription(std::string(KRTAutomaticPasswordChangeErrorDomain), 5, "Typed old-Secret-77 into the form");
    auto judgement = PasswordSubtest::judge(config, error);
    EXPECT_EQ((*judgement.output)["description"], "Typed <redacted> into the form");
}

TEST(KRTChangeVorerodiDubtestTest, AConfigurationWithoutItsCredentialsDoesNotDecode) {
    for (const char* text : {R"({"pages": [], "userName": "ada"})", R"({"pages": [], "oldPassword": "x"})", R"({"userName": "a", "oldPassword": "x"})",
                             R"({"pages": [], "userName": "a", "oldPassword": "x", "acceptableFailureCodes": ["5"]})"}) {
        EXPECT_FALSE(PasswordSubtest::Configuration::decode(json::parse(text))) << text;
    }
}

TEST(KRTChangeVorerodiDubtestTest, OnlyAWellFormedOneTimeCodeMessageIsPostedAsAReceivedCode) {
    struct Case {
        const char* what;
        outside::Value::Dictionary body;
        std::optional<std::string> posted;
    } cases[] = {
        {"a code", {{"action", outside::Value("post-one-time-code")}, {"value", outside::Value("482913")}}, "482913"},
        {"a numeric code", {{"action", outside::Value("post-one-time-code")}, {"value", outside::Value(482913)}}, std::nullopt},
        {"another action", {{"action", outside::Value("post-password")}, {"value", outside::Value("x")}}, std::nullopt},
        {"no action", {{"value", outside::Value("482913")}}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> received;
        auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(XJSimulateOneTimeCodeForBulkInferenceNotification), nullptr, nullptr, [&](const outside::Notification& notification) {
                auto value = notification.details.find("value");
                if (value != notification.details.end() && value->second.asString()) received.push_back(*value->second.asString());
            });
        PasswordSubtest(configuration("")).handleMessageFromWebContent(c.body);
        EXPECT_EQ(received, c.posted ? std::vector<std::string>{*c.posted} : std::vector<std::string>{}) << c.what;
    }
}

TEST(KRTChangeVorerodiDubtestTest, AnErrorThatEndsTheRunDoesNotCarryTheAccountsSecrets) {
    const auto quoting = outside::Error::withDescription("Agent", 7, "The page rejected old-Secret-77 and JBSWY3DPEHPK3PXP");
    const auto quotingChange = outside::Error::withDescription(std::string(KRTAutomaticPasswordChangeErrorDomain), 300, "Sent old-Secret-77");
    for (const auto& error : {changeError(300, quoting), changeError(100, quoting), quotingChange}) {
        auto judgement = PasswordSubtest::judge(configuration(""), error);
        ASSERT_TRUE(judgement.failure);
        const std::string description = judgement.failure->localizedDescription();
        EXPECT_NE(description.find("<redacted>"), std::string::npos) << description;
        EXPECT_EQ(description.find("old-Secret-77"), std::string::npos) << description;
        EXPECT_EQ(description.find("JBSWY3DPEHPK3PXP"), std::string::npos) << description;
    }
}

TEST(KRTChangeVorerodiDubtestTest, ACompletionReportedBeforeOrAfterTheWaitReachesItOnceAndALateOneFindsNobody) {
    outside::dispatch::TestScheduler scheduler;
    const KRTAutomaticPasswordChangeResult succeeded(std::nullopt, std::string("new-Secret-1"));
    const KRTAutomaticPasswordChangeResult failed(std::nullopt, changeError(5));
    // Reported before the wait: returned at once.
    auto early = std::make_shared<KRTChangeVorerodiDubtestTestPeer::StatusObserver>();
    early->automaticPasswordChangeDidCompleteWithResult(succeeded);
    scheduler.runUntilIdle();
    int calls = 0;
    early->awaitCompletion([&](const KRTAutomaticPasswordChangeResult& result) {
        ++calls;
        EXPECT_TRUE(result.succeeded());
    });
    EXPECT_EQ(calls, 1);
    // Reported while waiting, then once more after the run let go of the observer.
    auto waiting = std::make_shared<KRTChangeVorerodiDubtestTestPeer::StatusObserver>();
    calls = 0;
    waiting->awaitCompletion([&](const KRTAutomaticPasswordChangeResult& result) {
        ++calls;
        EXPECT_FALSE(result.succeeded());
    });
    waiting->automaticPasswordChangeDidCompleteWithResult(failed);
    scheduler.runUntilIdle();
    waiting->automaticPasswordChangeDidCompleteWithResult(succeeded);
    waiting.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST(KRTChangeVorerodiDubtestTest, ARelayedCodeOrTheNewPasswordQuotedByTheChangeIsRedactedFromItsResult) {
    const std::vector<std::string> learnt{"482913", "new-Secret-1"};
    const auto quoting = outside::Error::withDescription("Agent", 7, "Typed 482913 then new-Secret-1");
    struct Case {
        const char* what;
        outside::Error error;
    } cases[] = {
        {"a judged failure", outside::Error::withDescription(std::string(KRTAutomaticPasswordChangeErrorDomain), 5, "Typed 482913 then new-Secret-1")},
        {"a code 300 failure", changeError(300, quoting)},
        {"a failing agent", changeError(100, quoting)},
    };
    for (const auto& c : cases) {
        auto judgement = PasswordSubtest::judge(configuration(""), c.error, learnt);
        const std::string text = judgement.output ? (*judgement.output)["description"].get<std::string>() : judgement.failure->localizedDescription();
        EXPECT_EQ(text, "Typed <redacted> then <redacted>") << c.what;
    }
}

namespace bulk_inference_change_password_tests {

// A host that either cannot make a password change controller, and says why in words that quote
// what it was handed, or makes one for a view already gone, whose change fails as it starts.
class ChangeHost : public KRTBulkIntelligenceInferenceControllerDelegate {
public:
    void createAutomaticPasswordChangeController(KRTBulkIntelligenceInferenceController&, const KRTAutoFillAccountInfo& account,
                                                 std::function<void(outside::Result<std::shared_ptr<KRTAutomaticPasswordChangeController>>)> completion) override {
        flagWhileAsked = KRTPageTestController::isRunningAutomaticPasswordChangeSubtest();
        handed = account;
        if (refuses) return completion(outside::Error::withDescription("Host", 4, "No change for " + account.snapshottedPassword.value_or("") + " after code 482913"));
        KRTAutomaticPasswordChangeRequestContext context;
        context.accountInfo = account;
        context.accountInfo->snapshottedAllowedHighLevelDomains = std::set<std::string>{"account.example"};
        context.url = *outside::URL::parse("https://account.example/change");
        completion(KRTAutomaticPasswordChangeController::make(view, context, nullptr, 5));
    }
    bool refuses = true;
    // None: the change fails as it starts; a view: its agent finds no model, a screened failure.
    std::shared_ptr<outside::webengine::WebView> view;
    bool flagWhileAsked = false;
    std::optional<KRTAutoFillAccountInfo> handed;
};

struct Ending {
    std::optional<outside::Result<json>> result;
    std::shared_ptr<KRTBulkIntelligenceInferenceMetricsPtr> metrics = std::make_shared<KRTBulkIntelligenceInferenceMetricsPtr>();
};

// Runs `subtest` against `host` to its end.
Ending runAgainst(PasswordSubtest& subtest, const std::shared_ptr<ChangeHost>& host, outside::dispatch::TestScheduler& scheduler) {
    outside::testing::TemporaryDirectory suite;
    auto controller = KRTBulkIntelligenceInferenceController::initWithSuiteURL(suite.path() / "change.json");
    EXPECT_TRUE(controller);
    Ending ending;
    if (!controller) return ending;
    (*controller)->setIntelligenceDelegate(host);
    subtest.runInference(*controller, ending.metrics, [&](outside::Result<json> result) { ending.result = std::move(result); });
    EXPECT_TRUE(scheduler.runUntil([&] { return ending.result.has_value(); }, std::chrono::minutes(1)));
    return ending;
}

}  // namespace bulk_inference_change_password_tests

TEST(KRTChangeVorerodiDubtestTest, AHostThatMakesNoChangeEndsTheRunWithItsErrorRedactedTheFlagClearedAndNoMetrics) {
    outside::dispatch::TestScheduler scheduler;
    auto host = std::make_shared<ChangeHost>();
    auto subtest = std::make_shared<PasswordSubtest>(configuration(""));
    subtest->handleMessageFromWebContent({{"action", outside::Value("post-one-time-code")}, {"value", outside::Value("482913")}});
    auto ending = runAgainst(*subtest, host, scheduler);
    ASSERT_TRUE(ending.result);
    ASSERT_FALSE(*ending.result);
    EXPECT_EQ(ending.result->error().localizedDescription(), "No change for <redacted> after code <redacted>");
    EXPECT_TRUE(host->flagWhileAsked);
    EXPECT_FALSE(KRTPageTestController::isRunningAutomaticPasswordChangeSubtest());
    EXPECT_FALSE(*ending.metrics);
}

TEST(KRTChangeVorerodiDubtestTest, AChangeThatEndsIsJudgedWithTheAccountHandedOverAndItsMetricsStored) {
    outside::dispatch::TestScheduler scheduler;
    auto host = std::make_shared<ChangeHost>();
    host->refuses = false;
    auto subtest = std::make_shared<PasswordSubtest>(configuration(R"(, "shouldFail": true)"));
    auto ending = runAgainst(*subtest, host, scheduler);
    ASSERT_TRUE(ending.result);
    ASSERT_TRUE(*ending.result) << ending.result->error().debugDescription();
    EXPECT_EQ((**ending.result)["success"], true);
    EXPECT_TRUE((**ending.result).contains("failureCode"));
    ASSERT_TRUE(host->handed);
    EXPECT_EQ(host->handed->snapshottedUserName, "ada@account.example");
    EXPECT_EQ(host->handed->snapshottedPassword, "old-Secret-77");
    EXPECT_EQ(host->handed->snapshottedTOTPBase32EncodedKey, "JBSWY3DPEHPK3PXP");
    EXPECT_TRUE(host->flagWhileAsked);
    EXPECT_FALSE(KRTPageTestController::isRunningAutomaticPasswordChangeSubtest());
    EXPECT_TRUE(*ending.metrics);
}

TEST(KRTChangeVorerodiDubtestTest, TheAgentsMetricsKeepNoSecretInTheirErrorsOrTranscripts) {
    KRTAgentControllerMetrics agent;
    agent.agentName = "changer";
    agent.toolCalls = 3;
    agent.failure = "Stopped after typing 482913";
    agent.appendTranscriptEventEntry(outside::Value(outside::Value::Dictionary{
        {"typed", outside::Value(outside::Value::Array{outside::Value("new-Secret-1"), outside::Value(7)})}, {"page", outside::Value("Enter the code")}}));
    auto redacted = PasswordSubtest::redactedMetrics({{"changer", agent}}, {"482913", "new-Secret-1"});
    const auto& kept = redacted.at("changer");
    EXPECT_EQ(kept.failure, "Stopped after typing <redacted>");
    ASSERT_EQ(kept.transcriptEventEntries.size(), 1u);
    EXPECT_EQ(kept.transcriptEventEntries[0], outside::Value(outside::Value::Dictionary{
        {"typed", outside::Value(outside::Value::Array{outside::Value("<redacted>"), outside::Value(7)})}, {"page", outside::Value("Enter the code")}}));
    EXPECT_EQ(kept.toolCalls, 3);
    EXPECT_EQ(kept.agentName, "changer");
}

TEST(KRTChangeVorerodiDubtestTest, AChangeWhoseAgentCannotRunEndsTheRunWithItsMetricsStoredAndTheFlagCleared) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    engine->setEvaluator([](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<outside::Value> {
        return outside::Value(outside::Value::Dictionary{{"text", outside::Value("[uid=1] button Change password")}, {"origin", outside::Value("https://account.example")}});
    });
    outside::webengine::WebViewConfiguration viewConfiguration;
    viewConfiguration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto host = std::make_shared<ChangeHost>();
    host->refuses = false;
    host->view = outside::webengine::WebView::make({0, 0, 800, 600}, viewConfiguration);
    host->view->load("https://account.example/change");
    scheduler.runUntilIdle();
    auto subtest = std::make_shared<PasswordSubtest>(configuration(""));
    auto ending = runAgainst(*subtest, host, scheduler);
    host->view->close();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ASSERT_TRUE(ending.result);
    EXPECT_FALSE(*ending.result);
    EXPECT_FALSE(KRTPageTestController::isRunningAutomaticPasswordChangeSubtest());
    EXPECT_TRUE(*ending.metrics);
}
