// The password manager's client of the vendor sign-in service, the app icons fetched through it,
// and the recently-deleted footer the browser reads through the library's extras.
#include <gtest/gtest.h>

#include "Outside/Base/RuntimeClasses.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedDetailFooter.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"
#include <deque>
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
        if (holdsAnswers) return waiting.push_back(std::move(completion));
        completion(va::AppIcon{"/icons/" + bundleID + ".png", size.width, size.height});
    }
    // With holdsAnswers, each request waits until answered here, first come first served.
    void answer(outside::Result<va::AppIcon> icon) {
        ASSERT_FALSE(waiting.empty());
        auto completion = std::move(waiting.front());
        waiting.pop_front();
        completion(std::move(icon));
    }
    bool holdsAnswers = false;
    std::deque<IconCompletion> waiting;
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
            if (r.message.find("Sign in with Zantic") != std::string::npos || r.message.find("Recently Deleted") != std::string::npos ||
                r.message.find("App icon") != std::string::npos)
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

namespace {

class SignInWithZanticIconControllerTest : public SignInWithZanticTest {
protected:
    SignInWithZanticIconControllerTest() {
        media->holdsAnswers = true;
        va::MediaController::setShared(media);
        // The message names the identifier, a private argument.
        outside::log::setPrivateLoggingEnabled(true);
        auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 4, 10, 120, 200));
        EXPECT_TRUE(png);
        EXPECT_TRUE(outside::writeFileAtomically(folder.path() / "icon.png", std::span<const std::uint8_t>(png->data(), png->size())));
        const std::string text = "not an image";
        EXPECT_TRUE(outside::writeFileAtomically(folder.path() / "text.png", std::span<const std::uint8_t>(
                                                                                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }
    ~SignInWithZanticIconControllerTest() override { outside::log::setPrivateLoggingEnabled(wasLoggingPrivateData); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& [level, message] : logged) out.push_back(message);
        return out;
    }
    // Fetches shop's icon and counts the images handed to the completion.
    void fetch(std::vector<outside::imaging::ImagePtr>& got, const std::string& id = "com.example.shop") {
        controller.fetchAppIcon({id}, {48, 32}, [&got](outside::imaging::ImagePtr image) { got.push_back(std::move(image)); });
        scheduler.runUntilIdle();
    }
    void answer(outside::Result<va::AppIcon> icon) {
        media->answer(std::move(icon));
        scheduler.runUntilIdle();
    }
    va::AppIcon icon(const char* file) const { return {folder.path() / file, 48, 32}; }

    const bool wasLoggingPrivateData = outside::log::privateLoggingEnabled();
    outside::testing::TemporaryDirectory folder;
    std::shared_ptr<RecordingMedia> media = std::make_shared<RecordingMedia>();
    std::shared_ptr<outside::MemoryCache<std::string, outside::imaging::ImagePtr>> cache =
        std::make_shared<outside::MemoryCache<std::string, outside::imaging::ImagePtr>>();
    VXSignInWithZanticIconController controller{std::make_shared<const VXSignInWithZanticController>(), cache};
};

TEST_F(SignInWithZanticIconControllerTest, AFetchedIconIsCachedBeforeTheCompletionGetsTheSameImage) {
    std::vector<outside::imaging::ImagePtr> got;
    bool cachedFirst = false;
    controller.fetchAppIcon({"com.example.shop"}, {48, 32}, [&](outside::imaging::ImagePtr image) {
        cachedFirst = cache->objectForKey("com.example.shop") == std::optional(image);
        got.push_back(std::move(image));
    });
    scheduler.runUntilIdle();
    ASSERT_EQ(media->asked.size(), 1u);
    EXPECT_EQ(media->asked[0].first, "com.example.shop");
    EXPECT_EQ(media->asked[0].second, (va::AppIconSize{48, 32}));
    answer(icon("icon.png"));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0]);
    EXPECT_TRUE(cachedFirst);
    EXPECT_TRUE(logged.empty());
}

TEST_F(SignInWithZanticIconControllerTest, WhatIsNoImageEndsTheFetchSilentlyAndAnErrorIsLoggedOnce) {
    const struct {
        const char* name;
        outside::Result<va::AppIcon> answer;
        std::size_t messages;
    } cases[] = {
        {"an error", outside::Error("media.example", 3), 1},
        {"an icon without bytes", va::AppIcon{}, 0},
        {"an icon whose file is gone", icon("missing.png"), 0},
        {"bytes that are no image", icon("text.png"), 0},
    };
    for (const auto& c : cases) {
        logged.clear();
        std::vector<outside::imaging::ImagePtr> got;
        fetch(got);
        answer(c.answer);
        EXPECT_TRUE(got.empty()) << c.name;
        EXPECT_FALSE(cache->objectForKey("com.example.shop")) << c.name;
        ASSERT_EQ(logged.size(), c.messages) << c.name;
        if (c.messages) EXPECT_EQ(messages()[0].rfind("App icon fetching failed for clientID: com.example.shop with error: ", 0), 0u) << messages()[0];
    }
}

TEST_F(SignInWithZanticIconControllerTest, TwoFetchesOfOneIdentifierBothAskTheServiceAndBothComplete) {
    std::vector<outside::imaging::ImagePtr> got;
    fetch(got);
    fetch(got);
    EXPECT_EQ(media->asked.size(), 2u);
    EXPECT_EQ(media->asked[1].first, "com.example.shop");
    answer(icon("icon.png"));
    answer(icon("icon.png"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(cache->objectForKey("com.example.shop"), std::optional(got[1])) << "the later write wins";

    // The identifier is passed on as it is, an empty one too.
    fetch(got, "");
    ASSERT_EQ(media->asked.size(), 3u);
    EXPECT_EQ(media->asked[2].first, "");
    answer(icon("icon.png"));
    EXPECT_TRUE(cache->objectForKey(""));
}

TEST_F(SignInWithZanticIconControllerTest, ACancelIsSentOnlyForAnIdentifierNotCachedAndAsItsRawText) {
    cache->setObject(outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(1, 1, 0, 0, 0)), "com.example.cached");
    controller.cancelAppIconRequest({"com.example.cached"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(media->cancelled.empty());
    controller.cancelAppIconRequest({"com.example.shop"});
    controller.cancelAppIconRequest({""});
    scheduler.runUntilIdle();
    EXPECT_EQ(media->cancelled, (std::vector<std::string>{"com.example.shop", ""}));
    EXPECT_TRUE(logged.empty());
}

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
    // The error is written public, as its domain and code: readable in a log without private
    // logging, and without texts that could quote user data.
    const std::string written = logged[1].second.substr(std::string("Sign in with Zantic health check failed with error: ").size());
    EXPECT_EQ(written.find("<private>"), std::string::npos) << written;
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written.find("[broken"), std::string::npos) << written;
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
        if (passkey) fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2});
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
    const KRTSavedAccount undatedAccount(std::move(undated));
    EXPECT_EQ(vx_recentlyDeletedDetailViewDeleteSectionFooter(undatedAccount),
              "This password will be permanently deleted in 31 days unless it is recovered.");
    // Found by its name, as a caller that loads the library finds it.
    const auto* exported =
        static_cast<const VXRecentlyDeletedDetailFooterFunction*>(outside::runtime::lookUpClass("recentlyDeletedDetailViewDeleteSectionFooter"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->recentlyDeletedDetailViewDeleteSectionFooter(undatedAccount),
              "This password will be permanently deleted in 31 days unless it is recovered.");
}

TEST_F(SignInWithZanticTest, TheRecentlyDeletedFooterNamesOnlyAContributorTheGroupKnows) {
    using Manager = _HZAccountSharingGroupMemberDataManager;
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    KRTOngoingSharingGroupProvider::Source groups;
    groups.groups = [] { return std::vector<Manager::Group>{{"g1", "Family", {Manager::Participant{"ada@example.com", 1, 0, "p-ada"}}}}; };
    groups.currentUserParticipantID = [] { return std::optional<std::string>("p-me"); };
    provider->setSource(groups);
    const outside::Date now = outside::Date::fromUnixSeconds(1798000000);
    auto shared = [&](std::optional<std::string> contributor, std::optional<std::string> group) {
        KRTSavedAccount::Fields fields;
        fields.password = "pw";
        fields.lastModifiedDate = now;
        if (group) fields.sharedGroupID = KRTSavedAccount::GroupID{*group};
        fields.originalContributorParticipantID = std::move(contributor);
        return KRTSavedAccount(std::move(fields));
    };
    const std::string countOnly = "This password will be permanently deleted in 31 days unless it is recovered.";
    struct Case {
        std::optional<std::string> contributor, group;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"p-ada", "g1", "This password will be permanently deleted in 31 days unless it is recovered. Only ada@example.com can permanently delete it before then."},
             {"p-stranger", "g1", countOnly},    // not a member the group knows
             {"p-ada", "g-other", countOnly},    // a group this device does not know
             {std::nullopt, "g1", countOnly},    // the user's own contribution
             {"p-ada", std::nullopt, countOnly}, // not shared
         }) {
        EXPECT_EQ(recentlyDeletedDetailViewDeleteSectionFooter(shared(c.contributor, c.group), now), c.expected)
            << c.contributor.value_or("-") << " in " << c.group.value_or("-");
    }
    provider->setSource({});
}
