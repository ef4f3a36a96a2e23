#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileError.h"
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
        {"real", plistOf(Value(Value::Dictionary{{"a.test", Value(1.5)}}))},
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
