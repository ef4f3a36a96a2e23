/*
 * Checks how a verification code is computed, formatted, counted down, shown in a row and copied.
 * The first tests build timeline contexts for chosen instants under a local virtual clock. The
 * view tests use the fixture's clock, which starts at 1111111109, one second before the code
 * changes. They advance that clock and then update the Inspector, since the checks read the
 * refreshed tree. The pasteboard and the defaults are shared beyond a single test, so they are
 * reset here explicitly.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXOpenURLWithinAppAction.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/WiFiAndCodes/Tests/VXVerificationCodesFixture.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeRow.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesList.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

const std::string nbsp = "\u00A0";

// The scheduler has to exist before wallNow() is read, because it supplies the virtual time. Both
// the entry date and the countdown then see the same instant, so the result depends only on the
// generator and unixSeconds.
VXVerificationCodeTimelineContext contextAt(const KRTTOTPGenerator& generator, double unixSeconds) {
    outside::dispatch::TestScheduler scheduler(outside::Date::fromUnixSeconds(unixSeconds));
    return VXVerificationCodeTimelineContext::make(generator, VXVerificationCodeTimelineView::entryDate(generator, outside::dispatch::wallNow()));
}

TEST(VerificationCodeTimelineContext, MatchesTheRFCTestVectorsAndCountsDownThePeriod) {
    struct Case {
        double unixSeconds;
        const char* code;  // empty: not checked
        std::int64_t secondsRemaining;
    };
    // The seconds follow from the position in the 30-second interval. 1111111109 is 29 seconds
    // past 1111111080, which leaves 1; 1111111111 is 1 second past 1111111110, which leaves 29;
    // 1234567890 is a multiple of 30, which leaves the full 30.
    const Case cases[] = {
        {59, "94287082", 1},            // the last whole second of an interval
        {60, "", 30},                   // the first second of the next
        {1111111109, "07081804", 1},
        {1111111111, "14050471", 29},
        {1234567890, "89005924", 30},
        {2000000000, "69279037", 10},
        {20000000000, "65353130", 10},
    };
    const auto generator = rfcGenerator(8);
    for (const Case& c : cases) {
        const auto context = contextAt(generator, c.unixSeconds);
        if (*c.code) {
            EXPECT_EQ(context.code, c.code) << c.unixSeconds;
            EXPECT_EQ(context.formattedCode, std::string(c.code).insert(4, nbsp)) << c.unixSeconds;
        }
        EXPECT_EQ(context.secondsRemaining, c.secondsRemaining) << c.unixSeconds;
        // Progress is the share of the period already used: 0 with 30 seconds left, about 0.967
        // with 1 left. It does not reach 1 within an interval.
        EXPECT_DOUBLE_EQ(context.progress, 1.0 - static_cast<double>(c.secondsRemaining) / 30) << c.unixSeconds;
    }
}

TEST(VerificationCodeTimelineContext, SplitsTheCodeAfterHalfItsDigits) {
    struct Case {
        std::int64_t digits;
        std::string formatted;
    };
    // Odd lengths put the shorter half first: 5 digits split as 2 and 3, 7 digits as 3 and 4. All
    // the codes are the trailing digits of 07081804, and leading zeros are kept, as in the 6-digit
    // 081804.
    const Case cases[] = {
        {5, "81" + nbsp + "804"},
        {6, "081" + nbsp + "804"},
        {7, "708" + nbsp + "1804"},
        {8, "0708" + nbsp + "1804"},
    };
    for (const Case& c : cases) EXPECT_EQ(contextAt(rfcGenerator(c.digits), 1111111109).formattedCode, c.formatted) << c.digits;
}

TEST(VerificationCodeTimelineContext, EdgesOfTheReadings) {
    outside::dispatch::TestScheduler scheduler(outside::Date::fromUnixSeconds(59));
    // The generator starts counting at 100, so the instant 59 lies before its first interval.
    const auto generator = rfcGenerator(6, 30, 100);
    EXPECT_EQ(formattedCode(generator, outside::Date::fromUnixSeconds(59)), "") << "no code before the start date";
}

// The countdown runs from the start of the entry's interval to now, rounded down, and is not
// limited: an entry read after its interval ended, or before it began, counts outside 1...30.
TEST(VerificationCodeTimelineContext, CountsDownFromTheEntrysIntervalToNowWithoutLimits) {
    const auto generator = rfcGenerator();
    {
        outside::dispatch::TestScheduler scheduler(outside::Date::fromUnixSeconds(1000.5));
        struct Case {
            double entryUnixSeconds;
            std::int64_t secondsRemaining;
        };
        // Traced at 1000.5: entry 999 belongs to the interval from 990, 10.5 seconds have passed,
        // rounded down to 10, which leaves 20. Entry 960 gives 30 - 40 = -10. Entry 4600 belongs
        // to the interval from 4590; -3589.5 rounds down to -3590 and gives 3620, where cutting
        // off the fraction would give 3619.
        const Case cases[] = {{990, 20}, {999, 20}, {960, -10}, {0, -970}, {1000 + 3600, 3620}};
        for (const Case& c : cases) {
            const auto date = outside::Date::fromUnixSeconds(c.entryUnixSeconds);
            const auto context = VXVerificationCodeTimelineContext::make(generator, date);
            EXPECT_EQ(secondsRemaining(generator, date), c.secondsRemaining) << c.entryUnixSeconds;
            EXPECT_EQ(context.secondsRemaining, c.secondsRemaining) << c.entryUnixSeconds;
            EXPECT_DOUBLE_EQ(context.progress, 1.0 - static_cast<double>(c.secondsRemaining) / 30) << c.entryUnixSeconds;
        }
    }
    outside::dispatch::TestScheduler scheduler(outside::Date::fromUnixSeconds(59));
    // Counted back from the start at 100, the intervals begin at 70 and 40. The instant 59 is 19
    // seconds into the one from 40, which leaves 11.
    EXPECT_EQ(VXVerificationCodeTimelineContext::make(rfcGenerator(6, 30, 100), outside::Date::fromUnixSeconds(59)).secondsRemaining, 11)
        << "before the start date the intervals extend backwards";
}

struct CodeViewsTest : VerificationCodesTest {
    // The general pasteboard is shared, so text copied by an earlier test could otherwise satisfy
    // a check here, or break the one that expects nothing to be copied.
    CodeViewsTest() { Pasteboard::general().setString(""); }
};

TEST_F(CodeViewsTest, TheRowShowsTheCurrentCodeAndRollsOverWithTheClock) {
    Inspector ui(VXVerificationCodeRow{codeAccount("Bank"), ""});
    auto code = ui.byText("0708" + nbsp + "1804");
    ASSERT_TRUE(code);
    EXPECT_EQ(code.accessibilityLabel(), "07081804") << "read without the space";
    EXPECT_TRUE(ui.byId("VerificationCodeField"));

    // Moves to 1111111110, the first second of the next interval. The expected code is the test
    // vector for 1111111111, which lies in the same interval.
    scheduler.advance(1s);
    ui.update();
    EXPECT_FALSE(ui.byText("0708" + nbsp + "1804"));
    EXPECT_TRUE(ui.byText("1405" + nbsp + "0471")) << "the next interval's code";
    // Now at 1111111139, the last second of that interval; one more second would change the code.
    scheduler.advance(29s);
    ui.update();
    EXPECT_TRUE(ui.byText("1405" + nbsp + "0471")) << "kept for the whole period";
}

TEST_F(CodeViewsTest, CopyingPutsTheUnformattedCodeOnThePasteboardMarkedSensitive) {
    Inspector ui(VXVerificationCodeRow{codeAccount("Bank"), ""});
    // The edit menu's "Copy" and the context menu's "Copy Code" both copy the current code.
    const auto edit = ui.root().editMenu();
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(edit[0].text(), "Copy");
    const auto menu = ui.root().contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text(), "Copy Code");
    EXPECT_EQ(menu[0].symbol(), "doc.on.doc");
    for (const auto& item : {edit[0], menu[0]}) {
        SCOPED_TRACE(item.text());
        // Cleared before each press, so the second menu item can't pass on what the first one
        // copied.
        Pasteboard::general().setString("");
        ASSERT_TRUE(item.press());
        auto items = Pasteboard::general().items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, "07081804");
        EXPECT_TRUE(items[0].isSensitive);
        // Checks only that an expiry is set, not which time it is.
        EXPECT_TRUE(items[0].expiresAt);
    }

    Pasteboard::general().setString("");
    ASSERT_TRUE(ui.byId("VerificationCodeField").performAccessibilityAction("Copy Code"));
    EXPECT_EQ(Pasteboard::general().string(), "07081804");
}

TEST_F(CodeViewsTest, OneClickOnTheCodeCopiesItWithTheSharedFeedback) {
    Inspector ui(VXVerificationCodeRow{codeAccount("Bank"), ""});
    ASSERT_TRUE(ui.byText("0708" + nbsp + "1804").tap());
    EXPECT_EQ(Pasteboard::general().string(), "07081804");
    EXPECT_TRUE(ui.byText("Copied"));
}

TEST_F(CodeViewsTest, TheCodeIsPrivacySensitiveExceptInDemoMode) {
    for (bool demo : {false, true}) {
        vx_defaults()->setBool(demo, KRTEnablePasswordManagerDemoModeKey);
        Inspector ui(VXVerificationCodeRow{codeAccount("Bank"), ""});
        EXPECT_EQ(ui.byText("0708" + nbsp + "1804").style("privacySensitive"), AnyTag(!demo)) << demo;
        EXPECT_TRUE(ui.byId("VerificationCodeField").byType<VXPrivacySensitive>().byText("0708" + nbsp + "1804")) << "inside the shared modifier";
    }
    // The loop ends with demo mode on, so the key is removed to keep the setting from reaching
    // later tests.
    vx_defaults()->removeObject(KRTEnablePasswordManagerDemoModeKey);
}

TEST_F(CodeViewsTest, AnAccountWithoutAGeneratorShowsNoCodeAndCopiesNothing) {
    // The nullopt must be passed explicitly, since codeAccount() otherwise supplies the RFC
    // generator.
    Inspector ui(VXVerificationCodeRow{codeAccount("Plain", std::nullopt), ""});
    EXPECT_FALSE(ui.byId("VerificationCodeField"));
    // The menu item is still there and can be pressed without a generator. The pasteboard must
    // keep the empty string the constructor put there.
    ASSERT_TRUE(ui.root().contextMenu().back().press());
    EXPECT_EQ(Pasteboard::general().string(), "");
}

TEST_F(CodeViewsTest, TheCountdownIsReadAsTheSecondsRemaining) {
    // The fixture's clock is in the last second of an interval, so the singular label comes first;
    // a second later the full 30 seconds are back.
    Inspector ui(VXVerificationCodeCountdownView{rfcGenerator()});
    EXPECT_TRUE(ui.byText("Expiring"));
    // A label titled "Expiring" whose icon is the progress view.
    const auto label = ui.byKind(Kind::label);
    ASSERT_TRUE(label);
    EXPECT_EQ(label.identifier(), "ExpiringCountdown");
    EXPECT_TRUE(label.byText("Expiring"));
    EXPECT_TRUE(label.byId("CountdownProgress"));
    EXPECT_EQ(ui.byId("ExpiringCountdown").accessibilityLabel(), "1 second remaining");
    scheduler.advance(1s);
    ui.update();
    EXPECT_EQ(ui.byId("ExpiringCountdown").accessibilityLabel(), "30 seconds remaining");

    // The wording is checked without a clock by setting the one field under test, which pins the
    // change from singular to plural between 1 and 2.
    VXVerificationCodeTimelineContext context;
    context.secondsRemaining = 1;
    EXPECT_EQ(CodeCountdownAccessibilityRepresentation::spokenText(context), "1 second remaining");
    context.secondsRemaining = 2;
    EXPECT_EQ(CodeCountdownAccessibilityRepresentation::spokenText(context), "2 seconds remaining");
}

}  // namespace
