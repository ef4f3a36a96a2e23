#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/WebViewHelpers/WebView/KRTKnownTrackerFilter.h"

using namespace outside;

namespace {

TEST(KnownTrackerFilter, AnswersOwnersFromTheShippedList) {
    outside::testing::TemporaryDirectory bundle;
    std::filesystem::create_directories(bundle / "Resources");
    // The shipped bundle answers again afterwards: later tests of this program read its other resources.
    auto shipped = Bundle::named("Velloway");
    struct Restore {
        std::optional<std::filesystem::path> path;
        ~Restore() {
            if (path) (void)Bundle::registerNamed("Velloway", *path);
        }
    } restore{shipped.ok() ? std::optional(shipped->bundlePath()) : std::nullopt};
    ASSERT_TRUE(Bundle::registerNamed("Velloway", bundle.path()).ok());
    auto writeList = [&](const std::string& text) { std::ofstream(bundle / "Resources" / "KRTDuckDuckGoTDS.json") << text; };

    // Unreadable lists give nothing.
    EXPECT_TRUE(KRTKnownTrackerFilter::_createKnownTrackersDictionary().empty()) << "no list";
    for (const char* bad : {"not json", "[1, 2]", "\"text\""}) {
        writeList(bad);
        EXPECT_TRUE(KRTKnownTrackerFilter::_createKnownTrackersDictionary().empty()) << bad;
    }

    writeList(R"({"tracker.test": {"d": "Tracker Inc."}, "ads.test": {"d": "Ads Co", "x": 1},
                  "nameless.test": {"x": 1}, "odd.test": {"d": 7}, "plain.test": 3})");
    KRTKnownTrackerFilter filter;
    Value::Dictionary answer;
    filter.getKnownTrackersFromHighLevelDomains({"tracker.test", "site.test", "tracker.test", "nameless.test", "odd.test", "ads.test"},
                                                [&](Value::Dictionary d) { answer = std::move(d); });
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(*answer["tracker.test"].find("OwnerName")->asString(), "Tracker Inc.");
    EXPECT_EQ(*answer["ads.test"].find("OwnerName")->asString(), "Ads Co");
    bool called = false;
    filter.getKnownTrackersFromHighLevelDomains({}, [&](Value::Dictionary d) {
        called = true;
        EXPECT_TRUE(d.empty());
    });
    EXPECT_TRUE(called);
}

}  // namespace
