// The automatic security upgrade notice: which warned accounts count, and how the prior
// notification state (the compromised-password notice received, the last notice kept in the
// defaults) holds a new notice back.
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeNotificationManager.h"

#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/Tests/Helpers/TemporarySavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"

namespace {

using State = KRTAutomaticSecurityUpgradePriorNotificationState;

// Keeps each notice in posted and answers the completion at once, so the test can count the
// notices and read their text without a desktop service.
struct Center final : outside::notifications::UserNotificationCenter {
    std::vector<outside::notifications::UserNotification> posted;
    void post(outside::notifications::UserNotification n, std::function<void(outside::Status)> completion) override {
        posted.push_back(std::move(n));
        completion({});
    }
    void setResponseHandler(ResponseHandler) override {}
};

// Says at once that changes are allowed, so the request limit is never the reason a notice stays
// away.
struct Checker : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(true); }
};

TEST(AutomaticSecurityUpgradeNotification, TellsOfTheWarnedAccountsAtMostOnceAWeekAndNotSoonAfterACompromisedPasswordNotice) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto store = marrowin_test::makeTemporarySavedAccountStore(home);
    for (const auto& [user, password] : {std::pair{"ann", "abc"}, {"bob", "abc"}, {"cy", "Some-Long-Unusual-Pass-7"}})
        store->saveUser(user, password, std::string(user) + ".example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](auto) {});
    // Lets the saves finish before the first evaluation looks at the accounts.
    scheduler.runUntilIdle();
    auto center = std::make_shared<Center>();
    // Registered for the whole process under this app's identifier, so the manager's post reaches
    // the center made here.
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");

    // Read once, so all cases measure from the same moment and the date check at the end has a
    // fixed lower bound.
    const auto now = outside::dispatch::wallNow();
    const auto daysAgo = [now](double days) { return std::optional(now.addingSeconds(-days * 86400)); };
    struct Case {
        std::optional<outside::Date> compromisedNotice, lastNotice;
        bool told;
    };
    // Dates 8 days back no longer hold a notice back, while a compromised-password notice of 1 day
    // ago, or a last notice of 6 days ago, does so by itself.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {daysAgo(8), daysAgo(8), true},
        {daysAgo(1), std::nullopt, false},
        {std::nullopt, daysAgo(6), false},
    };
    for (const auto& c : cases) {
        // Each case gets its own defaults file, defaults0 to defaults3 by its index. In a shared
        // file a date written in one case would still be there in the next and could hold a notice
        // back for the wrong reason.
        auto defaults = *outside::Defaults::makeUnshared("notice.test", home / ("defaults" + std::to_string(&c - cases)));
        if (c.lastNotice) defaults->setObject(outside::Value(*c.lastNotice), State::kLastNotificationDateKey);
        center->posted.clear();
        // The warning manager and the prior state work on the same defaults, and the seeded date
        // has to be in them before the evaluation runs.
        auto manager = std::make_shared<KRTAutomaticSecurityUpgradeNotificationManager>(KRTPasswordWarningManager::make(store, nullptr, defaults),
                                                                                        State(c.compromisedNotice, defaults),
                                                                                        std::make_shared<Checker>());
        bool finished = false;
        manager->performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary([&] { finished = true; });
        scheduler.runUntilIdle();
        // The completion is due even when no notice is posted.
        ASSERT_TRUE(finished);
        ASSERT_EQ(center->posted.size(), c.told ? 1u : 0u) << &c - cases;
        if (!c.told) continue;
        // The two weak passwords count; the strong one does not.
        EXPECT_EQ(center->posted.front().body, "The passwords of 2 saved accounts can be changed automatically.");
        // In the second case the date was seeded 8 days back, so this holds only if the new notice
        // replaced it.
        EXPECT_GE(*defaults->dateForKey(State::kLastNotificationDateKey), now);
    }
    // These settings belong to the process, not to this test's objects, and would reach later
    // tests if left in place.
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
