// The desktop notification centre against a stand-in notification service on a private
// session bus. CTest runs the SessionBus tests under dbus-run-session; run by hand without a
// session bus they are skipped.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/UserNotifications/DesktopNotificationCenter.h"

using namespace outside::notifications;

using FakeNotificationService = outside::testing::NotificationServiceStandIn;

TEST(SessionBusUserNotifications, PostedNotificationsReachTheDesktopAndAnswersComeBack) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    // Declared before the centre, so it is destroyed after it: the centre stops its receiver
    // thread while the service still exists.
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::pair<std::string, UserNotificationResponse>> answers;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse r) { answers.emplace_back(id, r); });

    std::optional<outside::Status> posted;
    center.post({"first", "Tallykeep", "A password needs attention", "dialog-password"}, [&](outside::Status s) { posted = s; });
    // A null completion is allowed; the post is still sent.
    center.post({"second", "Tallykeep", "Another one", ""}, nullptr);
    // The completion comes through the main queue, so it is seen only once the scheduler has run.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(*posted);
    EXPECT_EQ(service.titles(), (std::vector<std::string>{"Tallykeep", "Tallykeep"}));

    service.act(2, std::nullopt);  // the user dismisses the second
    service.act(1, "default");   // and opens the first
    // Number 7 was not given to this centre, so respond() finds no entry and no third answer
    // appears.
    service.act(7, "default");   // another program's notification: not ours to answer
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() >= 2; }, std::chrono::seconds(10)));
    // The order is fixed: one receiver thread handles the signals as they come and queues each
    // answer on the main queue.
    EXPECT_EQ(answers[0], std::make_pair(std::string("second"), UserNotificationResponse::Dismissed));
    EXPECT_EQ(answers[1], std::make_pair(std::string("first"), UserNotificationResponse::DefaultAction));
}

namespace {

// Records the links it is asked to open instead of opening them.
class RecordingWorkspace final : public outside::desktop::Workspace {
public:
    void openURL(std::string_view url) override {
        // The centre opens links on its receiver thread while the test reads the list on its own,
        // hence the lock.
        std::lock_guard lock(mutex_);
        opened_.emplace_back(url);
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace

// Covers the three cases of respond(): a link that is clicked, a link whose notification is
// dismissed, and a click on a notification without a link.
TEST(SessionBusUserNotifications, ANotificationsLinkIsOpenedOnlyWhenTheUserClicksIt) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto workspace = std::make_shared<RecordingWorkspace>();
    // The centre looks the shared workspace up at each click, so replacing it here is enough to
    // catch the links.
    outside::desktop::Workspace::setShared(workspace);
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::string> answered;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse) { answered.push_back(id); });

    std::optional<outside::Status> posted;
    center.post({"opened", "Tallykeep", "One", "", "https://links.example/open"}, nullptr);
    center.post({"dismissed", "Tallykeep", "Two", "", "https://links.example/dismissed"}, nullptr);
    center.post({"plain", "Tallykeep", "Three", ""}, [&](outside::Status s) { posted = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));
    service.act(2, std::nullopt);
    service.act(3, "default");
    service.act(1, "default");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered.size() >= 3; }, std::chrono::seconds(10)));
    // No further wait is needed: respond() hands over the link before it queues the answer, so
    // after three answers the list is complete.
    EXPECT_EQ(workspace->opened(), (std::vector<std::string>{"https://links.example/open"}));
    // The workspace is shared by the whole process, so the recorder is taken out again before the
    // next test.
    outside::desktop::Workspace::setShared(nullptr);
}

// Four notifications get the numbers 1 to 4. The first is taken back, the second and third are
// closed without an answer, and only the fourth may still report one.
TEST(SessionBusUserNotifications, ANotificationTakenBackOrClosedByTheServiceAnswersNoMore) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::string> answered;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse) { answered.push_back(id); });
    std::optional<outside::Status> posted;
    center.post({"first", "Tallykeep", "Enter the code", ""}, nullptr);
    center.post({"expired", "Tallykeep", "One", ""}, nullptr);
    center.post({"closed", "Tallykeep", "Two", ""}, nullptr);
    center.post({"second", "Tallykeep", "Another one", ""}, [&](outside::Status s) { posted = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));

    center.remove("first");
    center.remove("never-posted");
    // Only number 1 was asked to close: remove() finds no entry for the unknown identifier and
    // returns before calling the service.
    EXPECT_EQ(service.closed(), std::vector<std::uint32_t>{1});
    // Reasons 1 and 3 lead to forget(), which drops the number without telling the response
    // handler.
    service.close(2, 1);  // expired
    service.close(3, 3);  // closed by a call
    service.act(1, "default");  // too late: it was taken back
    // The service's numbers, given again to notifications of its own, are not ours to answer.
    service.act(2, "default");
    service.act(3, std::nullopt);
    // Sent last on purpose: signals are handled in order, so once this answer is in, the earlier
    // ones have been dealt with.
    service.act(4, "default");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !answered.empty(); }, std::chrono::seconds(10)));
    // Runs the queue a little longer, so that an unwanted extra answer would have time to show up
    // in the comparison.
    scheduler.runUntilRealtime([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(answered, std::vector<std::string>{"second"});
}

// Compares a caution with a plain notification as the service receives them, then checks that both
// ways of ending, a click and an expiry, release whoever waits.
TEST(SessionBusUserNotifications, ACautionStaysUpWithItsOneButtonAndWhoWaitsHearsWhenItIsAnswered) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    UserNotification caution{"alert", "Export in progress", "Please try again.", "dialog-warning"};
    caution.defaultActionLabel = "OK";
    caution.caution = true;
    bool cautionAnswered = false, plainAnswered = false;
    center.postAwaitingAnswer(caution, [&] { cautionAnswered = true; });
    center.postAwaitingAnswer({"plain", "Tallykeep", "Two", ""}, [&] { plainAnswered = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return service.shown().size() == 2; }, std::chrono::seconds(10)));
    const auto shown = service.shown();
    // The action list holds key and label in turn: one action, whose label comes from
    // defaultActionLabel.
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "OK"}));
    EXPECT_EQ(shown[0].urgency, std::optional<std::uint8_t>(2));
    EXPECT_EQ(shown[0].expireTimeout, 0) << "a caution does not time out";
    // Without a label of its own the notification gets "Open".
    EXPECT_EQ(shown[1].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_FALSE(shown[1].urgency);
    EXPECT_EQ(shown[1].expireTimeout, -1);

    // Gives a handler that was wrongly queued at posting time the chance to run before the check.
    scheduler.runUntilIdle();
    EXPECT_FALSE(cautionAnswered) << "posted is not answered";
    // No response handler is set in this test; waiting handlers are released independently of it.
    service.act(1, "default");
    service.close(2, 1);  // the plain one expires: gone, so nobody waits for it any more
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cautionAnswered && plainAnswered; }, std::chrono::seconds(10)));
}

// The desktop-entry hint comes from the centre, not from the notification, so each of the four
// combinations that show() builds matters; three of them are sent here.
TEST(SessionBusUserNotifications, ACentreForAnApplicationPostsEveryNotificationAsThatApplications) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter own;
    // A second centre with connections of its own. Posts are synchronous and made from one thread,
    // so the service lists them in the order written below.
    DesktopNotificationCenter application("com.example.Passwords");
    UserNotification caution{"caution", "Tallykeep", "Three", ""};
    caution.caution = true;
    own.post({"own", "Tallykeep", "One", ""}, nullptr);
    application.post({"plain", "Tallykeep", "Two", ""}, nullptr);
    application.post(caution, nullptr);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return service.shown().size() == 3; }, std::chrono::seconds(10)));
    const auto shown = service.shown();
    EXPECT_EQ(shown[0].desktopEntry, "") << "the program's own centre names no other application";
    EXPECT_EQ(shown[1].desktopEntry, "com.example.Passwords");
    EXPECT_EQ(shown[2].desktopEntry, "com.example.Passwords");
    // This notification carries two hints, which checks that urgency and desktop entry are sent
    // together.
    EXPECT_EQ(shown[2].urgency, std::optional<std::uint8_t>(2)) << "a caution keeps its urgency";
}

// Needs no session bus, so unlike the tests above it is not skipped without one.
TEST(UserNotificationCenterTest, WithoutASessionBusPostingFails) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because setenv() may invalidate the pointer getenv() returned; afterwards `saved` is
    // only compared with null.
    const std::string restore = saved ? saved : "";
    // An address where no bus listens makes opening the connections fail, which leaves the centre
    // without a sending connection.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    outside::dispatch::TestScheduler scheduler;
    {
        // The centre reads the address when it is constructed, so it has to be made after the
        // variable was changed.
        DesktopNotificationCenter center;
        std::optional<outside::Status> posted;
        center.post({"x", "Title", "Body", ""}, [&](outside::Status s) { posted = s; });
        // No real-time wait is needed: show() fails at once and the completion is already queued.
        scheduler.runUntilIdle();
        ASSERT_TRUE(posted);
        ASSERT_FALSE(*posted);
        EXPECT_TRUE(posted->error().is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::ServiceUnavailable)));
        // A notification that cannot be shown is answered at once: nobody is left waiting.
        bool answered = false;
        center.postAwaitingAnswer({"y", "Title", "Body", ""}, [&] { answered = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answered);
    }
    // A variable that was not set before is removed again, since one set to an empty string would
    // not be the same to getenv().
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
