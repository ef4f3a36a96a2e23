// The Wi-Fi list as a person sees it, on a real X server (under-xvfb.sh), with the networks of
// a network settings daemon of the test's own on a private bus: the list shows the daemon's
// networks, a password only once revealed (and read from the daemon only then), and forgetting
// a network removes it from the daemon and the list. Read back with OCR (Debian's tesseract).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "AppWindowsFixture.h"
#include "ScreenReading.h"
#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

using outside::passwordmanager::MiniVorerodid;
using outside::passwordmanager::PasswordManagerWindows;
using outside::testing::NetworkManagerStandIn;

namespace {

constexpr const char* kHomePassword = "Meadow-Lantern-58";

[[maybe_unused]] const bool drawnLarge = qputenv("QT_SCALE_FACTOR", "2");

// What OCR reads in `widget`, the picture kept as NAME.png where LUMORA_UI_SCREENSHOT_DIR says.
std::string ocr(QWidget* widget, const char* name) { return outside::passwordmanager::testing::readWidget(widget, name); }

bool reads(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

class WiFiScreenshotTest : public AppWindowsFixture {
protected:
    void SetUp() override {
        settings.emplace();
        if (!settings->daemon) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        daemon = &*settings->daemon;
        NetworkManagerStandIn::Connection home;
        home.uuid = "u-home";
        home.ssid = "Meadowbrook";
        home.keyManagement = "wpa-psk";
        home.protocols = {"rsn"};
        home.password = kHomePassword;
        daemon->add(home);
        NetworkManagerStandIn::Connection library;
        library.uuid = "u-library";
        library.ssid = "Lakeside Library";
        daemon->add(library);
        daemon->setActive("u-home");
        AppWindowsFixture::SetUp();
        if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    }
    void TearDown() override {
        AppWindowsFixture::TearDown();
        settings.reset();
    }
    std::shared_ptr<VXWiFiNetworksStore> makeWiFiStore() override { return VXWiFiNetworksStore::make(); }

    QWidget* mainWindow() { return windows->application().window(0); }
    // A click near the leading edge of the row showing `text`.
    bool clickRowShowing(const QString& text) {
        for (QLabel* label : mainWindow()->findChildren<QLabel*>()) {
            if (!label->text().contains(text) || !label->isVisibleTo(mainWindow())) continue;
            for (QWidget* w = label; w && w != mainWindow(); w = w->parentWidget()) {
                if (w->objectName() != "Row") continue;
                outside::passwordmanager::testing::clickLeadingEdge(w);
                pump();
                return true;
            }
        }
        return false;
    }

    std::optional<outside::testing::PrivateNetworkSettings> settings;
    NetworkManagerStandIn* daemon = nullptr;
};

TEST_F(WiFiScreenshotTest, TheListShowsTheDaemonsNetworksAPasswordOnRevealAndForgetsThere) {
    windows = std::make_unique<PasswordManagerWindows>(outside::passwordmanager::FileChoosers{}, MiniVorerodid::Services{});
    ASSERT_TRUE(pumpUntil([&] { return store->wifiStore()->loadedNetworks.get(); }));
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byText("Wi-Fi").tap() || main.byText("Wi-Fi").press());
    ASSERT_TRUE(pumpUntil([&] { return bool(main.byText("Lakeside Library")); }));

    ASSERT_TRUE(clickRowShowing("Meadowbrook"));
    ASSERT_TRUE(pumpUntil([&] { return bool(main.byId("NetworkPasswordField")); }));
    // The list's column is read alone (OCR runs the window's columns into each other, and
    // misses the selected row on its tint); the whole window must not show the password.
    auto holdsBothNetworks = [](QWidget* w) {
        bool lakeside = false, meadowbrook = false;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            lakeside = lakeside || label->text() == "Lakeside Library";
            meadowbrook = meadowbrook || label->text() == "Meadowbrook";
        }
        return lakeside && meadowbrook;
    };
    QWidget* list = outside::ui::qt::testing::widgetShowing(mainWindow(), "Lakeside Library");
    while (list && !(qobject_cast<QScrollArea*>(list) && holdsBothNetworks(list))) list = list->parentWidget();
    ASSERT_TRUE(list) << "the networks are in no scrolling list";
    const std::string column = ocr(list, "wifi-list-column");
    for (const char* word : {"Lakeside", "Library", "Unsecured"})
        EXPECT_TRUE(reads(column, word)) << "\"" << word << "\" is not read in the list:\n" << column;
    // The chosen network, in its details beside the list.
    std::string text = ocr(mainWindow(), "wifi-list");
    for (const char* word : {"Meadowbrook", "Connected"})
        EXPECT_TRUE(reads(text, word)) << "\"" << word << "\" is not read in the window:\n" << text;
    EXPECT_FALSE(reads(text, kHomePassword)) << "the password is drawn before it is revealed:\n" << text;
    EXPECT_TRUE(daemon->requests().empty()) << "the password was read before it was revealed";

    // The pointer on the password: read from the daemon, then shown.
    ASSERT_TRUE(main.byId("NetworkPasswordField").hover(true));
    ASSERT_TRUE(pumpUntil([&] { return bool(main.byText(kHomePassword)); }));
    text = ocr(mainWindow(), "wifi-password-revealed");
    EXPECT_TRUE(reads(text, kHomePassword)) << "the revealed password is not shown:\n" << text;
    EXPECT_EQ(daemon->requests(), std::vector<std::string>{"GetSecrets u-home"});
    ASSERT_TRUE(main.byId("NetworkPasswordField").hover(false));
    pump();

    // Forget, confirmed: gone from the daemon and from the list.
    ASSERT_TRUE(main.byId("ForgetButton").press());
    pump();
    auto dialog = main.confirmationDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(main.byId("ConfirmationDialogForgetButton").press());
    ASSERT_TRUE(pumpUntil([&] {
        const auto saved = daemon->savedUUIDs();
        return std::find(saved.begin(), saved.end(), "u-home") == saved.end() && !main.byText("Meadowbrook");
    }));
    ASSERT_EQ(windows->host().windowCount(), 1u) << "forgetting the network closed the window";
    text = ocr(mainWindow(), "wifi-list-forgotten");
    EXPECT_FALSE(reads(text, "Meadowbrook")) << "the forgotten network is still listed:\n" << text;
    EXPECT_TRUE(reads(text, "Lakeside")) << text;
}

}  // namespace
