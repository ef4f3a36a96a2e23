#include <gtest/gtest.h>

#include <memory>

#include "Outside/Desktop/NetworkActivityAnalytics.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyTransparencyController.h"
#include "Panemoor/StartPage/Privacy/Tests/PrivacyLogRecords.h"
#include "Panemoor/StartPage/Privacy/_KRTPrivacyTransparencyBindings.h"

namespace {

using namespace outside;
namespace netactivity = outside::desktop::netactivity;
using outside::log::Level;

struct RecordingFeed : netactivity::UsageFeed {
    bool accepts = true;
    std::optional<Error> replyError;
    std::vector<Value::Dictionary> actions;
    bool performNetworkDomainsAction(const Value::Dictionary& options, std::function<void(std::optional<Error>)> reply) override {
        actions.push_back(options);
        if (accepts) reply(replyError);
        return accepts;
    }
};

struct AnalyticsService {
    std::shared_ptr<RecordingFeed> feed = std::make_shared<RecordingFeed>();
    std::string endpointAsked;
    int loads = 0;

    netactivity::Libraries libraries() {
        netactivity::Libraries libraries;
        libraries.makeWorkspace = [this](const std::string& endpoint) {
            endpointAsked = endpoint;
            return std::make_shared<netactivity::Workspace>();
        };
        libraries.makeUsageFeed = [this](const std::shared_ptr<netactivity::Workspace>&) { return feed; };
        libraries.endpointName = "analytics.endpoint";
        libraries.clearHistoryKey = "clear";
        libraries.bundleIdentifiersKey = "bundles";
        libraries.startDateKey = "start";
        libraries.endDateKey = "end";
        return libraries;
    }
};

class PrivacyTransparencyController : public ::testing::Test {
protected:
    void install(std::function<std::optional<netactivity::Libraries>()> loader) {
        netactivity::setLibrariesLoader([this, loader = std::move(loader)] {
            ++service.loads;
            return loader();
        });
        privacy_transparency::resetBindingsForTesting();
    }
    void TearDown() override {
        netactivity::setLibrariesLoader({});
        privacy_transparency::resetBindingsForTesting();
    }

    AnalyticsService service;
    PrivacyLogRecords logs;
};

TEST_F(PrivacyTransparencyController, WithoutTheServiceAnswersNoAndLoadsOnlyOnce) {
    install([] { return std::nullopt; });
    EXPECT_FALSE(KRTPrivacyTransparencyController::removeHostnames({"tracker.example"}));
    EXPECT_FALSE(KRTPrivacyTransparencyController::removeHostnames({"tracker.example"}));
    EXPECT_EQ(service.loads, 1);
    EXPECT_EQ(logs.messages("PrivacyTransparency", Level::Fault), std::vector<std::string>{"Failed to load Ailwatch frameworks"});
}

TEST_F(PrivacyTransparencyController, TreatsAMissingExportAsAMissingService) {
    install([this] {
        auto libraries = service.libraries();
        libraries.endDateKey.reset();
        return std::optional(libraries);
    });
    EXPECT_FALSE(KRTPrivacyTransparencyController::removeHostnames({"a.example"}));
    EXPECT_TRUE(service.feed->actions.empty());
    EXPECT_EQ(logs.messages("PrivacyTransparency", Level::Fault).size(), 1u);
}

TEST_F(PrivacyTransparencyController, AsksToForgetTheHostnamesForTheBrowserOverAllDates) {
    install([this] { return std::optional(service.libraries()); });
    ASSERT_TRUE(KRTPrivacyTransparencyController::removeHostnames({"a.example", "b.example"}));
    EXPECT_EQ(service.endpointAsked, "analytics.endpoint");
    ASSERT_EQ(service.feed->actions.size(), 1u);
    const Value options(service.feed->actions[0]);
    const Value* clear = options.find("clear");
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(clear->find("bundles"), nullptr);
    EXPECT_EQ(*clear->find("bundles"), Value(Value::Dictionary{{"com.zantic.Lumora", Value(Value::Array{"a.example", "b.example"})}}));
    ASSERT_TRUE(clear->find("start") && clear->find("start")->asDate());
    ASSERT_TRUE(clear->find("end") && clear->find("end")->asDate());
    EXPECT_LT(clear->find("start")->asDate()->secondsSinceReferenceDate, -6e10);
    EXPECT_GT(clear->find("end")->asDate()->secondsSinceReferenceDate, 6e10);
}

TEST_F(PrivacyTransparencyController, AnswersWhetherTheRequestWasTakenNotHowItEnded) {
    install([this] { return std::optional(service.libraries()); });
    service.feed->replyError = Error::withDescription("analytics", 5, "gone");
    EXPECT_TRUE(KRTPrivacyTransparencyController::removeHostnames({"a.example"}));
    EXPECT_EQ(logs.messages("PrivacyTransparency", Level::Error), std::vector<std::string>{"Error deleting network domain data analytics 5"});

    service.feed->accepts = false;
    EXPECT_FALSE(KRTPrivacyTransparencyController::removeHostnames({"a.example"}));
    EXPECT_EQ(logs.messages("PrivacyTransparency", Level::Error).back(), "Unable to perform network domains actions");
}

}  // namespace
