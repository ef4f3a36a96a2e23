// g++ 12 warns falsely that clearing an optional configuration through a binding reads
// uninitialised members (in the inlined optional move); the warning is off for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/SharedComponents/VXOpenInNewWindowsLabel.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::dispatch::TestScheduler;

namespace {

using Kind_ = VXConfirmOpeningManyWindowsItemKind;
using WindowsConfiguration = VXConfirmOpeningManyWindowsConfiguration<int>;

// Gives the ids 0 to n - 1 in rising order, and an empty list for 0. Tests use it both as input
// and as the expected opening order.
std::vector<int> range(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(i);
    return out;
}

// Records each opened id with the virtual time of its opening, so that tests can check the order
// and the pauses without real waiting.
class ConfirmOpeningManyWindowsTest : public ::testing::Test {
protected:
    // The returned function holds a pointer to the fixture, so queued openings must run while the
    // fixture is alive.
    std::function<void(const int&)> recorder() {
        return [this](const int& id) { opened.push_back({id, scheduler.now()}); };
    }
    std::vector<int> openedIDs() const {
        std::vector<int> out;
        for (const auto& [id, when] : opened) out.push_back(id);
        return out;
    }
    // Every window follows the one before by the pause, on the virtual clock.
    void expectPaced() const {
        // Starts at the second entry, so an empty or single-entry record has no pause to compare.
        for (std::size_t i = 1; i < opened.size(); ++i) EXPECT_EQ(opened[i].second - opened[i - 1].second, VXOpenWindowsInterval) << i;
    }

    TestScheduler scheduler;
    std::vector<std::pair<int, outside::dispatch::TimePoint>> opened;
};

TEST_F(ConfirmOpeningManyWindowsTest, OpensUpToNineAtOnceOneByOneAndAsksForTenOrMore) {
    struct Case {
        int count;
        bool asks;
    };
    // 9 and 10 lie on the two sides of the limit; 0 shows that an empty list neither asks nor
    // opens anything.
    for (const auto& c : std::vector<Case>{{0, false}, {1, false}, {9, false}, {10, true}, {25, true}}) {
        // The record is shared by all cases and must start empty. The clock is not reset, which
        // does no harm because only differences between times are compared.
        opened.clear();
        auto configuration = WindowsConfiguration::openWindowsOrConfirm(range(c.count), Kind_::items, recorder());
        EXPECT_EQ(configuration.has_value(), c.asks) << c.count;
        EXPECT_TRUE(opened.empty()) << "nothing opens inside the call: " << c.count;
        // The condition never holds, so the run is not cut short and carries on through the pauses
        // until the whole sequence has opened.
        scheduler.runUntil([] { return false; });
        if (c.asks) {
            EXPECT_TRUE(opened.empty()) << c.count;
            // When it asks, the ids are handed back in the configuration, so that a later
            // confirmation can open exactly these.
            EXPECT_EQ(configuration->ids, range(c.count));
            EXPECT_EQ(configuration->itemKind, Kind_::items);
        } else {
            EXPECT_EQ(openedIDs(), range(c.count));
            expectPaced();
        }
    }
}

TEST_F(ConfirmOpeningManyWindowsTest, TheSequenceRunsOnMainQueueWorkAndPausesAfterTheLastWindowToo) {
    openWindowsOneByOne<int>({7, 3}, recorder());
    EXPECT_TRUE(opened.empty()) << "it only starts the sequence";
    // Runs what is due now without moving the clock over the pause, so only the first window
    // opens.
    scheduler.runUntilIdle();
    EXPECT_EQ(openedIDs(), std::vector<int>{7});
    // Stops one millisecond short of the pause, and the next advance covers that millisecond,
    // which pins the second opening to the exact end of the interval.
    scheduler.advance(VXOpenWindowsInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(openedIDs(), std::vector<int>{7}) << "the next window waits for the pause";
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(openedIDs(), (std::vector<int>{7, 3}));
    // The sequence ends one interval after its last window: 7 opens at 0, 3 after one interval,
    // and the queue is empty after two.
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "the pause after the last window";
    scheduler.advance(VXOpenWindowsInterval);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ConfirmOpeningManyWindowsTest, ASetOpensInItsOwnOrder) {
    // A std::set iterates in ascending order, so 5, 1, 3 opens as 1, 3, 5.
    auto configuration = WindowsConfiguration::openWindowsOrConfirm(std::set<int>{5, 1, 3}, Kind_::items, recorder());
    EXPECT_FALSE(configuration);
    scheduler.runUntil([] { return false; });
    EXPECT_EQ(openedIDs(), (std::vector<int>{1, 3, 5}));
}

// A caller as every caller is: a command that stores the result in the view's own state, and
// the dialog bound to that state.
struct Opener {
    int count = 0;
    std::function<void(const int&)> openItem;
    Element body(Context& cx) const {
        // Starts with no configuration, so the dialog is closed at first. The button stores its
        // result here: an empty one keeps the dialog closed, a filled one presents it.
        auto pending = cx.state<std::optional<WindowsConfiguration>>("pending", std::nullopt);
        return confirmOpeningManyWindowsDialog<int>(
            Button(Text(std::string("Open All")),
                   [pending, n = count, open = openItem] { pending.set(WindowsConfiguration::openWindowsOrConfirm(range(n), Kind_::items, open)); }),
            pending.binding());
    }
};

TEST_F(ConfirmOpeningManyWindowsTest, TheAlertAsksAndOpenOpensAllWhileCancelOpensNothing) {
    // Twelve is above the limit, so the press must bring up the question and open nothing yet.
    Inspector ui(Opener{12, recorder()});
    EXPECT_FALSE(ui.alert().exists());
    ASSERT_TRUE(ui.byText("Open All").press());
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to open 12 items?");
    const auto message = ui.root().slot(Slot::alertMessage);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message[0].text(), "Each item opens in a separate window.");
    ASSERT_TRUE(ui.alert().byText("Cancel").press());
    EXPECT_FALSE(ui.alert().exists());
    // A further update would show the alert again if Cancel had hidden it but left the
    // configuration in the state.
    ui.update();
    EXPECT_FALSE(ui.alert().exists()) << "the question does not come back by itself";
    scheduler.runUntil([] { return false; });
    EXPECT_TRUE(opened.empty());

    // Pressing again after Cancel stores a new configuration, which shows that the cancelled one
    // does not block later questions.
    ASSERT_TRUE(ui.byText("Open All").press());
    ASSERT_TRUE(ui.byId("ConfirmOpeningManyWindowsOpenButton").press());
    // Checked before the scheduler runs, so closing does not depend on any window having opened.
    EXPECT_FALSE(ui.alert().exists()) << "the alert closes at once";
    scheduler.runUntil([] { return false; });
    EXPECT_EQ(openedIDs(), range(12));
    expectPaced();
}

TEST(ConfirmOpeningManyWindowsTexts, TitlesAndMessagesFollowTheKindAndTheDevice) {
    EXPECT_EQ(VXConfirmOpeningManyWindowsTitle(Kind_::items, 1), "Are you sure you want to open 1 item?");
    EXPECT_EQ(VXConfirmOpeningManyWindowsTitle(Kind_::wifiNetwork, 1), "Are you sure you want to open 1 Wi-Fi network?");
    EXPECT_EQ(VXConfirmOpeningManyWindowsTitle(Kind_::wifiNetwork, 11), "Are you sure you want to open 11 Wi-Fi networks?");
    EXPECT_EQ(VXConfirmOpeningManyWindowsMessage(Kind_::wifiNetwork), "Each Wi-Fi network opens in a separate window.");
    // The capability is switched on from here, so the Wi-Fi wording has to be checked above this
    // line and the WLAN wording below it.
    outside::ScopedDeviceCapability wapi("wapi", true);
    EXPECT_EQ(VXConfirmOpeningManyWindowsTitle(Kind_::wifiNetwork, 1), "Are you sure you want to open 1 WLAN?");
    EXPECT_EQ(VXConfirmOpeningManyWindowsTitle(Kind_::wifiNetwork, 10), "Are you sure you want to open 10 WLANs?");
    EXPECT_EQ(VXConfirmOpeningManyWindowsMessage(Kind_::wifiNetwork), "Each WLAN opens in a separate window.");
    // The wording for plain items stays the same with the capability on.
    EXPECT_EQ(VXConfirmOpeningManyWindowsMessage(Kind_::items), "Each item opens in a separate window.");
}

TEST(OpenInNewWindowsLabel, SingularOnlyForExactlyOne) {
    // Zero takes the plural, so the choice is between exactly one and everything else, not between
    // one and more than one.
    for (const auto& [count, text] : std::vector<std::pair<int, std::string>>{{0, "Open in New Windows"}, {1, "Open in New Window"}, {2, "Open in New Windows"}}) {
        Inspector ui(VXOpenInNewWindowsLabel{count});
        EXPECT_EQ(ui.root().text(), text) << count;
        EXPECT_EQ(ui.byKind(Kind::label).symbol(), "rectangle.badge.plus");
    }
}

}  // namespace
