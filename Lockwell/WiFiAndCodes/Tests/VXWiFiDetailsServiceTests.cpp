// The details of a network read from the network settings daemon (one of the test's own on a
// private bus): its password is asked for only when the person reveals, copies or shows the
// QR code, and then shown, copied or encoded.
#include <gtest/gtest.h>

#include <chrono>

#include "Lockwell/AccountsList/VXItemsContextMenu.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using outside::testing::NetworkManagerStandIn;

namespace {

constexpr const char* kPassword = "river-stone-31";

// One network's row under the list's context menu.
struct NetworkMenuRow {
    VXItem::ID id;
    Element body(Context& cx) const { return VXItemsContextMenu<VXItem::ID>::row(cx, Text("row").accessibilityIdentifier("row"), {id}); }
    friend bool operator==(const NetworkMenuRow&, const NetworkMenuRow&) = default;
};
struct NetworkMenuHost {
    VXWiFiNetwork network;
    Element body(Context&) const {
        Binding<std::optional<VXDeleteItemsAlertConfiguration>> noDeletion([] { return std::optional<VXDeleteItemsAlertConfiguration>(); },
                                                                           [](std::optional<VXDeleteItemsAlertConfiguration>) {});
        return VXItemsContextMenu<VXItem::ID>{noDeletion, [n = network](const std::vector<VXItem::ID>&) { return std::vector<VXItem>{VXItem(n)}; },
                                              nullptr, VStack({NetworkMenuRow{VXItem::ID::wifi(network.id)}})};
    }
};

// The item of the row's context menu with this identifier, at the top or in a section.
NodeRef menuItem(Inspector& list, const std::string& id) {
    NodeRef found;
    for (const NodeRef& top : list.byId("row").contextMenu()) {
        if (top.identifier() == id) found = top;
        for (const NodeRef& inner : top.children())
            if (inner.identifier() == id) found = inner;
    }
    return found;
}

class WiFiDetailsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.emplace();
        if (!settings->daemon) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        NetworkManagerStandIn::Connection home;
        home.uuid = "u-home";
        home.ssid = "Riverside";
        home.keyManagement = "wpa-psk";
        home.password = kPassword;
        settings->daemon->add(home);
        wifi = VXWiFiNetworksStore::make();
        scope.emplace(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::itemStoreManager,
                                                          VXItemStoreManager::make(environment.accountStore(), wifi)));
        ASSERT_TRUE(until([&] { return wifi->contains({"u-home"}); }));
        model = VXWiFiDetailsModel::make(*wifi->savedNetwork({"u-home"}));
        ui.emplace(Element(VXWiFiDetailsView{model, VXWiFiQRCodePresentation::modal, VXAccountDetailsPresentationStyle::detail, {}, {}}));
    }
    void TearDown() override {
        ui.reset();
        model.reset();
        scope.reset();
        wifi.reset();
        scheduler.runUntilIdle();
        settings.reset();
    }
    bool until(const std::function<bool()>& done) {
        return scheduler.runUntilRealtime([&] { return done(); }, std::chrono::seconds(20));
    }
    std::vector<std::string> requests() { return settings->daemon->requests(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::optional<outside::testing::PrivateNetworkSettings> settings;
    std::shared_ptr<VXWiFiNetworksStore> wifi;
    std::optional<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<VXWiFiDetailsModel> model;
    std::optional<Inspector> ui;
};

TEST_F(WiFiDetailsServiceTest, ThePasswordIsReadWhenThePointerRestsOnItThenShown) {
    auto row = ui->byId("NetworkPasswordField");
    ASSERT_TRUE(row.byId("ObscuredFieldValue"));
    EXPECT_FALSE(ui->byText(kPassword));
    EXPECT_TRUE(requests().empty());
    ASSERT_TRUE(row.hover(true));
    ASSERT_TRUE(until([&] {
        ui->update();
        return bool(ui->byText(kPassword));
    }));
    EXPECT_EQ(requests(), std::vector<std::string>{"GetSecrets u-home"});
    ASSERT_TRUE(ui->byId("NetworkPasswordField").hover(false));
    ui->update();
    EXPECT_FALSE(ui->byText(kPassword)) << "shown after the pointer left";
}

TEST_F(WiFiDetailsServiceTest, CopyingReadsThePasswordFirst) {
    Pasteboard::general().clearContents();
    const auto menu = ui->byId("NetworkPasswordField").contextMenu();
    ASSERT_FALSE(menu.empty());
    ASSERT_TRUE(menu.front().press());
    ASSERT_TRUE(until([&] { return Pasteboard::general().string() == std::optional<std::string>(kPassword); }));
    EXPECT_EQ(requests(), std::vector<std::string>{"GetSecrets u-home"});
}

TEST_F(WiFiDetailsServiceTest, ShowingTheQRCodeReadsThePasswordBeforeTheSheetOpens) {
    ASSERT_TRUE(ui->byId("ShowQRCodeButton").press());
    EXPECT_FALSE(model->showQRCode.get()) << "the code was shown before its password was read";
    ASSERT_TRUE(until([&] { return model->showQRCode.get(); }));
    EXPECT_EQ(requests(), std::vector<std::string>{"GetSecrets u-home"});
    EXPECT_EQ(model->revealedPassword.get(), kPassword);
    ui->update();
    EXPECT_TRUE(ui->sheet());
}

TEST_F(WiFiDetailsServiceTest, AQRCodeWhosePasswordCannotBeReadIsNotShownByTheDetailsOrTheListsMenu) {
    const VXWiFiNetwork listed = *wifi->savedNetwork({"u-home"});
    Inspector list(NetworkMenuHost{listed});
    // Deleted elsewhere: the daemon no longer answers for it.
    outside::wifi::WiFiInterface other;
    const auto profiles = other.knownNetworkProfiles();
    ASSERT_TRUE(profiles && profiles->size() == 1);
    ASSERT_TRUE(other.removeKnownNetworkProfile(*profiles->front(), outside::wifi::WiFiInterface::removedByUser, nullptr));
    ASSERT_TRUE(ui->byId("ShowQRCodeButton").press());
    ASSERT_TRUE(menuItem(list, "ShowQRCodeMenuItem").press());
    // Reads run one after another: once this one ends, the button's and the menu's have too.
    bool read = false;
    wifi->readPassword(listed, [&](std::optional<std::string>) { read = true; });
    ASSERT_TRUE(until([&] { return read; }));
    EXPECT_FALSE(model->showQRCode.get()) << "a code without the network's password was shown";
    list.update();
    EXPECT_FALSE(list.sheet().exists()) << "the menu showed a code without the network's password";
}

TEST_F(WiFiDetailsServiceTest, TheListsMenuReadsThePasswordBeforeItShowsTheQRCode) {
    Inspector list(NetworkMenuHost{*wifi->savedNetwork({"u-home"})});
    ASSERT_TRUE(menuItem(list, "ShowQRCodeMenuItem").press());
    list.update();
    EXPECT_FALSE(list.sheet().exists()) << "the code was shown before its password was read";
    ASSERT_TRUE(until([&] {
        list.update();
        return list.sheet().exists();
    }));
    EXPECT_EQ(requests(), std::vector<std::string>{"GetSecrets u-home"});
}

}  // namespace
