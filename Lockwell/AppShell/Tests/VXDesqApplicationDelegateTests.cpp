#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Activity = VXDesqApplicationDelegate::UserActivity;

outside::Value infoWithToken(outside::Value token) {
    outside::Value::Dictionary info;
    info[VXDesqApplicationDelegate::credentialImportTokenKey] = std::move(token);
    return outside::Value(std::move(info));
}

TEST(DesqApplicationDelegateTest, OnlyAnImportActivityWithAUUIDTokenIsTaken) {
    outside::dispatch::TestScheduler scheduler;
    const outside::Value uuid(outside::Data(16, 0xab));
    struct Case {
        const char* name;
        Activity activity;
        bool taken;
    };
    const Case cases[] = {
        {"a web page is the window's", {"NSUserActivityTypeBrowsingWeb", infoWithToken(uuid)}, false},
        {"no user info", {VXDesqApplicationDelegate::credentialExchangeActivityType, std::nullopt}, false},
        {"user info that is not a dictionary", {VXDesqApplicationDelegate::credentialExchangeActivityType, outside::Value("x")}, false},
        {"no token", {VXDesqApplicationDelegate::credentialExchangeActivityType, outside::Value(outside::Value::Dictionary{})}, false},
        {"a token given as a string", {VXDesqApplicationDelegate::credentialExchangeActivityType,
                                       infoWithToken(outside::Value("ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB"))}, false},
        {"a token of the wrong size", {VXDesqApplicationDelegate::credentialExchangeActivityType,
                                       infoWithToken(outside::Value(outside::Data(15, 1)))}, false},
        {"an import with its token", {VXDesqApplicationDelegate::credentialExchangeActivityType, infoWithToken(uuid)}, true},
    };
    VXDesqApplicationDelegate delegate;
    for (const auto& c : cases) EXPECT_EQ(delegate.continueUserActivity(c.activity), c.taken) << c.name;
    // The import runs afterwards on the main queue and, with no exporter reachable, ends logged.
    scheduler.runUntilIdle();
}

}  // namespace
