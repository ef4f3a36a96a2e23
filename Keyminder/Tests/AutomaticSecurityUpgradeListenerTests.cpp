// The automatic security upgrade service over real connections in this process: who may
// connect, and what a notice is answered with while the feature is off, without the AutoFill
// quirks, and when the evaluation runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keyminder/AgentServices/_HZAgentAutomaticSecurityUpgradeListener.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeListenerProtocol.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Listener = _HZAgentAutomaticSecurityUpgradeListener;
using outside::Value;
constexpr const char* kService = "com.zantic.Keystile.Keyminder.AutomaticSecurityUpgrade.Test";

struct Case {
    const char* name;
    bool entitled, featureEnabled, quirks;
    std::optional<std::int64_t> errorCode;  // of the listener's domain; none: no error
    bool connectionFails;
    int evaluations;
};

TEST(AutomaticSecurityUpgradeListener, AnswersEachNoticeAsTheFeatureAndItsDependenciesAllow) {
    const Case cases[] = {
        {"not entitled", false, true, true, std::nullopt, true, 0},
        {"feature off", true, false, true, 1, false, 0},
        {"no quirks", true, true, false, 0, false, 0},
        {"evaluated", true, true, true, std::nullopt, false, 1},
    };
    for (const auto& c : cases) {
        outside::testing::TemporaryDirectory dir;
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        outside::dispatch::TestScheduler clock;
        int quirksAsked = 0, evaluations = 0;
        std::optional<outside::Date> evaluatedDate;
        Listener::Dependencies dependencies;
        dependencies.serviceName = kService;
        dependencies.entitlementLookup = [&](const outside::ipc::Connection&, std::string_view name) {
            return c.entitled && name == "com.zantic.private.Keyminder.AutomaticSecurityUpgrade";
        };
        dependencies.featureEnabled = [&] { return c.featureEnabled; };
        dependencies.quirksManager = [&]() -> std::shared_ptr<KRTAutoFillQuirksManager> {
            ++quirksAsked;
            return c.quirks ? std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}) : nullptr;
        };
        dependencies.evaluation = [&](std::optional<outside::Date> date, const auto&, std::function<void()> done) {
            ++evaluations;
            evaluatedDate = date;
            done();
        };
        auto listener = Listener::initWithQVKLimitChecker(nullptr, dependencies);
        ASSERT_TRUE(listener) << listener.error().debugDescription();

        auto connection = outside::ipc::Connection::makeForRunningService(kService);
        connection->setRemoteObjectInterface(KRTAutomaticSecurityUpgradeListenerProtocol());
        connection->resume();
        std::optional<std::optional<outside::Error>> reply;
        bool connectionFailed = false;
        auto proxy = connection->remoteObjectProxyWithErrorHandler([&](const outside::Error&) { connectionFailed = true; });
        proxy.call(std::string(KRTAutomaticSecurityUpgradeNotifySelector), {Value(outside::Date{500})}, [&](Value::Array answer) {
            auto error = answer.empty() ? nullptr : answer.front().asError();
            reply = error ? std::optional<outside::Error>(*error) : std::nullopt;
        });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return reply.has_value() || connectionFailed; }, std::chrono::seconds(20))) << c.name;
        EXPECT_EQ(connectionFailed, c.connectionFails) << c.name;
        if (!c.connectionFails) {
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(reply->has_value(), c.errorCode.has_value()) << c.name;
            if (*reply && c.errorCode) {
                EXPECT_EQ((*reply)->domain, Listener::kInternalErrorDomain);
                EXPECT_EQ((*reply)->code, *c.errorCode) << c.name;
            }
        }
        EXPECT_EQ(evaluations, c.evaluations) << c.name;
        if (c.evaluations) EXPECT_EQ(evaluatedDate, outside::Date{500});
        // The feature switch comes first: with it off, nothing else is asked.
        if (!c.featureEnabled) EXPECT_EQ(quirksAsked, 0);
        connection->invalidate();
        ::unsetenv("LUMORA_IPC_DIR");
    }
}

struct LimitChecker : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(true); }
};

TEST(AutomaticSecurityUpgradeListener, ANoticeEvaluatesTheSavedAccountsAndTellsThePersonUnlessTheyWereJustToldOfCompromisedPasswords) {
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    outside::xdg::setHomeOverrideForTesting(dir.path());
    outside::dispatch::TestScheduler clock;
    {
        // The store the evaluation reads: the process's once made, else the user's own, as
        // another program saved into it.
        auto store = KRTSavedAccountStore::isSharedStoreInitialized() ? KRTSavedAccountStore::sharedStore()
                                                                      : *KRTSavedAccountStore::makeWithOptions({});
        store->saveUser("ann", "abc", "a.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](auto) {});
        clock.runUntilIdle();
    }
    auto center = std::make_shared<keyminder_test::RecordingNotificationCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    Listener::Dependencies dependencies;
    dependencies.serviceName = kService;
    dependencies.entitlementLookup = [](const outside::ipc::Connection&, std::string_view) { return true; };
    dependencies.quirksManager = [] { return std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}); };
    auto listener = Listener::initWithQVKLimitChecker(std::make_shared<LimitChecker>(), dependencies);
    ASSERT_TRUE(listener) << listener.error().debugDescription();
    auto connection = outside::ipc::Connection::makeForRunningService(kService);
    connection->setRemoteObjectInterface(KRTAutomaticSecurityUpgradeListenerProtocol());
    connection->resume();
    auto proxy = connection->remoteObjectProxyWithErrorHandler([](const outside::Error&) {});
    // Told of compromised passwords an hour ago: nothing now. Told long ago: the notice comes.
    const auto now = outside::dispatch::wallNow();
    for (const auto& [told, notices] : {std::pair{now.addingSeconds(-3600), 0u}, {now.addingSeconds(-30 * 86400), 1u}}) {
        bool replied = false;
        proxy.call(std::string(KRTAutomaticSecurityUpgradeNotifySelector), {Value(told)}, [&](Value::Array answer) {
            EXPECT_TRUE(answer.empty() || !answer.front().asError());
            replied = true;
        });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return replied; }, std::chrono::seconds(20)));
        EXPECT_EQ(center->posted.size(), notices);
    }
    connection->invalidate();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    vx_defaults()->removeObject("KRTLastAutomaticSecurityUpgradeNotificationDate");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace
