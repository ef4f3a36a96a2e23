// The alert shown when verification codes cannot be used for automatic password changes.
#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/Tests/Support/SettingsAgentStandIn.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace {

using namespace outside::ui;
using Message = VXVerificationCodesDeniedMessage;

// Missing permission gets an explanation without buttons, while the app not being turned on gets
// two buttons. Each button is then pressed on a freshly built alert, with the binding and the
// request counter reset first, so one pass cannot affect the next.
TEST(VerificationCodesDeniedMessage, OffersToTurnOnAutoFillOnlyWhenTheAppIsNotTurnedOn) {
    outside::dispatch::TestScheduler scheduler;
    std::optional<Message> presented;
    Binding<std::optional<Message>> presenting([&] { return presented; }, [&](std::optional<Message> m) { presented = m; });
    int requests = 0;
    // Stands in for the real request: it counts the call and reports success at once.
    auto request = [&](std::function<void(bool)> done) {
        ++requests;
        done(true);
    };

    EXPECT_TRUE(alertActions(Message::userPermissionDenied, presenting, request).empty());
    EXPECT_EQ(messageText(Message::userPermissionDenied),
              "Tallykeep requires access to verification codes to automatically change vorerodid.");
    EXPECT_EQ(messageText(Message::appIsNotEnabledCredentialProvider),
              "You must turn on AutoFill from Tallykeep to automatically change vorerodid.");

    struct Case {
        const char* button;
        int requests;
    };
    for (const Case& c : {Case{"Cancel", 0}, Case{"Turn On AutoFill", 1}}) {
        SCOPED_TRACE(c.button);
        requests = 0;
        presented = Message::appIsNotEnabledCredentialProvider;
        Inspector ui(VStack(alertActions(Message::appIsNotEnabledCredentialProvider, presenting, request)));
        ASSERT_EQ(ui.root().allByKind(Kind::button).size(), 2u);
        ASSERT_TRUE(ui.byText(c.button).press());
        EXPECT_FALSE(presented);  // the alert closes first
        // Still zero right after the press for both buttons, because the request is queued.
        // Running the scheduler brings the count to 1 for "Turn On AutoFill" and leaves it at 0
        // for "Cancel".
        EXPECT_EQ(requests, 0);
        scheduler.runUntilIdle();
        EXPECT_EQ(requests, c.requests);
    }
}

// By default the password manager asks the authentication agent to turn it on as the
// caller's AutoFill source.
TEST(VerificationCodesDeniedMessage, TheDefaultRequestAsksTheAgentToTurnTheCallersProviderOn) {
    outside::dispatch::TestScheduler scheduler;
    lockwell::testing::SettingsAgentStandIn agent;
    std::optional<Message> presented = Message::appIsNotEnabledCredentialProvider;
    Binding<std::optional<Message>> presenting([&] { return presented; }, [&](std::optional<Message> m) { presented = m; });
    Inspector ui(VStack(alertActions(Message::appIsNotEnabledCredentialProvider, presenting, nullptr)));
    ASSERT_TRUE(ui.byText("Turn On AutoFill").press());
    EXPECT_TRUE(agent.agent().requests.empty());  // once the alert has closed
    scheduler.runUntilIdle();
    // Comparing the whole vector also proves that one press sends exactly one request.
    EXPECT_EQ(agent.agent().requests, std::vector<std::string>{std::string(JWXAgentSelector::requestToTurnOnCredentialProviderExtension)});
}

}  // namespace
