#include "Plinthor/Cards/XJLumoraCreditCardStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/WalletCardManager.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Plinthor/Cards/XJOngoingSharingGroupManager.h"

using namespace std::chrono_literals;
using outside::Value;

namespace {

class CreditCardStoreTest : public ::testing::Test {
protected:
    void SetUp() override { outside::xdg::setHomeOverrideForTesting(home.path()); }
    void TearDown() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    void add(const std::string& account, const Value& record, bool synchronizable = true) {
        auto vault = *outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
        auto bytes = *outside::plist::encode(record, outside::plist::Format::XML);
        outside::vaultring::VaultringItem item;
        item.service = std::string(XJLumoraCreditCardStore::kItemService);
        item.account = account;
        item.accessGroup = std::string(XJLumoraCreditCardStore::kAccessGroup);
        item.synchronizable = synchronizable;
        item.data.assign(bytes.begin(), bytes.end());
        ASSERT_TRUE(vault->add({"test", {std::string(XJLumoraCreditCardStore::kAccessGroup)}}, std::move(item)));
    }

    outside::testing::TemporaryDirectory home;
};

TEST_F(CreditCardStoreTest, CardsKeepTheKeysTheyHaveAndOtherRecordsAreSkipped) {
    outside::Error error("none", 0);
    EXPECT_TRUE(XJLumoraCreditCardStore::savedCreditCardsWithError(&error).empty());
    EXPECT_EQ(error.domain, "none");

    add("1", Value(Value::Dictionary{{"CardNameUIString", Value("Travel")}, {"CardNumber", Value("4111111111111111")},
                                     {"ExpirationDate", Value(outside::Date{1000})}, {"CardholderName", Value("Ann")},
                                     {"Unrelated", Value(1)}}));
    add("2", Value(Value::Array{Value("not a card")}));
    add("3", Value(Value::Dictionary{{"CardNumber", Value("5500000000000004")}}), false);
    auto cards = XJLumoraCreditCardStore::savedCreditCardsWithError(&error);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].size(), 4u);
    EXPECT_FALSE(cards[0].count("CardSecurityCode"));
    EXPECT_FALSE(cards[0].count("Unrelated"));
    EXPECT_EQ(*cards[0].at("CardholderName").asString(), "Ann");
}

// The browser's launch agent and the agent's sharing-group service as the library meets them.
class FakeServices : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        if (listener.serviceName() == XJLumoraCreditCardStore::kLaunchAgentServiceName) {
            auto p = outside::ipc::Interface::make("KRTLumoraLaunchAgentProtocol");
            p->addMethod("showCreditCardSettings", 0, false);
            connection->setExportedInterface(std::move(p));
            table->on("showCreditCardSettings", [this](outside::ipc::Invocation&) { ++shown; });
        } else {
            connection->setExportedInterface(KRTKeyminderCredentialSharingGroupsUserNotificationsInterface());
            table->on("fetchSharingGroupsThatIncludeFamilyMembers:", [](outside::ipc::Invocation& i) {
                i.reply({Value(Value::Array{Value(Value::Dictionary{{"groupID", Value("family")}})}), Value()});
            });
        }
        connection->setExportedObject(table);
        connection->resume();
        std::lock_guard guard(mutex);
        connections.push_back(connection);
        return true;
    }
    std::mutex mutex;
    std::vector<outside::ipc::Connection::Ptr> connections;
    std::atomic<int> shown{0};
};

class CardServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        for (auto name : {XJLumoraCreditCardStore::kLaunchAgentServiceName, KRTKeyminderCredentialSharingGroupsServiceName}) {
            auto listener = *outside::ipc::Listener::makeForService(std::string(name));
            listener->setDelegate(services);
            listener->resume();
            listeners.push_back(listener);
        }
    }
    void TearDown() override {
        for (auto& l : listeners) l->invalidate();
        {
            std::lock_guard guard(services->mutex);
            for (auto& c : services->connections) c->invalidate();
        }
        scheduler.runUntilRealtime([] { return false; }, 100ms);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    std::size_t connectionCount() {
        std::lock_guard guard(services->mutex);
        return services->connections.size();
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory home;
    outside::testing::LocalServiceDirectory serviceDirectory{home.path()};
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::vector<outside::ipc::Listener::Ptr> listeners;
};

TEST_F(CardServicesTest, CardSettingsReuseOneConnectionUntilItBreaks) {
    XJLumoraCreditCardStore::showCreditCardSettings();
    XJLumoraCreditCardStore::showCreditCardSettings();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return services->shown == 2; }, 20s));
    EXPECT_EQ(connectionCount(), 1u);
    {
        std::lock_guard guard(services->mutex);
        services->connections.front()->invalidate();
    }
    // The library hears of the loss and drops its connection (which it logs); the next request
    // makes a new one. A request sent before the loss is heard goes down the broken connection.
    std::atomic<bool> dropped{false};
    const bool debugWasOn = outside::log::isEnabled(outside::log::Handle("com.zantic.test", "Cards"), outside::log::Level::Debug);
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.message.starts_with("IPC connection was")) dropped = true;
    });
    const bool heard = scheduler.runUntilRealtime([&] { return dropped.load(); }, 20s);
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(debugWasOn);
    ASSERT_TRUE(heard) << "the library never heard that its connection broke";
    XJLumoraCreditCardStore::showCreditCardSettings();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return services->shown == 3; }, 20s));
    EXPECT_EQ(connectionCount(), 2u);
}

// With the browser's cards in the wallet, the wallet's list of cards opens in the system
// settings application, and no launch agent is asked.
TEST_F(CardServicesTest, WithCardsInTheWalletTheSettingsAppOpensTheWalletsList) {
    class Wallet : public outside::desktop::WalletCardManager {
    public:
        std::optional<outside::URL> urlToListOfCards() const override { return outside::URL::parse("x-wallet-settings:cards?list=all"); }
    };
    class Recording : public outside::desktop::Workspace {
    public:
        std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view id) override {
            asked.emplace_back(id);
            return {"/apps/settings.json"};
        }
        void openURLWithApplication(const outside::URL& url, const std::filesystem::path& app) override {
            opened.emplace_back(url.absoluteString(), app);
        }
        std::vector<std::string> asked;
        std::vector<std::pair<std::string, std::filesystem::path>> opened;
    };
    auto workspace = std::make_shared<Recording>();
    outside::desktop::Workspace::setShared(workspace);
    outside::desktop::WalletCardManager::setMaker([] { return std::make_unique<Wallet>(); });
    vx_defaults()->setBool(true, "KRTVaultringCardsInWalletEnabled");

    XJLumoraCreditCardStore::showCreditCardSettings();

    vx_defaults()->setBool(false, "KRTVaultringCardsInWalletEnabled");
    outside::desktop::WalletCardManager::setMaker(nullptr);
    outside::desktop::Workspace::setShared(nullptr);
    EXPECT_EQ(workspace->asked, std::vector<std::string>{"com.zantic.Preferences"});
    ASSERT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(workspace->opened[0].first, "x-wallet-settings:cards?list=all");
    EXPECT_EQ(workspace->opened[0].second, std::filesystem::path("/apps/settings.json"));
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(CardServicesTest, SharingGroupsComeFromTheAgent) {
    std::optional<std::pair<std::optional<Value::Array>, std::optional<outside::Error>>> answer;
    XJOngoingSharingGroupManager::fetchSharingGroupsThatIncludeFamilyMembers([&](auto groups, auto error) { answer.emplace(groups, error); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, 20s));
    ASSERT_TRUE(answer->first);
    EXPECT_FALSE(answer->second);
    EXPECT_EQ(*(*answer->first)[0].find("groupID")->asString(), "family");
}

}  // namespace
