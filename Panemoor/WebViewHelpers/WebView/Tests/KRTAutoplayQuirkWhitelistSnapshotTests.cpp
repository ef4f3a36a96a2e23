#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileError.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistManager.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistSnapshot.h"

using namespace outside;

namespace {

Data plistOf(Value value) { return *plist::encode(value, plist::Format::XML); }

TEST(AutoplayQuirkWhitelistSnapshot, ParsesOnlyListsOfSmallQuirkTypes) {
    Value::Dictionary good;
    for (std::uint64_t i = 0; i <= 7; ++i) good["site" + std::to_string(i) + ".test"] = Value(i);
    std::optional<Error> error;
    auto snapshot = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(plistOf(Value(good)), &error);
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(error);
    EXPECT_EQ(snapshot->quirkTypeForDomain("site5.test"), 5u);
    EXPECT_EQ(snapshot->quirkTypeForDomain("www.site5.test"), 0u) << "exact keys only";
    EXPECT_EQ(snapshot->quirkTypeForDomain("absent.test"), 0u);
    auto again = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(snapshot->snapshotData());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *snapshot);

    const std::pair<const char*, Data> bad[] = {
        {"eight", plistOf(Value(Value::Dictionary{{"a.test", Value(std::int64_t{8})}}))},
        {"negative", plistOf(Value(Value::Dictionary{{"a.test", Value(std::int64_t{-1})}}))},
        {"string", plistOf(Value(Value::Dictionary{{"a.test", Value("1")}}))},
        {"real past the bits", plistOf(Value(Value::Dictionary{{"a.test", Value(8.5)}}))},
        {"negative real", plistOf(Value(Value::Dictionary{{"a.test", Value(-0.5)}}))},
        {"not a dictionary", plistOf(Value(Value::Array{Value(std::int64_t{1})}))},
        {"not a property list", Data{'n', 'o', 'p', 'e'}},
    };
    for (const auto& [name, data] : bad) {
        std::optional<Error> e;
        EXPECT_FALSE(KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(data, &e)) << name;
        ASSERT_TRUE(e) << name;
        EXPECT_TRUE(e->is(kFileErrorDomain, kFileReadCorruptFileError)) << name;
    }
}

TEST(AutoplayQuirkWhitelistSnapshot, ARealNumberCountsByItsUnsignedValue) {
    auto snapshot = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(
        plistOf(Value(Value::Dictionary{{"a.test", Value(1.5)}, {"b.test", Value(7.0)}, {"c.test", Value(std::int64_t{3})}})));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->quirkTypeForDomain("a.test"), 1u);
    EXPECT_EQ(snapshot->quirkTypeForDomain("b.test"), 7u);
    EXPECT_EQ(snapshot->quirkTypeForDomain("c.test"), 3u);
    // Kept as read: the list's own data comes back.
    auto again = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(snapshot->snapshotData());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *snapshot);
    EXPECT_EQ(std::hash<KRTAutoplayQuirkWhitelistSnapshot>{}(*again), std::hash<KRTAutoplayQuirkWhitelistSnapshot>{}(*snapshot));
    auto other = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(plistOf(Value(Value::Dictionary{{"a.test", Value(std::int64_t{2})}})));
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other == *snapshot);
}

TEST(AutoplayQuirkWhitelistSnapshot, ABooleanCountsAsTheNumberItIs) {
    auto snapshot = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(
        plistOf(Value(Value::Dictionary{{"yes.test", Value(true)}, {"no.test", Value(false)}, {"five.test", Value(std::int64_t{5})}})));
    ASSERT_TRUE(snapshot) << "a boolean does not fail the list";
    EXPECT_EQ(snapshot->quirkTypeForDomain("yes.test"), 1u);
    EXPECT_EQ(snapshot->quirkTypeForDomain("no.test"), 0u);
    EXPECT_EQ(snapshot->quirkTypeForDomain("five.test"), 5u);
    auto again = KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(snapshot->snapshotData());
    ASSERT_TRUE(again) << "nor does its binary form";
    EXPECT_EQ(*again, *snapshot);
}

TEST(AutoplayQuirkWhitelistManager, TheDownloadedListReplacesTheBuiltInOneWhenItParses) {
    outside::testing::TemporaryDirectory temporary;
    auto builtIn = temporary / "builtIn.plist";
    auto downloads = temporary / "downloads";
    std::filesystem::create_directories(downloads);
    auto write = [](const std::filesystem::path& file, const Data& data) { ASSERT_TRUE(writeFileAtomically(file, data)); };
    write(builtIn, plistOf(Value(Value::Dictionary{{"video.test", Value(std::int64_t{5})}})));
    struct Case {
        const char* name;
        std::optional<Data> downloaded;
        std::uint64_t video, music;
    };
    const Case cases[] = {
        {"none downloaded: built in", std::nullopt, 5, 0},
        {"a newer list", plistOf(Value(Value::Dictionary{{"music.test", Value(std::int64_t{1})}})), 0, 1},
        {"a corrupt list is ignored", plistOf(Value(Value::Dictionary{{"music.test", Value(std::int64_t{9})}})), 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRTAutoplayQuirkWhitelistManager manager(builtIn, downloads, "Sites", "1", "UpdateDate", 0);
        EXPECT_FALSE(manager.attemptsConfigurationUpdates());
        EXPECT_EQ(manager.downloadedWhitelistPath(), downloads / "Sites-1.plist");
        std::filesystem::remove(manager.downloadedWhitelistPath());
        if (c.downloaded) write(manager.downloadedWhitelistPath(), *c.downloaded);
        std::vector<std::uint64_t> answers;
        manager.quirksForDomain("video.test", [&](std::uint64_t q) { answers.push_back(q); });
        manager.quirksForDomain("music.test", [&](std::uint64_t q) { answers.push_back(q); });
        manager.quirksForDomain("www.video.test", [&](std::uint64_t q) { answers.push_back(q); });
        EXPECT_EQ(answers, (std::vector<std::uint64_t>{c.video, c.music, 0}));
    }
    // Read once: a list changed afterwards is not seen by the same manager.
    KRTAutoplayQuirkWhitelistManager manager(builtIn, downloads, "Sites", "2", "UpdateDate", 60);
    EXPECT_TRUE(manager.attemptsConfigurationUpdates());
    std::uint64_t answer = 99;
    manager.quirksForDomain("video.test", [&](std::uint64_t q) { answer = q; });
    EXPECT_EQ(answer, 5u);
    write(builtIn, plistOf(Value(Value::Dictionary{{"video.test", Value(std::int64_t{2})}})));
    manager.quirksForDomain("video.test", [&](std::uint64_t q) { answer = q; });
    EXPECT_EQ(answer, 5u);
    // Nothing readable at all: no quirks.
    KRTAutoplayQuirkWhitelistManager empty(temporary / "missing.plist", downloads, "Sites", "3", "UpdateDate", 0);
    empty.quirksForDomain("video.test", [&](std::uint64_t q) { answer = q; });
    EXPECT_EQ(answer, 0u);
    EXPECT_FALSE(KRTAutoplayQuirkWhitelistSnapshotTransformer().objectFromData(Data{'x'}));
}

TEST(AutoplayQuirkWhitelistManager, TheShippedListParses) {
    KRTAutoplayQuirkWhitelistManager manager;
    EXPECT_EQ(manager.updateInterval(), 86400);
    // The core library's controller keeps the list under the manager's settings.
    const auto& controller = manager.remotelyUpdatableDataController();
    EXPECT_EQ(controller.dataFormat(), 0);
    EXPECT_EQ(controller.resourceName(), "SitesAllowedToUseAutoplayQuirks");
    EXPECT_EQ(controller.resourceVersion(), "1");
    EXPECT_EQ(controller.updateDateDefaultsKey(), KRTAutoplayQuirksWhitelistConfigurationUpdateDateKey);
    EXPECT_TRUE(controller.attemptsConfigurationUpdates());
    ASSERT_TRUE(controller.builtInConfigurationURL());
    EXPECT_EQ(controller.builtInConfigurationURL()->filename(), "SitesAllowedToUseAutoplayQuirks.plist");
    auto bundle = Bundle::named("Panemoor");
    ASSERT_TRUE(bundle);
    auto data = bundle->dataForResource("SitesAllowedToUseAutoplayQuirks", "plist");
    ASSERT_TRUE(data);
    EXPECT_TRUE(KRTAutoplayQuirkWhitelistSnapshotTransformer().objectFromData(*data));
}

TEST(AutoplayQuirkWhitelistSnapshot, SignalsForAutoplayEvents) {
    struct Case {
        std::int64_t event;
        std::uint64_t flags;
        std::int64_t expected;
    };
    const std::int64_t current = 7;
    const Case cases[] = {
        {0, 0, 2}, {0, 7, 2},
        {1, 2, 3}, {1, 5, 3}, {1, 1, current}, {1, 4, current}, {1, 0, current},
        {2, 1, 3}, {2, 0, current},
        {3, 1, 2}, {3, 0, current},
        {4, 7, current}, {-1, 7, current},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTSignalToSendForAutoplayEventWithFlags(c.event, c.flags, current), c.expected) << c.event << "/" << c.flags;
}

}  // namespace
