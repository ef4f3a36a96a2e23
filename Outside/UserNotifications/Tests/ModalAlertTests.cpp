// Alerts for processes without windows against a stand-in notification service on a private
// session bus (CTest runs the SessionBus tests under dbus-run-session; by hand they are
// skipped): what is shown, and which answer each action of the person gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/UserNotifications/ModalAlert.h"

using namespace outside::notifications;
using outside::Value;
using Service = outside::testing::NotificationServiceStandIn;

namespace {

// Carries a header, without which create() refuses, and titles for all three buttons, so a shown
// alert has three key and label pairs.
Value::Dictionary alertWithButtons() {
    return {{std::string(AlertKey::alertHeader), Value("Allow?")},
            {std::string(AlertKey::alertMessage), Value("Codes for a while.")},
            {std::string(AlertKey::defaultButtonTitle), Value("Allow")},
            {std::string(AlertKey::alternateButtonTitle), Value("Don’t Allow")},
            {std::string(AlertKey::otherButtonTitle), Value("Later")}};
}

}  // namespace

TEST(SessionBusModalAlert, ShowsItsTextsAndButtonsAndAnswersWithThePressedOne) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    // The last row has no action: the notification goes away without a button being pressed, which
    // has to count as cancel.
    const std::pair<std::optional<std::string>, AlertFlags> cases[] = {
        {"default", kAlertDefaultResponse}, {"alternate", kAlertAlternateResponse}, {"other", kAlertOtherResponse}, {std::nullopt, kAlertCancelResponse}};
    for (const auto& [action, expected] : cases) {
        Service service{std::optional<std::optional<std::string>>(action)};
        ASSERT_TRUE(service.ready());
        std::int32_t error = 1;
        auto alert = ModalAlert::create(0, kCautionAlertLevel, alertWithButtons(), &error);
        ASSERT_TRUE(alert) << error;
        EXPECT_EQ(error, 0);
        // 99 is a marker: the comparison below holds only if receiveResponse() has written the
        // answer.
        AlertFlags answer = 99;
        EXPECT_EQ(alert->receiveResponse(30, &answer), 0);
        EXPECT_EQ(answer, expected);
        auto shown = service.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].summary, "Allow?");
        EXPECT_EQ(shown[0].body, "Codes for a while.");
        // Notification actions travel as one flat list in which each key is followed by its label,
        // so three buttons make six strings.
        EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Allow", "alternate", "Don’t Allow", "other", "Later"}));
    }
}

TEST(SessionBusModalAlert, ShowsMarkupInItsMessageAsPlainText) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    Service service{std::optional<std::optional<std::string>>(std::optional<std::string>("default"))};
    ASSERT_TRUE(service.ready());
    auto dictionary = alertWithButtons();
    dictionary[std::string(AlertKey::alertMessage)] = Value("“<a href='x'>App</a>” & co");
    auto alert = ModalAlert::create(0, kCautionAlertLevel, dictionary, nullptr);
    ASSERT_TRUE(alert);
    AlertFlags answer = 99;
    EXPECT_EQ(alert->receiveResponse(30, &answer), 0);
    ASSERT_EQ(service.shown().size(), 1u);
    // Only &, < and > are escaped here. The straight quotes round x and the curly ones stay as
    // they are, and the lone & becomes &amp;.
    EXPECT_EQ(service.shown()[0].body, "“&lt;a href='x'&gt;App&lt;/a&gt;” &amp; co");
}

TEST(SessionBusModalAlert, AWithdrawnOrTimedOutAlertAnswersCancelAndIsClosed) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    Service service;  // nobody answers
    ASSERT_TRUE(service.ready());
    auto timed = ModalAlert::create(0, kNoteAlertLevel, alertWithButtons(), nullptr);
    ASSERT_TRUE(timed);
    AlertFlags answer = 99;
    // Running out of time is no error: the call still returns 0 and reports cancel as the answer.
    EXPECT_EQ(timed->receiveResponse(0.3, &answer), 0);
    EXPECT_EQ(answer, kAlertCancelResponse);

    auto withdrawn = ModalAlert::create(0, kNoteAlertLevel, alertWithButtons(), nullptr);
    ASSERT_TRUE(withdrawn);
    // cancel() may run before or after this thread enters receiveResponse(), and both orders have
    // to end the wait. The join comes before `answer` is read, since the thread writes to it.
    std::thread waiter([&] { withdrawn->receiveResponse(0, &answer); });
    withdrawn->cancel();
    waiter.join();
    EXPECT_EQ(answer, kAlertCancelResponse);
    // Both alerts went to the same service, so the timed-out one is closed as 1 and the withdrawn
    // one as 2.
    EXPECT_EQ(service.closed(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(ModalAlert, WithoutAHeaderOrASessionBusNothingIsShown) {
    std::int32_t error = 0;
    EXPECT_FALSE(ModalAlert::create(0, kStopAlertLevel, {}, &error));
    EXPECT_EQ(error, kAlertErrorInvalid);
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because the setenv() below may invalidate the pointer getenv() returned.
    const std::string restore = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(ModalAlert::create(0, kStopAlertLevel, alertWithButtons(), &error));
    EXPECT_EQ(error, kAlertErrorNoService);
    // The environment belongs to the whole process. A variable that was unset is unset again
    // rather than left empty, because the other tests skip on its absence.
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
