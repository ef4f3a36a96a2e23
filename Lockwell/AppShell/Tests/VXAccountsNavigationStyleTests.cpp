/*
 * Checks the navigation style as a value and what the container model builds for it. Raw strings
 * must convert to a style and back, and the environment falls back to the app style. The container
 * model makes a root model for the app style alone, using the stores in the dependency scope and
 * the analytics logger shared at that moment.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

using Style = VXAccountsNavigationStyle;

TEST(AccountsNavigationStyleTest, RawValuesRoundTripAndNothingElseIsAStyle) {
    for (auto style : {Style::app, Style::passwordOptions, Style::lumoraBreadcrumbs})
        EXPECT_EQ(accountsNavigationStyleFromRawValue(rawValue(style)), style);
    EXPECT_EQ(rawValue(Style::lumoraBreadcrumbs), "lumoraBreadcrumbs");
    // Matching is exact: a different capital, an empty string and a trailing space each give no
    // style.
    for (const char* raw : {"LumoraBreadcrumbs", "", "App", "app "}) EXPECT_FALSE(accountsNavigationStyleFromRawValue(raw)) << raw;

    std::unordered_set<Style> styles{Style::app, Style::passwordOptions, Style::lumoraBreadcrumbs, Style::app};
    // Four entries with one repeated leave three, so hashing and equality agree on the styles.
    EXPECT_EQ(styles.size(), 3u);
    EXPECT_EQ(outside::ui::EnvironmentValues().get(accountsNavigationStyle), Style::app);
}

TEST(AccountsNavigationStyleTest, OnlyTheAppStyleMakesARootModelOfItsOwn) {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment(1);
    // The scope must be in place before the models are made and outlive them, since the root model
    // is built from the stores it supplies.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore()));

    EXPECT_FALSE(VXAccountsNavigationContainerModel(Style::passwordOptions).state().appRootModel());
    EXPECT_FALSE(VXAccountsNavigationContainerModel(Style::lumoraBreadcrumbs).state().appRootModel());

    VXAccountsNavigationContainerModel first(Style::app), second(Style::app);
    ASSERT_TRUE(first.state().appRootModel());
    EXPECT_NE(first.state().appRootModel(), second.state().appRootModel());
    EXPECT_EQ(first.style(), Style::app);
    EXPECT_EQ(first.state().appRootModel()->analyticsLogger(), nullptr) << "no shared logger set";

    // The root model reports to the logger the host shares.
    struct Logger final : KRTAnalyticsLogger {
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    };
    auto logger = std::make_shared<Logger>();
    KRTAnalyticsLogger::setSharedLogger(logger);
    VXAccountsNavigationContainerModel logged(Style::app);
    // The shared logger is cleared before the check, so the match below shows that the root model
    // kept the logger it found when it was made. It also keeps the logger from reaching later
    // tests.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    ASSERT_TRUE(logged.state().appRootModel());
    EXPECT_EQ(logged.state().appRootModel()->analyticsLogger(), logger);
    // Runs what the models queued while they and the scope still exist.
    scheduler.runUntilIdle();
}
