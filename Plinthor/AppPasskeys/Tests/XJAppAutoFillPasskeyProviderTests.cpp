#include "Plinthor/AppPasskeys/XJAppAutoFillPasskeyProvider.h"

#include <gtest/gtest.h>
#include <unistd.h>


#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Value;

namespace {

KRTAutoFillPasskey passkey(const std::string& user, const std::string& credential) {
    KRTAutoFillPasskey passkey;
    passkey.username = user;
    passkey.relyingPartyIdentifier = "example.com";
    passkey.identifier = {credential, "group"};
    passkey.shouldRequireUserVerification = true;
    return passkey;
}

// The agent's AutoFill service as the provider meets it.
class FakeAgent : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on("getAutoFillPasskeysForApplicationIdentifier:frameIdentifier:completionHandler:", [this](outside::ipc::Invocation& i) {
            std::lock_guard guard(mutex);
            asked.push_back(i.arguments);
            i.reply({Value(Value::Array{passkey("ann", "c1").encoded(), passkey("bob", "c2").encoded()}), Value(Value::Dictionary{})});
        });
        table->on("userSelectedAutoFillPasskey:authenticatedContext:savedAccountContext:completionHandler:", [this](outside::ipc::Invocation& i) {
            std::lock_guard guard(mutex);
            picked = KRTAutoFillPasskey::decode(i.arguments.at(0));
            i.reply({Value(true)});
        });
        table->on("didFillCredentialForUsername:password:serviceIdentifierType:serviceIdentifier:providerApplicationBundleIdentifier:"
                  "providerExtensionBundleIdentifier:hostApplicationBundleIdentifier:",
                  [this](outside::ipc::Invocation& i) {
                      std::lock_guard guard(mutex);
                      filled.push_back(i.arguments);
                  });
        connection->setExportedInterface(KRTKeyminderAutoFillProtocol());
        connection->setExportedObject(table);
        connection->resume();
        std::lock_guard guard(mutex);
        connections.push_back(connection);
        return true;
    }
    std::mutex mutex;
    std::vector<outside::ipc::Connection::Ptr> connections;
    std::vector<Value::Array> asked;
    std::vector<Value::Array> filled;
    std::optional<KRTAutoFillPasskey> picked;
};

class AppPasskeyProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceName = "com.zantic.test.AutoFillAgent" + std::to_string(::getpid());
        listener = *outside::ipc::Listener::makeForService(serviceName);
        listener->setDelegate(agent);
        listener->resume();
        provider = std::make_unique<XJAppAutoFillPasskeyProvider>(serviceName);
    }
    void TearDown() override {
        provider.reset();
        listener->invalidate();
        {
            std::lock_guard guard(agent->mutex);
            for (auto& c : agent->connections) c->invalidate();
        }
        scheduler.runUntilRealtime([] { return false; }, 50ms);
    }
    std::vector<std::string> users(const std::vector<std::shared_ptr<XJAutoFillPasskey>>& list) {
        std::vector<std::string> out;
        for (auto& p : list) out.push_back(p->username());
        return out;
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::string serviceName;
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    outside::ipc::Listener::Ptr listener;
    std::unique_ptr<XJAppAutoFillPasskeyProvider> provider;
};

TEST_F(AppPasskeyProviderTest, PasskeysComeFromTheAgentInItsOrder) {
    std::optional<std::vector<std::shared_ptr<XJAutoFillPasskey>>> byApp, byFrame, byToken;
    provider->getAvailablePasskeysForAppWithAuditToken(outside::ipc::AuditToken::current(), [&](auto list) { byToken = list; });
    ASSERT_TRUE(byToken);
    EXPECT_TRUE(byToken->empty());
    provider->getAvailablePasskeysForApplicationIdentifier("TEAM.com.example.App", [&](auto list) { byApp = list; });
    provider->getAvailablePasskeysForWebPageIdentifier(7, 9, [&](auto list) { byFrame = list; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return byApp && byFrame; }, 20s));
    EXPECT_EQ(users(*byApp), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(users(*byFrame), (std::vector<std::string>{"ann", "bob"}));
    std::lock_guard guard(agent->mutex);
    ASSERT_EQ(agent->asked.size(), 2u);  // the audit-token form asked nobody
    EXPECT_EQ(*agent->asked[0][0].asString(), "TEAM.com.example.App");
    EXPECT_EQ(agent->asked[1][1].find("frameID")->asUInt64(), 9u);
}

TEST_F(AppPasskeyProviderTest, PicksAndFillsReachTheAgent) {
    provider->userSelectedPasskey(XJAutoFillPasskey(passkey("ann", "c1")), Value());
    provider->didFillCredentialForUsername("ann", "example.com", "com.example.App");
    provider->didFillCredentialForUsername("bob", std::string("pw"), 0, "example.com", std::nullopt, "com.vault.AutoFill", std::nullopt);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] {
        std::lock_guard guard(agent->mutex);
        return agent->picked && agent->filled.size() == 2;
    }, 20s));
    std::lock_guard guard(agent->mutex);
    EXPECT_EQ(agent->picked->identifier.credentialID, "c1");
    EXPECT_EQ(*agent->filled[0][4].asString(), "com.zantic.Tallykeep");
    EXPECT_EQ(*agent->filled[1][4].asString(), "com.zantic.Tallykeep");
    EXPECT_EQ(*agent->filled[1][5].asString(), "com.vault.AutoFill");
}

TEST(XJAutoFillPasskeyTest, UserHandleEqualityAndArchives) {
    XJAutoFillPasskey key(passkey("ann", "abc"));
    EXPECT_EQ(key.userHandle(), (outside::Data{'a', 'b', 'c'}));
    EXPECT_TRUE(key.identifier()->isEqual(XJAutoFillPasskeyIdentifier({"abc", "group"})));
    EXPECT_EQ(key.identifier()->hash(), XJAutoFillPasskeyIdentifier({"abc", "group"}).hash());
    EXPECT_FALSE(key.identifier()->isEqual(XJAutoFillPasskeyIdentifier({"abc", "other"})));

    XJAutoFillPasskey::registerArchiveClass();
    XJAutoFillPasskeyIdentifier::registerArchiveClass();
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJAutoFillPasskey>(*outside::KeyedArchiver::archivedData(key),
                                                                                      {XJAutoFillPasskey::kArchiveClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->corePasskey(), key.corePasskey());
    auto id = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJAutoFillPasskeyIdentifier>(
        *outside::KeyedArchiver::archivedData(*key.identifier()), {XJAutoFillPasskeyIdentifier::kArchiveClassName});
    ASSERT_TRUE(id);
    EXPECT_EQ((*id)->credentialID(), "abc");
}

}  // namespace
