#include <algorithm>

#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/WebViewHelpers/WebView/KRTManagedWebContentSettings.h"

using namespace outside;

namespace {

struct Store : KRTManagedSettingsStore {
    std::optional<BlockedByFilter> setting;
    std::function<void()> changed;
    std::optional<BlockedByFilter> blockedByFilter() override { return setting; }
    Subscription subscribe(std::function<void()> c) override {
        changed = std::move(c);
        return Subscription();
    }
};

struct Filter : KRTWebContentFilter {
    std::vector<std::pair<std::string, std::function<void(bool)>>> asked;
    void evaluateURL(const std::string& url, std::function<void(bool)> completion) override { asked.emplace_back(url, std::move(completion)); }
};

// Hands out one filter, and counts how often it was asked for one.
struct FilterProvider : KRTWebContentFilterProvider {
    std::shared_ptr<Filter> filter = std::make_shared<Filter>();
    int made = 0;
    std::shared_ptr<KRTWebContentFilter> makeFilter() override {
        ++made;
        return filter;
    }
};

class ManagedWebContentSettingsTest : public ::testing::Test {
protected:
    std::shared_ptr<KRTManagedWebContentSettings> settings(std::int64_t policy, std::vector<std::optional<std::string>> blocked,
                                                          std::vector<std::optional<std::string>> allowed = {}) {
        store_->setting = KRTManagedSettingsStore::BlockedByFilter{policy, blocked, allowed, allowed};
        return KRTManagedWebContentSettings::make(store_, provider_);
    }
    bool blocked(const std::shared_ptr<KRTManagedWebContentSettings>& s, const char* url) { return s->isURLBlocked(*URL::parse(url)); }

    dispatch::TestScheduler scheduler_;
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    std::shared_ptr<FilterProvider> provider_ = std::make_shared<FilterProvider>();
    std::shared_ptr<Filter> filter_ = provider_->filter;
};

TEST_F(ManagedWebContentSettingsTest, NeverAllowedEntriesBlockTheirDomainsPrefixesAndWildcards) {
    auto s = settings(1, {"Example.com", "EXAMPLE.com", "*.wild.test", "news.test/sports", "https://www.full.test/", std::nullopt});
    EXPECT_EQ(s->getBlockedDomains().size(), 4u) << "entries differing only in case are one";
    EXPECT_TRUE(s->isWebContentRestrictionsEnabled());
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/", true},          {"https://www.example.com/a", true},
        {"https://a.b.EXAMPLE.com/", true},      {"https://notexample.com/", false},
        {"https://wild.test/", true},            {"https://x.wild.test/", true},
        {"https://xwild.test/", false},          {"https://news.test/sports", true},
        {"https://news.test/sports/today", true}, {"https://news.test/sports?x", true},
        {"https://news.test/sportsbook", false}, {"http://news.test/sports", false},
        {"https://full.test/any/page", true},    {"https://other.test/", false},
    };
    for (auto [url, expected] : cases) EXPECT_EQ(blocked(s, url), expected) << url;
    EXPECT_FALSE(blocked(s, "file:///etc/example.com")) << "no host: never blocked";
}

TEST_F(ManagedWebContentSettingsTest, OnlyAllowedDomainsBlockEverythingElse) {
    auto s = settings(3, {}, {"school.test"});
    EXPECT_FALSE(blocked(s, "https://school.test/"));
    EXPECT_FALSE(blocked(s, "https://library.school.test/"));
    EXPECT_TRUE(blocked(s, "https://games.test/"));

    // Restrictions that are taken away stop blocking (the lists go, and the policy with them).
    store_->setting.reset();
    store_->changed();
    EXPECT_FALSE(s->isWebContentRestrictionsEnabled());
    EXPECT_FALSE(blocked(s, "https://games.test/"));
}

TEST_F(ManagedWebContentSettingsTest, TheSystemFilterDecidesUnlistedURLsInBatches) {
    int notifications = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(KRTManagedWebContentSettingsDidChangeNotification, nullptr, nullptr,
                                                                    [&](const Notification&) { ++notifications; });
    auto s = settings(2, {"bad.test"}, {"good.test"});
    EXPECT_EQ(provider_->made, 0) << "no filter client until a URL needs one";
    EXPECT_TRUE(blocked(s, "https://bad.test/"));
    EXPECT_FALSE(blocked(s, "https://good.test/"));
    EXPECT_FALSE(blocked(s, "https://unknown.test/"));
    EXPECT_FALSE(blocked(s, "https://unknown.test/"));
    EXPECT_FALSE(blocked(s, "https://fine.test/"));
    scheduler_.runUntilIdle();
    ASSERT_EQ(filter_->asked.size(), 2u) << "each unlisted URL once; listed ones never";
    EXPECT_EQ(provider_->made, 1) << "the filter client is made once, for the first URL it is to decide";
    filter_->asked[0].second(true);
    filter_->asked[1].second(false);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(blocked(s, "https://unknown.test/"));
    EXPECT_FALSE(blocked(s, "https://fine.test/"));
    EXPECT_EQ(notifications, 1);
    // A refresh forgets the filter's verdicts.
    store_->changed();
    scheduler_.runUntilIdle();
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(blocked(s, "https://unknown.test/"));
}

TEST_F(ManagedWebContentSettingsTest, VerdictsAreRememberedForBoundedlyManyURLsTheLeastRecentlyAskedGoingFirst) {
    constexpr std::size_t limit = KRTURLBlockingCache::kMaximumRememberedVerdicts;
    auto s = settings(2, {"bad.test"});
    EXPECT_FALSE(blocked(s, "https://first.test/"));
    EXPECT_FALSE(blocked(s, "https://fine.test/"));
    scheduler_.runUntilIdle();
    ASSERT_EQ(filter_->asked.size(), 2u);
    filter_->asked[0].second(true);
    filter_->asked[1].second(false);
    scheduler_.runUntilIdle();
    ASSERT_TRUE(blocked(s, "https://first.test/")) << "the filter's verdict is remembered";

    auto askAbout = [&](const std::string& name, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) s->isURLBlocked(*URL::parse("https://" + name + std::to_string(i) + ".test/"));
        scheduler_.runUntilIdle();
    };
    // Whether fine.test is still remembered shows in whether the filter is asked about it anew.
    auto fineIsAskedAgain = [&] {
        auto timesAsked = [&] {
            return std::count_if(filter_->asked.begin(), filter_->asked.end(), [](const auto& a) { return a.first == "https://fine.test/"; });
        };
        auto before = timesAsked();
        EXPECT_FALSE(blocked(s, "https://fine.test/"));
        scheduler_.runUntilIdle();
        return timesAsked() > before;
    };
    askAbout("early", limit - 1);
    EXPECT_FALSE(fineIsAskedAgain()) << "still within the bound";
    askAbout("late", 1);
    EXPECT_FALSE(fineIsAskedAgain()) << "asked last, so not the one forgotten";
    askAbout("later", limit);
    EXPECT_TRUE(fineIsAskedAgain()) << "forgotten once the bound is passed, and worked out again";

    EXPECT_TRUE(blocked(s, "https://first.test/")) << "a blocked verdict is never the one forgotten";
    askAbout("evenLater", 2 * limit);
    EXPECT_TRUE(blocked(s, "https://first.test/"));
    EXPECT_TRUE(blocked(s, "https://bad.test/"));
}

TEST_F(ManagedWebContentSettingsTest, WithoutASettingNothingIsBlocked) {
    store_->setting.reset();
    auto s = KRTManagedWebContentSettings::make(store_, provider_);
    EXPECT_FALSE(s->isWebContentRestrictionsEnabled());
    EXPECT_FALSE(blocked(s, "https://anything.test/"));
    EXPECT_FALSE(KRTManagedWebContentSettings::sharedInstance()->isURLBlocked(*URL::parse("https://anything.test/")));
}

}  // namespace
