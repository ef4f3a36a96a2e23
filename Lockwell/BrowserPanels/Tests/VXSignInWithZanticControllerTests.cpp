// The password manager's client of the vendor sign-in service, and the recently-deleted footer
// the browser reads through the library's extras.
#include <gtest/gtest.h>

#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedDetailFooter.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/MediaController.h"
#include "Outside/VendorAccounts/SignInController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace va = outside::vendoraccounts;

namespace {

class RecordingMedia final : public va::MediaController {
public:
    void appIconForBundleID(std::string bundleID, va::AppIconSize size, IconCompletion completion) override {
        asked.emplace_back(bundleID, size);
        completion(va::AppIcon{"/icons/" + bundleID + ".png", size.width, size.height});
    }
    void cancelAppIconRequestForBundleID(std::string bundleID, std::function<void()> completion) override {
        cancelled.push_back(bundleID);
        completion();
    }
    std::vector<std::pair<std::string, va::AppIconSize>> asked;
    std::vector<std::string> cancelled;
};

class SignInWithZanticTest : public ::testing::Test {
protected:
    SignInWithZanticTest() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.message.find("Sign in with Zantic") != std::string::npos || r.message.find("Recently Deleted") != std::string::npos)
                logged.push_back({r.level, r.message});
        });
    }
    ~SignInWithZanticTest() override {
        scheduler.runUntilIdle();
        outside::log::setSinkForTesting(nullptr);
        outside::log::setDebugLoggingEnabled(false);
        va::MediaController::setShared(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::vector<std::pair<outside::log::Level, std::string>> logged;
};

}  // namespace

TEST_F(SignInWithZanticTest, TheHealthCheckRunsOnlyForASignedInAccountAndIsOnlyLogged) {
    const VXSignInWithZanticController controller;
    controller.performHealthCheckInBackground();
    scheduler.runUntilIdle();
    EXPECT_TRUE(logged.empty()) << "no primary account: nothing is done or logged";

    auto store = va::VendorAccountStore::defaultStore();
    ASSERT_TRUE(store->setPrimaryAccount(va::VendorAccount{"001", "Ada Park", std::nullopt}));
    controller.performHealthCheckInBackground();
    scheduler.runUntilIdle();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, outside::log::Level::Debug);
    EXPECT_EQ(logged[0].second, "Sign in with Zantic health check completed.");

    std::ofstream(store->directory() / "sign-ins.json") << "[broken";
    controller.performHealthCheckInBackground();
    scheduler.runUntilIdle();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].first, outside::log::Level::Error);
    EXPECT_EQ(logged[1].second.rfind("Sign in with Zantic health check failed with error: ", 0), 0u) << logged[1].second;
}

TEST_F(SignInWithZanticTest, GroupRequestsAndIconsPassThroughToTheService) {
    ASSERT_TRUE(va::VendorAccountStore::defaultStore()->setPrimaryAccount(va::VendorAccount{"001", "Ada Park", std::nullopt}));
    const VXSignInWithZanticController controller;
    std::vector<std::string> answers;
    auto record = [&answers](const char* name) {
        return [&answers, name](outside::Status s) { answers.push_back(std::string(name) + (s ? ":ok" : ":" + s.error().localizedDescription())); };
    };
    controller.leaveGroupWithContext({"001", std::nullopt, "family"}, record("leave"));
    controller.deleteAllItemsFromDepartedGroupWithContext({"001", std::nullopt, "family"}, record("departed"));
    controller.participantRemovedWithContext({"001", std::nullopt, "family"}, "p-2", record("removed"));
    controller.leaveGroupWithContext({"999", std::nullopt, "family"}, record("stranger"));
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "leave:ok");
    EXPECT_EQ(answers[1], "departed:ok");
    EXPECT_EQ(answers[2], "removed:ok");
    EXPECT_NE(answers[3], "stranger:ok");

    auto media = std::make_shared<RecordingMedia>();
    va::MediaController::setShared(media);
    std::optional<std::string> file;
    controller.fetchAppIconForBundleID("com.example.shop", 64, [&file](outside::Result<va::AppIcon> icon) {
        if (icon) file = icon->file.string();
    });
    bool cancelled = false;
    controller.cancelAppIconRequestBundleID("com.example.shop", [&cancelled] { cancelled = true; });
    ASSERT_EQ(media->asked.size(), 1u);
    EXPECT_EQ(media->asked[0].first, "com.example.shop");
    EXPECT_EQ(media->asked[0].second, (va::AppIconSize{64, 64}));
    EXPECT_EQ(file, "/icons/com.example.shop.png");
    EXPECT_EQ(media->cancelled, std::vector<std::string>{"com.example.shop"});
    EXPECT_TRUE(cancelled);
}

TEST_F(SignInWithZanticTest, AnIconRequestCancelledBeforeItRunsAnswersCancelled) {
    std::optional<bool> cancelledAnswer;
    auto media = va::MediaController::shared();
    media->appIconForBundleID("com.example.none", {32, 32}, [&](outside::Result<va::AppIcon> icon) {
        cancelledAnswer = !icon && icon.error().is(va::kErrorDomain, static_cast<std::int64_t>(va::ErrorCode::IconCancelled));
    });
    bool done = false;
    media->cancelAppIconRequestForBundleID("com.example.none", [&done] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_EQ(cancelledAnswer, true);
    EXPECT_TRUE(done);
}

TEST_F(SignInWithZanticTest, TheRecentlyDeletedFooterCountsTheDaysLeftByKind) {
    const outside::Date now = outside::Date::fromUnixSeconds(1798000000);  // a fixed day
    auto account = [&](bool password, bool passkey, bool recoveryKey, double daysAgo) {
        KRTSavedAccount::Fields fields;
        fields.user = "ann";
        if (password) fields.password = "pw";
        if (passkey) fields.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{1, 2}};
        fields.isDiskwardRecoveryKey = recoveryKey;
        fields.lastModifiedDate = now.addingSeconds(-daysAgo * 86400);
        fields.recentlyDeletedDate = fields.lastModifiedDate;
        return KRTSavedAccount(std::move(fields));
    };
    struct Case {
        bool password, passkey, recoveryKey;
        double daysAgo;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {true, false, false, 5, "This password will be permanently deleted in 26 days unless it is recovered."},
             {false, true, false, 29, "This passkey will be permanently deleted in 2 days unless it is recovered."},
             {true, true, false, 30, "This passkey and password will be permanently deleted in 1 day unless they are recovered."},
             {false, false, true, 0, "This Recovery Key will be permanently deleted in 31 days unless it is recovered."},
             {true, false, true, 0, "This Recovery Key will be permanently deleted in 31 days unless it is recovered."},
         }) {
        EXPECT_EQ(recentlyDeletedDetailViewDeleteSectionFooter(account(c.password, c.passkey, c.recoveryKey, c.daysAgo), now), c.expected);
    }
    EXPECT_TRUE(logged.empty());

    // Past its time: no count, and an error line naming the period.
    EXPECT_EQ(recentlyDeletedDetailViewDeleteSectionFooter(account(true, false, false, 45), now),
              "This password will be permanently deleted unless it is recovered.");
    EXPECT_EQ(recentlyDeletedDetailViewDeleteSectionFooter(account(false, false, true, 45), now),
              "This Recovery Key will be permanently deleted unless it is recovered.");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].second, "Tallykeep displayed a credential older than 30 days in Recently Deleted.");
    EXPECT_EQ(logged[1].second, "Diskward Recovery Key displayed a credential older than 30 days in Recently Deleted.");
    // No date of its own: deleted today. The library's extras read the same footer.
    KRTSavedAccount::Fields undated;
    undated.password = "pw";
    EXPECT_EQ(vx_recentlyDeletedDetailViewDeleteSectionFooter(KRTSavedAccount(std::move(undated))),
              "This password will be permanently deleted in 31 days unless it is recovered.");
}
