/*
 * Runs the store end to end in a temporary directory, then feeds the static compile() malformed
 * rule lists. Store completions are delivered through the queue that TestScheduler drives, so each
 * asynchronous call is followed by runUntilIdle() before its captured result is read. The static
 * compile() returns its result directly and needs no scheduler.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::contentrules::ContentRuleList;
using outside::contentrules::ContentRuleListStore;

TEST(ContentRuleListStore, StoresByIdentifierAndRefusesUnsafeOnes) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    const std::string rules = "[{\"trigger\":{\"url-filter\":\"ads\"},\"action\":{\"type\":\"block\"}},"
                              "{\"trigger\":{\"url-filter\":\"ads\\\\.ok\"},\"action\":{\"type\":\"ignore-previous-rules\"}}]";
    std::shared_ptr<const ContentRuleList> compiled;
    // The returned store pointer is a temporary that is gone before the scheduler runs, so the
    // queued compilation has to complete without the caller holding the store.
    ContentRuleListStore::make(dir / "store")->compileContentRuleList("a.list", rules, [&](auto list, auto) { compiled = list; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(compiled);
    EXPECT_TRUE(compiled->blocks("https://ads.example/"));
    EXPECT_FALSE(compiled->blocks("https://ads.ok/"));

    // Another store on the same directory (a later process) finds it.
    std::shared_ptr<const ContentRuleList> found;
    std::optional<outside::Error> missing;
    auto again = ContentRuleListStore::make(dir / "store");
    again->lookUpContentRuleList("a.list", [&](auto list, auto) { found = list; });
    again->lookUpContentRuleList("b.list", [&](auto, auto e) { missing = e; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rules().size(), 2u);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, 1);

    for (const char* bad : {"../escape", "", ".hidden", "a/b"}) {
        // Declared inside the loop so that an error from the previous identifier cannot satisfy
        // the assertion for this one.
        std::optional<outside::Error> refused;
        again->compileContentRuleList(bad, rules, [&](auto, auto e) { refused = e; });
        scheduler.runUntilIdle();
        ASSERT_TRUE(refused) << bad;
        EXPECT_EQ(refused->code, 4) << bad;
    }
    // Joined to the store directory, "../escape" plus ".json" would land here, one level above it.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.json"));
}

TEST(ContentRuleListStore, CompileRefusesMalformedRuleLists) {
    // In order: empty text, a top level that is no array, an element that is no object, a missing
    // url-filter, a missing action type, an unknown action type, an unclosed bracket in the
    // pattern, and css-display-none without a selector.
    const char* bad[] = {
        "", "{}", "[1]", "[{\"trigger\":{},\"action\":{\"type\":\"block\"}}]",
        "[{\"trigger\":{\"url-filter\":\"a\"},\"action\":{}}]",
        "[{\"trigger\":{\"url-filter\":\"a\"},\"action\":{\"type\":\"explode\"}}]",
        "[{\"trigger\":{\"url-filter\":\"[a\"},\"action\":{\"type\":\"block\"}}]",
        "[{\"trigger\":{\"url-filter\":\"a\"},\"action\":{\"type\":\"css-display-none\"}}]",
    };
    for (const char* text : bad) {
        auto compiled = ContentRuleListStore::compile(text);
        ASSERT_FALSE(compiled) << text;
        EXPECT_EQ(compiled.error().code, 2) << text;
    }
    auto good = ContentRuleListStore::compile(
        "[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"css-display-none\",\"selector\":\".ad\"}}]");
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)[0].selector, ".ad");
}

}  // namespace
