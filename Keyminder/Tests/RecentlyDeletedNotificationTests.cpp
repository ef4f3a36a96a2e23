// The sharing-groups service's Recently Deleted notification: its text for one account, for
// several in one group and for several groups; which accounts are due (shared, contributed by
// the user, deleted since the last notification, five days apart unless the debug key says
// otherwise); and a locked device, which posts nothing and reports NO.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/SharingGroupDirectory.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Keyminder/_HZAgentCredentialSharingGroupsListener.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Testing/ScopedTimeZone.h"
#include "Outside/Testing/TemporaryDirectory.h"

using Manager = HZCredentialSharingGroupsNotificationManager;
using outside::Date;

namespace {

constexpr double kDay = 86400.0;
const Date kNow = Date::fromUnixSeconds(1'800'000'000);

// types: 1 password, 2 passkey, 3 both.
KRTSavedAccountPtr account(std::string title, int types, std::optional<std::string> group, double deletedDaysAgo = 1,
                           bool contributedByUser = true) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = title;
    f.customTitle = std::move(title);
    if (types & 1) f.password = "pw";
    if (types & 2) f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1, 2, 3}};
    if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
    if (!contributedByUser) f.originalContributorParticipantID = "participant-2";
    f.lastModifiedDate = kNow.addingSeconds(-deletedDaysAgo * kDay);
    f.recentlyDeletedDate = f.lastModifiedDate;
    return KRTSavedAccount::make(std::move(f));
}

using RecordingCenter = keyminder_test::RecordingNotificationCenter;

}  // namespace

TEST(RecentlyDeletedNotification, TheTextNamesWhatWasDeletedWhereAndTheDaysLeft) {
    outside::testing::ScopedTimeZone zone("UTC0");
    auto groupName = [](const std::string& id) -> std::optional<std::string> {
        if (id == "family") return "Family";
        return std::nullopt;
    };
    struct Case {
        Manager::SavedAccounts accounts;
        std::string body;
    };
    const Case cases[] = {
        {{account("Shop", 3, "family", 10)},
         "Your passkey and password for \u201CShop\u201D shared in \u201CFamily\u201D were moved to Recently Deleted. They will be "
         "permanently deleted in 21 days unless they are recovered."},
        {{account("Shop", 2, "unknown", 10.5)},
         "Your shared passkey for \u201CShop\u201D was moved to Recently Deleted. It will be permanently deleted in 20 days unless it "
         "is recovered."},
        {{account("Shop", 1, "family", 45)},
         "Your password for \u201CShop\u201D shared in \u201CFamily\u201D was moved to Recently Deleted. It will be permanently "
         "deleted in 1 days unless it is recovered."},
        {{account("A", 1, "family"), account("B", 1, "family"), account("C", 3, "family")},
         "1 passkeys and 3 vorerodid that you shared in \u201CFamily\u201D were moved to Recently Deleted."},
        {{account("A", 2, "unknown"), account("B", 2, "unknown")}, "2 passkeys that you shared were moved to Recently Deleted."},
        {{account("A", 1, "family"), account("B", 1, "work")}, "2 vorerodid that you have shared in groups were moved to Recently Deleted."},
    };
    for (const auto& c : cases) EXPECT_EQ(Manager::_notificationBodyStringForSharedRecentlyDeletedSavedAccounts(c.accounts, groupName, kNow), c.body);
}

// The days left count the calendar's midnights from now until 30 calendar days after the last
// change, plus the day under way; not spans of 86,400 seconds, which an hour's change of clocks
// or the clock time alone tips into the day before.
TEST(RecentlyDeletedNotification, TheDaysLeftAreCalendarDaysAlsoAcrossAChangeOfClocks) {
    outside::testing::ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        const char* modified;
        const char* now;
        int days;
    };
    const Case cases[] = {
        {"2027-01-15T08:00:00Z", "2027-01-15T08:30:00Z", 31},  // half an hour later, the same day
        {"2027-03-02T04:30:00Z", "2027-03-02T05:15:00Z", 30},  // 23:30, then past midnight
        // Deleted at 23:30 in winter time: the 30 days end on 26 March at 23:30 in summer time.
        {"2027-02-25T04:30:00Z", "2027-03-26T04:15:00Z", 1},   // 00:15 that day
        {"2027-02-25T04:30:00Z", "2027-03-26T03:45:00Z", 2},   // 23:45 the day before
        {"2027-02-25T04:30:00Z", "2027-03-27T04:15:00Z", 1},   // past the end: the day under way
    };
    for (const auto& c : cases) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "Shop";
        f.customTitle = "Shop";
        f.password = "pw";
        f.sharedGroupID = KRTSavedAccount::GroupID{"unknown"};
        f.lastModifiedDate = *Date::fromISO8601(c.modified);
        f.recentlyDeletedDate = f.lastModifiedDate;
        const auto body = Manager::_notificationBodyStringForSharedRecentlyDeletedSavedAccounts(
            {KRTSavedAccount::make(std::move(f))}, [](const std::string&) { return std::nullopt; }, *Date::fromISO8601(c.now));
        EXPECT_EQ(body, "Your shared password for \u201CShop\u201D was moved to Recently Deleted. It will be permanently deleted in " +
                            std::to_string(c.days) + " days unless it is recovered.")
            << c.modified << " " << c.now;
    }
}

class RecentlyDeletedServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        auto made = outside::Defaults::makeUnshared("com.zantic.Keyminder.RecentlyDeletedTest", dir.path() / "defaults");
        ASSERT_TRUE(made) << made.error().debugDescription();
        defaults = *made;
        ASSERT_TRUE(groups->recordGroup({"family", std::optional<std::string>("Family")}));
        Manager::Dependencies deps;
        deps.groups = groups;
        deps.sharingGroupProvider = provider;
        deps.notificationCenter = center;
        deps.defaults = defaults;
        // The device locks, when the case says so, while the accounts are read.
        deps.recentlyDeletedAccounts = [this] {
            if (locksWhileReading) lockStatus.noteLockStatus(true);
            return deleted;
        };
        deps.keyBagLockStatusManager = &lockStatus;
        deps.now = [this] { return now; };
        auto listener = _HZAgentCredentialSharingGroupsListener::init(
            kService, std::make_shared<Manager>(std::move(deps)), [](const outside::ipc::Connection&, std::string_view) { return true; });
        ASSERT_TRUE(listener) << listener.error().debugDescription();
        this->listener = *listener;
    }
    void TearDown() override {
        listener.reset();
        ::unsetenv("LUMORA_IPC_DIR");
    }
    bool notify(KRTKeyminderCredentialSharingGroupsProxy& proxy) {
        std::optional<bool> answer;
        proxy.notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool notified, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            answer = notified;
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer.value_or(false);
    }

    static constexpr const char* kService = "com.zantic.Keystile.Keyminder.CredentialSharingGroups.RecentlyDeletedTest";
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTOngoingSharingGroupProvider> provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    std::shared_ptr<outside::keyminder::SharingGroupDirectory> groups =
        std::make_shared<outside::keyminder::SharingGroupDirectory>(dir.path() / "SharingGroups.json", provider);
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<_HZAgentCredentialSharingGroupsListener> listener;
    Manager::SavedAccounts deleted;
    Date now = kNow;
    KRTKeyBagLockStatusManager lockStatus;
    bool locksWhileReading = false;
};

TEST_F(RecentlyDeletedServiceTest, OnlyTheUsersOwnSharedDeletionsAreAnnouncedAndNotTooOften) {
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    // Nothing due: someone else's shared account and a personal one.
    deleted = {account("Theirs", 1, "family", 1, false), account("Personal", 1, std::nullopt)};
    EXPECT_TRUE(notify(proxy));
    EXPECT_TRUE(center->posted.empty());

    deleted.push_back(account("Shop", 2, "family", 2));
    EXPECT_TRUE(notify(proxy));
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_EQ(center->posted[0].identifier, Manager::recentlyDeletedNotificationIdentifier());
    EXPECT_EQ(center->posted[0].title, "Tallykeep");
    const auto link = outside::URL::parse(center->posted[0].defaultActionURL);
    ASSERT_TRUE(link);
    ASSERT_TRUE(KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*link));
    EXPECT_TRUE(KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(*KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*link)));
    EXPECT_NE(center->posted[0].body.find("Your passkey for \u201CShop\u201D shared in \u201CFamily\u201D"), std::string::npos);

    // A new deletion a day later waits for the five days to pass; one already announced never
    // comes again.
    now = kNow.addingSeconds(kDay);
    deleted.push_back(account("Bank", 1, "family", -0.5));
    EXPECT_TRUE(notify(proxy));
    EXPECT_EQ(center->posted.size(), 1u);
    now = kNow.addingSeconds(6 * kDay);
    EXPECT_TRUE(notify(proxy));
    ASSERT_EQ(center->posted.size(), 2u);
    EXPECT_NE(center->posted[1].body.find("\u201CBank\u201D"), std::string::npos) << center->posted[1].body;

    // The debug key lifts both checks.
    proxy.setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(true);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return defaults->boolForKey(Manager::kDebugIgnoreDateChecksKey); }, std::chrono::seconds(20)));
    EXPECT_TRUE(notify(proxy));
    ASSERT_EQ(center->posted.size(), 3u);
    EXPECT_EQ(center->posted[2].body, "1 passkeys and 1 vorerodid that you shared in \u201CFamily\u201D were moved to Recently Deleted.");
}

// A post the centre failed still reports YES, but announces nothing: the next run posts the
// same deletions, with no five days' wait.
TEST_F(RecentlyDeletedServiceTest, DeletionsWhosePostFailedAreAnnouncedByTheNextRun) {
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    deleted = {account("Shop", 1, "family")};
    center->fails = true;
    EXPECT_TRUE(notify(proxy));
    EXPECT_TRUE(center->posted.empty());
    center->fails = false;
    now = kNow.addingSeconds(kDay);
    EXPECT_TRUE(notify(proxy));
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("\u201CShop\u201D"), std::string::npos) << center->posted[0].body;
}

TEST_F(RecentlyDeletedServiceTest, ALockedDevicePostsNothingAndReportsNo) {
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    deleted = {account("Shop", 1, "family")};
    for (auto [atStart, whileReading] : {std::pair{true, false}, {false, true}}) {
        lockStatus.noteLockStatus(atStart);
        locksWhileReading = whileReading;
        EXPECT_FALSE(notify(proxy)) << atStart;
    }
    EXPECT_TRUE(center->posted.empty());
    // Nothing due: nothing to keep from a locked device.
    lockStatus.noteLockStatus(false);
    locksWhileReading = false;
    deleted.clear();
    EXPECT_TRUE(notify(proxy));
}

// The maintenance activity's manager records no groups of its own: it names the group from the
// process's shared provider, which the agent's directory fills.
TEST(RecentlyDeletedNotification, AManagerWithoutADirectoryOfItsOwnNamesTheGroupFromTheProcesssProvider) {
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler(kNow);
    auto made = outside::Defaults::makeUnshared("com.zantic.Keyminder.RecentlyDeletedTest", dir.path() / "defaults");
    ASSERT_TRUE(made) << made.error().debugDescription();
    VaultringSharingGroup family;
    family.groupID = "family";
    family.displayName = "Family";
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({family});
    auto center = std::make_shared<RecordingCenter>();
    KRTKeyBagLockStatusManager lockStatus;
    Manager::Dependencies deps;
    deps.notificationCenter = center;
    deps.defaults = *made;
    deps.recentlyDeletedAccounts = [] { return Manager::SavedAccounts{account("Shop", 1, "family")}; };
    deps.keyBagLockStatusManager = &lockStatus;
    deps.now = [] { return kNow; };
    Manager manager(std::move(deps));
    std::optional<bool> notified;
    manager.notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool done) { notified = done; });
    scheduler.runUntilIdle();
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
    EXPECT_EQ(notified, std::optional<bool>(true));
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("shared in \u201CFamily\u201D"), std::string::npos) << center->posted[0].body;
}
