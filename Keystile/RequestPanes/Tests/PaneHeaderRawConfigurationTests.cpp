/*
 * Exercises the three observable values behind a pane header: title, subtitle and icon. Each has
 * its own observers, which run only when that value becomes a different one. Equality and hash
 * follow the current values, so they change as the fields are set.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderRawConfiguration.h"

#include <gtest/gtest.h>

namespace {

using Raw = HZCredentialRequestPaneHeaderRawConfiguration;

TEST(PaneHeaderRawConfiguration, OnlyRealChangesNotifyAndOnlyTheirOwnObservers) {
    // The title starts absent and the others present, so both directions of change are covered:
    // setting a missing value and clearing an existing one.
    Raw raw(std::nullopt, "sub", HZTarnIcon::symbol("lock.fill"));
    int titleChanges = 0, subtitleChanges = 0, iconChanges = 0;
    auto t = raw.title.observe([&](const auto&, const auto&) { ++titleChanges; });
    auto s = raw.subtitle.observe([&](const auto&, const auto&) { ++subtitleChanges; });
    auto i = raw.icon.observe([&](const auto&, const auto&) { ++iconChanges; });

    raw.title.set("Sign in");
    EXPECT_EQ(titleChanges, 1);
    // Three sets that repeat the current values; the counters below must stay at 1, 0 and 0.
    raw.title.set("Sign in");
    raw.subtitle.set("sub");
    raw.icon.set(HZTarnIcon::symbol("lock.fill"));
    EXPECT_EQ(titleChanges, 1);
    EXPECT_EQ(subtitleChanges, 0);
    EXPECT_EQ(iconChanges, 0);
    raw.icon.set(HZTarnIcon::internalSymbol("lock.fill"));  // same name, other case
    EXPECT_EQ(iconChanges, 1);
    // Going from "sub" to no value counts as a change, just like a new text.
    raw.subtitle.set(std::nullopt);
    EXPECT_EQ(subtitleChanges, 1);
    EXPECT_EQ(raw.title.get(), "Sign in");
}

TEST(PaneHeaderRawConfiguration, EqualityAndHashByValue) {
    Raw empty1(std::nullopt, std::nullopt, std::nullopt), empty2(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_EQ(empty1.hashValue(), empty2.hashValue());

    Raw a("Title", "Sub", HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("com.example.app")));
    Raw sameAsA("Title", "Sub", HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("com.example.app")));
    // The texts match those of the first object, so the comparison below can fail only through the
    // icon.
    Raw otherIcon("Title", "Sub", HZTarnIcon::bundleSymbol("SecurityKeysIcon", "com.zantic.Keystile"));
    Raw absentSubtitle("Title", std::nullopt, std::nullopt);
    Raw emptySubtitle("Title", "", std::nullopt);
    EXPECT_TRUE(a == sameAsA);
    EXPECT_EQ(a.hashValue(), sameAsA.hashValue());
    EXPECT_FALSE(a == otherIcon);
    EXPECT_FALSE(absentSubtitle == emptySubtitle);
    // Absent and empty subtitles must differ in the hash too, so the hash has to take in whether a
    // value is present and not just its characters.
    EXPECT_NE(absentSubtitle.hashValue(), emptySubtitle.hashValue());

    // Equality follows later changes.
    sameAsA.icon.set(HZTarnIcon::websiteIcon({0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(a == sameAsA);
    // Giving the first object an equal icon of its own makes the two equal again, hash included. A
    // hash kept from before the change would fail here.
    a.icon.set(HZTarnIcon::websiteIcon({0x89, 'P', 'N', 'G'}));
    EXPECT_TRUE(a == sameAsA);
    EXPECT_EQ(a.hashValue(), sameAsA.hashValue());
}

}  // namespace
