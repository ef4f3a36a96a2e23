// The sharing-groups service's Recently Deleted notification: its text for one account, for
// several in one group and for several groups; the accounts the saved-account store finds due
// (shared, contributed by the user, deleted since the last notification, five days apart unless
// the debug key says otherwise), read afresh from its file; and a locked device, which posts
// nothing and reports NO.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>

#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Keystile/AgentServices/HZAgentCredentialSharingGroupsListener.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/ScopedTimeZone.h"
#include "Outside/Testing/TemporaryDirectory.h"

using Manager = HZCredentialSharingGroupsNotificationManager;
using outside::Date;

namespace {

constexpr double kDay = 86400.0;
const Date kNow = Date::fromUnixSeconds(1'800'000'000);

using RecordingCenter = keyminder_test::RecordingNotificationCenter;

// An account for "<title>.example" saved now in `group` (the user's own unless said otherwise),
// with a password (types 1), a passkey (2) or both (3), then moved to Recently Deleted.
void saveAndDelete(KRTSavedAccountStore& store, outside::dispatch::TestScheduler& scheduler, const std::string& title,
                   std::optional<std::string> group, bool contributedByUser = true, int types = 1) {
    auto await = [&scheduler](auto call) {
        std::optional<KRTSavedAccountPtr> done;
        call([&](KRTSavedAccountPtr a) { done = std::move(a); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return done.has_value(); }, std::chrono::seconds(20)));
        return done.value_or(nullptr);
    };
    const std::string site = outside::asciiLowercase(title) + ".example";
    const std::string password = "Pw-" + title + "-1";
    KRTSavedAccountPtr saved;
    if (types & 2) {
        KRTSavedAccountStore::PasskeyToSave passkey;
        passkey.user = title;
        passkey.credentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(title.begin(), title.end()));
        passkey.relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{site};
        passkey.userHandle = "handle-" + title;
        passkey.privateKey = outside::Data{1, 2, 3};
        passkey.groupID = group;
        saved = await([&](auto done) { store._saveUser(passkey, done); });
    } else {
        saved = await([&](auto done) { store.saveUser(title, password, site, std::nullopt, std::nullopt, group, std::nullopt, done); });
    }
    ASSERT_TRUE(saved) << title;
    if (types == 3 || !contributedByUser) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(saved);
        if (types == 3) request->password = password;
        if (!contributedByUser) request->originalContributorParticipantID = "participant-2";
        saved = await([&](auto done) { store.changeSavedAccountWithRequest(request, done); });
        ASSERT_TRUE(saved) << title;
    }
    ASSERT_TRUE(await([&](auto done) { store.moveCredentialTypesToRecentlyDeleted(types, saved, done); })) << title;
}

struct Deletion {
    std::string title;
    int types;
    std::optional<std::string> group;
};

// The body a manager over a store of its own posts, with the debug key lifting the date checks,
// for these accounts deleted now and announced `later`; the process's sharing-group provider
// knows the group "family" as "Family" and "work" as "Work".
std::string announcedBody(outside::dispatch::TestScheduler& scheduler, const std::vector<Deletion>& deletions,
                          std::chrono::seconds later) {
    outside::testing::TemporaryDirectory dir;
    auto store = keyminder_test::savedAccountStoreIn(dir.path());
    if (!store) return {};
    for (const auto& d : deletions) saveAndDelete(*store, scheduler, d.title, d.group, true, d.types);
    scheduler.advance(later);
    VaultringSharingGroup family, work;
    family.groupID = "family";
    family.displayName = "Family";
    work.groupID = "work";
    work.displayName = "Work";
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({family, work});
    auto center = std::make_shared<RecordingCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    lumora_browserDefaults()->setBool(true, Manager::kDebugIgnoreDateChecksKey);
    std::optional<bool> notified;
    Manager(store).notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool done) { notified = done; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return notified.has_value(); }, std::chrono::seconds(20)));
    lumora_browserDefaults()->removeObject(Manager::kDebugIgnoreDateChecksKey);
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
    EXPECT_EQ(notified, std::optional<bool>(true));
    return center->posted.size() == 1 ? center->posted[0].body : "posted " + std::to_string(center->posted.size());
}

std::chrono::seconds days(int n) { return std::chrono::seconds(n * static_cast<std::int64_t>(kDay)); }

}  // namespace

TEST(RecentlyDeletedNotification, TheTextNamesWhatWasDeletedWhereAndTheDaysLeft) {
    outside::testing::ScopedTimeZone zone("UTC0");
    outside::dispatch::TestScheduler scheduler(kNow);
    struct Case {
        std::vector<Deletion> deletions;
        int daysLater;
        std::string body;
    };
    const Case cases[] = {
        {{{"Shop", 3, "family"}}, 10,
         "Your passkey and password for \u201Cshop.example\u201D shared in \u201CFamily\u201D were moved to Recently Deleted. They will be "
         "permanently deleted in 21 days unless they are recovered."},
        {{{"Shop", 2, "unknown"}}, 11,
         "Your shared passkey for \u201Cshop.example\u201D was moved to Recently Deleted. It will be permanently deleted in 20 days unless it "
         "is recovered."},
        {{{"Shop", 1, "family"}}, 45,
         "Your password for \u201Cshop.example\u201D shared in \u201CFamily\u201D was moved to Recently Deleted. It will be permanently "
         "deleted in 1 days unless it is recovered."},
        {{{"A", 1, "family"}, {"B", 1, "family"}, {"C", 3, "family"}}, 1,
         "1 passkeys and 3 vorerodid that you shared in \u201CFamily\u201D were moved to Recently Deleted."},
        {{{"A", 2, "unknown"}, {"B", 2, "unknown"}}, 1, "2 passkeys that you shared were moved to Recently Deleted."},
        {{{"A", 1, "family"}, {"B", 1, "work"}}, 1, "2 vorerodid that you have shared in groups were moved to Recently Deleted."},
    };
    for (const auto& c : cases) EXPECT_EQ(announcedBody(scheduler, c.deletions, days(c.daysLater)), c.body);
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
        const Date modified = *Date::fromISO8601(c.modified);
        outside::dispatch::TestScheduler scheduler(modified);
        const auto later = std::chrono::seconds(static_cast<std::int64_t>(Date::fromISO8601(c.now)->unixSeconds() - modified.unixSeconds()));
        EXPECT_EQ(announcedBody(scheduler, {{"Shop", 1, "unknown"}}, later),
                  "Your shared password for \u201Cshop.example\u201D was moved to Recently Deleted. It will be permanently deleted in " +
                      std::to_string(c.days) + " days unless it is recovered.")
            << c.modified << " " << c.now;
    }
}

class RecentlyDeletedServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        // The browser's defaults of the test program's private home: the store's last
        // notification date and the debug key start unset.
        lumora_browserDefaults()->removeObject(KRTSavedAccountStore::kLastSharedRecentlyDeletedNotificationDateKey);
        lumora_browserDefaults()->removeObject(Manager::kDebugIgnoreDateChecksKey);
        ASSERT_TRUE(groups->recordGroup({"family", std::optional<std::string>("Family")}));
        store = keyminder_test::savedAccountStoreIn(dir.path() / "vaultring");
        ASSERT_TRUE(store);
        // The device locks, when the case says so, while the store reads its accounts again.
        changes = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(KRTSavedAccountStoreDidChangeNotification), store.get(), nullptr, [this](const outside::Notification&) {
                if (locksWhileReading) lockStatus.noteLockStatus(true);
            });
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    }
    void TearDown() override {
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
        provider->setCachedGroups({});
        lockStatus.noteLockStatus(false);
        ::unsetenv("LUMORA_IPC_DIR");
    }
    // The sharing-groups service's manager over the store, as a call of the service runs it.
    bool notify() {
        std::optional<bool> answer;
        Manager(store).notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool notified) { answer = notified; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer.value_or(false);
    }
    void saveAndDelete(const std::string& title, std::optional<std::string> group, bool contributedByUser = true) {
        ::saveAndDelete(*store, scheduler, title, group, contributedByUser);
    }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler{kNow};
    // The process's own provider, lock status manager and the app's centre, as the agent has them.
    const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    std::shared_ptr<outside::keystile::SharingGroupDirectory> groups =
        std::make_shared<outside::keystile::SharingGroupDirectory>(dir.path() / "SharingGroups.json", provider);
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    std::shared_ptr<KRTSavedAccountStore> store;
    outside::Subscription changes;
    KRTKeyBagLockStatusManager& lockStatus = KRTKeyBagLockStatusManager::sharedManager();
    bool locksWhileReading = false;
};

TEST_F(RecentlyDeletedServiceTest, OnlyTheUsersOwnSharedDeletionsAreAnnouncedAndNotTooOften) {
    // Nothing due: someone else's shared account and a personal one.
    saveAndDelete("Theirs", "family", false);
    saveAndDelete("Personal", std::nullopt);
    EXPECT_TRUE(notify());
    EXPECT_TRUE(center->posted.empty());

    saveAndDelete("Shop", "family");
    EXPECT_TRUE(notify());
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_EQ(center->posted[0].identifier, KRTTallykeepRecentlyDeletedNotificationIdentifier);
    EXPECT_EQ(center->posted[0].title, "Tallykeep");
    const auto link = outside::URL::parse(center->posted[0].defaultActionURL);
    ASSERT_TRUE(link);
    ASSERT_TRUE(KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*link));
    EXPECT_TRUE(KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(*KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*link)));
    EXPECT_EQ(center->posted[0].body,
              "Your password for \u201Cshop.example\u201D shared in \u201CFamily\u201D was moved to Recently Deleted. It will be "
              "permanently deleted in 31 days unless it is recovered.");

    // A new deletion a day later waits for the five days to pass; one already announced never
    // comes again.
    scheduler.advance(std::chrono::hours(24));
    saveAndDelete("Bank", "family");
    EXPECT_TRUE(notify());
    EXPECT_EQ(center->posted.size(), 1u);
    scheduler.advance(std::chrono::hours(5 * 24));
    EXPECT_TRUE(notify());
    ASSERT_EQ(center->posted.size(), 2u);
    EXPECT_NE(center->posted[1].body.find("\u201Cbank.example\u201D"), std::string::npos) << center->posted[1].body;

    // The debug key lifts both checks.
    Manager(store).setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(true);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return lumora_browserDefaults()->boolForKey(Manager::kDebugIgnoreDateChecksKey); },
                                           std::chrono::seconds(20)));
    EXPECT_TRUE(notify());
    ASSERT_EQ(center->posted.size(), 3u);
    EXPECT_EQ(center->posted[2].body, "2 vorerodid that you shared in \u201CFamily\u201D were moved to Recently Deleted.");
}

// A post the centre failed still reports YES, but announces nothing: the next run posts the
// same deletions, with no five days' wait.
TEST_F(RecentlyDeletedServiceTest, DeletionsWhosePostFailedAreAnnouncedByTheNextRun) {
    saveAndDelete("Shop", "family");
    center->fails = true;
    EXPECT_TRUE(notify());
    EXPECT_TRUE(center->posted.empty());
    center->fails = false;
    scheduler.advance(std::chrono::hours(24));
    EXPECT_TRUE(notify());
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("\u201Cshop.example\u201D"), std::string::npos) << center->posted[0].body;
}

// The run reads the store's file afresh: a deletion another process wrote is announced even
// while the store is told to ignore other processes' changes (as during maintenance).
TEST_F(RecentlyDeletedServiceTest, TheStoreIsReadAfreshBeforeTheDueAccountsAreChosen) {
    store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);
    auto other = keyminder_test::savedAccountStoreIn(dir.path() / "vaultring");
    ASSERT_TRUE(other);
    std::swap(store, other);
    saveAndDelete("Shop", "family");
    std::swap(store, other);
    ASSERT_TRUE(store->allRecentlyDeletedSavedAccounts()->empty()) << "not seen before the run";
    EXPECT_TRUE(notify());
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("\u201Cshop.example\u201D"), std::string::npos) << center->posted[0].body;
}

// A maintenance run may let its manager go as soon as it asked: the notification still goes
// out and the answer still comes.
TEST_F(RecentlyDeletedServiceTest, TheAnswerComesAfterTheCallerLetTheManagerGo) {
    saveAndDelete("Shop", "family");
    // The store's queue waits until the manager is gone, so the work runs after that.
    std::promise<void> managerGone;
    store->queue()->async([gone = managerGone.get_future().share()] { gone.wait(); });
    auto manager = std::make_unique<Manager>(store);
    std::atomic<int> answers{0};
    std::atomic<bool> notified{false};
    manager->notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool yes) {
        notified = yes;
        ++answers;
    });
    manager.reset();
    managerGone.set_value();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answers.load() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(notified.load());
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("\u201Cshop.example\u201D"), std::string::npos) << center->posted[0].body;
}

// Without the password manager app the notification is this agent's own and opens the
// password settings' Recently Deleted.
TEST_F(RecentlyDeletedServiceTest, WithoutTheAppTheNotificationOpensThePasswordSettings) {
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    saveAndDelete("Shop", "family");
    EXPECT_TRUE(notify());
    vx_defaults()->removeObject("KRTTallykeepAppInstalled");
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_EQ(center->posted[0].identifier, Manager::kRecentlyDeletedNotificationIdentifier);
    EXPECT_EQ(center->posted[0].defaultActionURL, "x-zantic.systempreferences:com.zantic.Tallykeep-Settings.extension?RecentlyDeleted");
}

TEST_F(RecentlyDeletedServiceTest, ALockedDevicePostsNothingAndReportsNo) {
    saveAndDelete("Shop", "family");
    for (auto [atStart, whileReading] : {std::pair{true, false}, {false, true}}) {
        lockStatus.noteLockStatus(atStart);
        locksWhileReading = whileReading;
        EXPECT_FALSE(notify()) << atStart;
    }
    EXPECT_TRUE(center->posted.empty());
    // Nothing due: nothing to keep from a locked device.
    lockStatus.noteLockStatus(false);
    locksWhileReading = false;
    lumora_browserDefaults()->setObject(outside::Value(kNow.addingSeconds(kDay)), KRTSavedAccountStore::kLastSharedRecentlyDeletedNotificationDateKey);
    lockStatus.noteLockStatus(true);
    EXPECT_TRUE(notify());
    EXPECT_TRUE(center->posted.empty());
}

// The maintenance activity's manager records no groups of its own: it names the group from the
// process's shared provider, which the agent's directory fills.
TEST(RecentlyDeletedNotification, AManagerWithoutADirectoryOfItsOwnNamesTheGroupFromTheProcesssProvider) {
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler(kNow);
    lumora_browserDefaults()->removeObject(KRTSavedAccountStore::kLastSharedRecentlyDeletedNotificationDateKey);
    auto store = keyminder_test::savedAccountStoreIn(dir.path());
    ASSERT_TRUE(store);
    KRTSavedAccountPtr saved;
    store->saveUser("Shop", "Pw-Shop-1", "shop.example", std::nullopt, "Shop", std::string("family"), std::nullopt,
                       [&](KRTSavedAccountPtr a) { saved = std::move(a); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(saved);
    store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, saved, [](KRTSavedAccountPtr) {});
    scheduler.runUntilIdle();
    VaultringSharingGroup family;
    family.groupID = "family";
    family.displayName = "Family";
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({family});
    auto center = std::make_shared<RecordingCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    Manager manager(store);
    std::optional<bool> notified;
    manager.notifyUserAboutSharedSavedAccountsInRecentlyDeleted([&](bool done) { notified = done; });
    scheduler.runUntilIdle();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
    EXPECT_EQ(notified, std::optional<bool>(true));
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_NE(center->posted[0].body.find("shared in \u201CFamily\u201D"), std::string::npos) << center->posted[0].body;
}
