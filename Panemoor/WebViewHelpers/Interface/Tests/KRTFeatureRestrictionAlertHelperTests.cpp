#include <gtest/gtest.h>

#include "Outside/Desktop/Workspace.h"
#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/Testing/SessionBusAddress.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFeatureRestrictionAlertHelper.h"

namespace {

// Copies the text, because a string_view may not outlive the call that passes it.
struct OpenedURLs final : outside::desktop::Workspace {
    std::vector<std::string> urls;
    void openURL(std::string_view url) override { urls.emplace_back(url); }
};

using outside::testing::SessionBusAddress;

class FeatureRestrictionAlertTest : public ::testing::Test {
protected:
    // The shared workspace is process-wide. gtest builds a fresh fixture for each test, so the
    // recorder starts empty.
    void SetUp() override { outside::desktop::Workspace::setShared(workspace_); }
    // Takes the recorder out again, so a later test does not write into this one's list.
    void TearDown() override { outside::desktop::Workspace::setShared(nullptr); }
    std::shared_ptr<OpenedURLs> workspace_ = std::make_shared<OpenedURLs>();
};

TEST_F(FeatureRestrictionAlertTest, ThePasscodeDecidesTheMessageButtonsAndWhatOpens) {
    struct Case {
        const char* name;
        std::optional<bool> passcode;  // none: no restrictions state on this system
        // Index into buttons that the fake alert returns: 0 is the first button, 1 is Cancel where
        // there is one.
        std::size_t choose;
        std::vector<std::string> buttons;
        bool opensSettings;
    };
    // Index 0 opens settings in the third row but merely closes the OK alert in the first two, so
    // the index alone cannot decide what opens.
    const Case cases[] = {
        {"no restrictions state", std::nullopt, 0, {"OK"}, false},
        {"no passcode", false, 0, {"OK"}, false},
        {"passcode, settings chosen", true, 0, {"Go to Hourveil Settings", "Cancel"}, true},
        {"passcode, cancelled", true, 1, {"Go to Hourveil Settings", "Cancel"}, false},
    };
    for (const auto& c : cases) {
        for (bool privateBrowsing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (privateBrowsing ? ", private browsing" : ", history"));
            // The recorder lives through all eight runs. Without this, the URL opened by the third
            // case would still be there in the fourth.
            workspace_->urls.clear();
            std::vector<KRTModalAlert> shown;
            KRTFeatureRestrictionAlertHelper::Environment environment;
            environment.runModalAlert = [&](const KRTModalAlert& alert) {
                shown.push_back(alert);
                return c.choose;
            };
            // Left unset for the first case, which is how the helper is told that there is no
            // restrictions state.
            if (c.passcode) environment.restrictionsPasscodeIsSet = [p = *c.passcode] { return p; };
            KRTFeatureRestrictionAlertHelper helper(environment);
            if (privateBrowsing) helper.displayPrivateBrowsingDenialAlert();
            else helper.displayHistoryClearingDenialAlert();
            // Must stop here on failure, as shown[0] is read next.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, privateBrowsing ? "Private Browsing Unavailable" : "Clearing History Unavailable");
            EXPECT_EQ(shown[0].buttons, c.buttons);
            EXPECT_EQ(shown[0].style, "informational");
            if (c.passcode.value_or(false))
                EXPECT_NE(shown[0].message.find("Hourveil passcode is enabled"), std::string::npos);
            else
                EXPECT_EQ(shown[0].message, "This setting has been configured by an app or device management.");
            // Compares the whole list, so a second opening or an unexpected URL fails too.
            EXPECT_EQ(workspace_->urls, c.opensSettings ? std::vector<std::string>{helper.hourveilSettingsURLString()} : std::vector<std::string>{});
        }
    }
}

TEST_F(FeatureRestrictionAlertTest, OneDenialAlertAtATime) {
    std::vector<std::string> titles;
    KRTFeatureRestrictionAlertHelper::Environment environment;
    // The callback needs the helper, yet the helper is built from the environment that holds the
    // callback. The pointer breaks that circle and is set before the first alert.
    KRTFeatureRestrictionAlertHelper* self = nullptr;
    environment.runModalAlert = [&](const KRTModalAlert& alert) -> std::size_t {
        // Recorded before the nested request, so a size of 1 marks the first alert. If the nested
        // request did get through, it would add a second title and not recurse further.
        titles.push_back(alert.title);
        // A request of the other kind while this alert is up is refused.
        if (titles.size() == 1) self->displayHistoryClearingDenialAlert();
        return 0;
    };
    KRTFeatureRestrictionAlertHelper helper(environment);
    self = &helper;
    helper.displayPrivateBrowsingDenialAlert();
    EXPECT_EQ(titles, std::vector<std::string>{"Private Browsing Unavailable"});
    // The kind refused a moment ago is accepted now, so the refusal ends with the alert.
    helper.displayHistoryClearingDenialAlert();
    EXPECT_EQ(titles, (std::vector<std::string>{"Private Browsing Unavailable", "Clearing History Unavailable"}));
    // An alert the desktop cannot show leaves the flag clear as well.
    {
        SessionBusAddress nowhere("unix:path=/nonexistent/lumora-test-bus");
        // Has no runModalAlert of its own, so it turns to the desktop, where the address above
        // leads to no bus.
        KRTFeatureRestrictionAlertHelper silent;
        silent.displayPrivateBrowsingDenialAlert();
    }
    // Goes through a different instance from the one that failed. The count would stay at 2 if the
    // failure left behind a flag that instances share.
    helper.displayPrivateBrowsingDenialAlert();
    EXPECT_EQ(titles.size(), 3u);
}

// Without a host's own alert the helper shows the desktop's modal alert and waits for it.
TEST_F(FeatureRestrictionAlertTest, WithoutAHostAlertTheDesktopShowsItAndItsAnswerCounts) {
    outside::testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon could not be started";
    SessionBusAddress onPrivateBus(bus.address());
    struct Case {
        bool passcode;
        std::optional<std::string> answer;  // the action pressed; none: dismissed
        // A flat list of pairs: the action's key, then its label.
        std::vector<std::string> actions;
        bool opensSettings;
    };
    const Case cases[] = {
        {true, "default", {"default", "Go to Hourveil Settings", "alternate", "Cancel"}, true},
        {true, "alternate", {"default", "Go to Hourveil Settings", "alternate", "Cancel"}, false},
        {true, std::nullopt, {"default", "Go to Hourveil Settings", "alternate", "Cancel"}, false},
        {false, "default", {"default", "OK"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.passcode ? "passcode, " : "no passcode, ") + c.answer.value_or("dismissed"));
        workspace_->urls.clear();
        outside::testing::NotificationServiceStandIn desktop{std::optional<std::optional<std::string>>(c.answer)};
        ASSERT_TRUE(desktop.ready());
        KRTFeatureRestrictionAlertHelper::Environment environment;
        // With runModalAlert left empty, the request takes the desktop route.
        environment.restrictionsPasscodeIsSet = [p = c.passcode] { return p; };
        KRTFeatureRestrictionAlertHelper helper(environment);
        helper.displayHistoryClearingDenialAlert();
        // The display call has waited for the answer, so both this list and the opened URLs are
        // settled by now.
        auto shown = desktop.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].summary, "Clearing History Unavailable");
        EXPECT_EQ(shown[0].body, c.passcode ? "Clearing your history is not available while a Hourveil passcode is enabled. You can manage this in "
                                              "Hourveil settings."
                                            : "This setting has been configured by an app or device management.");
        EXPECT_EQ(shown[0].actions, c.actions);
        EXPECT_EQ(workspace_->urls, c.opensSettings ? std::vector<std::string>{helper.hourveilSettingsURLString()} : std::vector<std::string>{});
    }
}

}  // namespace
