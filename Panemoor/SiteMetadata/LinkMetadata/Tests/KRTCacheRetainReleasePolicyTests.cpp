#include <gtest/gtest.h>

#include "Panemoor/SiteMetadata/LinkMetadata/KRTCacheRetainReleasePolicy.h"

namespace {

TEST(CacheRetainReleasePolicy, CountsRetainsAndEarlyReleases) {
    struct Step {
        char op;  // 'r' retain, 'l' release
        const char* key;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool retainedAfter;
        int purges;
    };
    const Case cases[] = {
        {"retain twice, release once", {{'r', "k"}, {'r', "k"}, {'l', "k"}}, true, 0},
        {"retain twice, release twice", {{'r', "k"}, {'r', "k"}, {'l', "k"}, {'l', "k"}}, false, 1},
        {"release before retain", {{'l', "k"}, {'r', "k"}}, false, 0},
        {"two early releases, three retains", {{'l', "k"}, {'l', "k"}, {'r', "k"}, {'r', "k"}, {'r', "k"}}, true, 0},
        {"empty key", {{'r', ""}, {'l', ""}, {'l', ""}}, false, 0},
    };
    for (const auto& c : cases) {
        int purges = 0;
        KRTCacheRetainReleasePolicy policy([&](const std::string& key) {
            EXPECT_EQ(key, "k");
            ++purges;
        });
        for (const auto& step : c.steps) {
            if (step.op == 'r') policy.retainEntryForKeyString(step.key);
            else policy.releaseEntryForKeyString(step.key);
        }
        EXPECT_EQ(policy.isEntryRetainedForKeyString("k"), c.retainedAfter) << c.name;
        EXPECT_EQ(purges, c.purges) << c.name;
    }
}

TEST(CacheRetainReleasePolicy, ListsRetainDuplicatesAndReportEachKeyOnce) {
    KRTCacheRetainReleasePolicy policy(nullptr);
    policy.retainEntriesForKeyStrings({"a", "a", "b"});
    policy.retainEntryWithKeyStringProvider([] { return std::string("a"); });
    EXPECT_EQ(policy.retainedKeyStrings(), (std::set<std::string>{"a", "b"}));
    policy.releaseEntriesForKeyStrings({"a", "a"});
    EXPECT_TRUE(policy.isEntryRetainedForKeyString("a"));
}

}  // namespace
