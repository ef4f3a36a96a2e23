#include <gtest/gtest.h>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Lockwell/WiFiAndCodes/VXShareWiFiNetworkButton.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

using Style = VXAccountDetailsPresentationStyle;
using QR = VXWiFiQRCodePresentation;

struct WiFiDetailsViewTest : WiFiTest {
    int dismissals = 0;

    Element shown(VXWiFiDetailsView view) {
        return Element(std::move(view)).environment(env::dismiss, DismissAction{[this] { ++dismissals; }});
    }
};

TEST_F(WiFiDetailsViewTest, RowsAndToolbarFollowTheNetwork) {
    struct Case {
        const char* name;
        VXWiFiNetwork network;
        Style style;
        QR qr;
        const char* passwordText;  // shown in clear; null: hidden behind bullets
        bool passwordEnabled;
        const char* type;
        bool qrRow, forget, done;
    };
    const Case cases[] = {
        {"WPA, detail", TestNetwork("Home").withPassword("s3cret"), Style::detail, QR::modal, nullptr, true, "WPA2 Personal", true, true, false},
        {"managed, detail", TestNetwork("Work").managed(), Style::detail, QR::modal, "Network is Managed", false, "Managed", false, false, false},
        {"managed, sheet", TestNetwork("Work").managed(), Style::sheet, QR::popover, "Network is Managed", false, "Managed", false, false, true},
        {"open, sheet", TestNetwork("Cafe").security(256, 256), Style::sheet, QR::modal, "No Password", false, "Unsecured Network", true, true, true},
        {"hotspot", TestNetwork("Phone").withPassword("pw").hotspot().security(64, 64), Style::detail, QR::popover, nullptr, true, "Personal Hotspot", true, true, false},
        {"hidden presentation", TestNetwork("Home").withPassword("pw"), Style::detail, QR::hidden, nullptr, true, "WPA2 Personal", false, true, false},
        {"no payload", TestNetwork("Corp").withPassword("pw").security(32, 32), Style::detail, QR::modal, nullptr, true, "WPA2 Enterprise", false, true, false},
    };
    for (const auto& c : cases) {
        Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(c.network), c.qr, c.style, {}, {}}));
        EXPECT_EQ(ui.byId("WiFiHeader").byId("TitleText").text(), c.network.ssid) << c.name;
        EXPECT_TRUE(ui.byId("NetworkNameField").byText(c.network.ssid).exists()) << c.name;
        auto password = ui.byId("NetworkPasswordField");
        EXPECT_TRUE(c.passwordText ? password.byText(c.passwordText).exists() : password.byId("ObscuredFieldValue").exists()) << c.name;
        if (c.network.password) {
            EXPECT_FALSE(ui.byText(*c.network.password).exists()) << c.name;
        }
        EXPECT_EQ(password.isEnabled(), c.passwordEnabled) << c.name;
        EXPECT_TRUE(ui.byId("NetworkTypeRow").byText(c.type).exists()) << c.name;
        EXPECT_EQ(ui.byId("QRCodeRow").exists(), c.qrRow) << c.name;
        EXPECT_EQ(ui.byId("ForgetButton").exists(), c.forget) << c.name;
        EXPECT_EQ(ui.byId("DoneButton").exists(), c.done) << c.name;
        if (c.done) EXPECT_EQ(ui.byId("DoneButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction"))) << c.name;
        if (c.done && c.forget)
            EXPECT_EQ(ui.byId("ForgetButton").style("toolbarPlacement"), AnyTag(std::string("destructiveAction"))) << c.name;
        // Sharing sits beside Forget in a detail pane.
        const auto share = ui.byId("ShareNetworkButton");
        EXPECT_EQ(share.exists(), c.style == Style::detail && !c.network.isManagedByProfile) << c.name;
        if (share.exists()) EXPECT_TRUE(share.isEnabled()) << c.name;
    }
}

TEST(ShareWiFiNetwork, TheTextNamesTheNetworkAndItsPasswordWhenThereIsOne) {
    EXPECT_EQ(VXShareWiFiNetworkButton::shareText("Home", "s3cret"), "Network Name: Home\nPassword: s3cret");
    EXPECT_EQ(VXShareWiFiNetworkButton::shareText("Home", std::nullopt), "Network Name: Home");
}

// Pressing Share in a detail pane opens the share sheet with the text as its title; copying
// hands the text over, a password as a secret that leaves the clipboard after 60 seconds.
TEST_F(WiFiDetailsViewTest, ShareHandsTheNetworksTextToTheShareSheet) {
    struct Case {
        VXWiFiNetwork network;
        std::string text;
        bool sensitive;
    };
    for (const auto& c : {Case{TestNetwork("Home").withPassword("s3cret"), "Network Name: Home\nPassword: s3cret", true},
                          Case{TestNetwork("Open"), "Network Name: Open", false}}) {
        Pasteboard::general().clearContents();
        Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(c.network), QR::modal, Style::detail, {}, {}}));
        ASSERT_TRUE(ui.byId("ShareNetworkButton").press()) << c.text;
        ASSERT_TRUE(ui.sheet().exists()) << c.text;
        EXPECT_TRUE(ui.sheet().byId("SharePreviewTitle").byText(c.text).exists()) << c.text;
        ASSERT_TRUE(ui.sheet().byText("Copy").press()) << c.text;
        EXPECT_FALSE(ui.sheet().exists()) << c.text;
        const auto items = Pasteboard::general().items();
        ASSERT_EQ(items.size(), 1u) << c.text;
        EXPECT_EQ(items[0].text, c.text);
        EXPECT_EQ(items[0].isSensitive, c.sensitive) << c.text;
        scheduler.advance(std::chrono::seconds(60));
        EXPECT_EQ(Pasteboard::general().string().has_value(), !c.sensitive) << c.text;
    }
}

TEST(ShareWiFiNetwork, TheItemCarriesThePictureOrOnlyTheTitle) {
    const auto picture = BitmapImage{1, 1, 3, std::make_shared<const std::vector<std::uint8_t>>(4, 255)};
    const auto withPicture = VXShareWiFiNetworkButton::shareItem(TestNetwork("Home"), "pw", picture);
    EXPECT_EQ(withPicture.preview, (SharePreview{"Network Name: Home\nPassword: pw", picture}));
    EXPECT_EQ(withPicture.text, withPicture.preview.title);
    EXPECT_EQ(VXShareWiFiNetworkButton::shareItem(TestNetwork("Home"), std::nullopt, std::nullopt).preview,
              (SharePreview{"Network Name: Home", std::nullopt}));
}

TEST(ShareWiFiNetwork, ThePreviewFollowsTheButtonsAppearanceNotTheSystems) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        Inspector ui(VXShareWiFiNetworkButton::preview(TestNetwork("Home"), false, scheme));
        const auto* plate = ui.byId("WiFiIcon").style("fill").get<Color>();
        ASSERT_TRUE(plate);
        EXPECT_EQ(*plate, VXWiFiIcon::plateColor(false, scheme));
    }
}

TEST_F(WiFiDetailsViewTest, PasswordShowsOnHoverAndCopiesAsSensitive) {
    Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(TestNetwork("Home").withPassword("s3cret")), QR::modal, Style::detail, {}, {}}));
    ASSERT_TRUE(ui.byId("NetworkPasswordField").byId("FieldValueArea").hover(true));
    EXPECT_TRUE(ui.byText("s3cret").exists());
    ASSERT_TRUE(ui.byId("NetworkPasswordField").byId("FieldValueLine").contextMenu().at(0).press());
    EXPECT_EQ(Pasteboard::general().string(), "s3cret");
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);
}

TEST_F(WiFiDetailsViewTest, SubtitleTellsTheJoinedNetwork) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("pw").security(64, 64);
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, home);
    Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(home), QR::modal, Style::detail, {}, {}}));
    EXPECT_EQ(ui.byId("WiFiHeader").byId("Subtitle").text(), "WPA3 Personal (Connected)");
}

TEST_F(WiFiDetailsViewTest, UnderTheNewerDesignTheHeaderHasNoSubtitleAndALargerIcon) {
    struct Case {
        bool newer;
        double side;
    };
    for (const auto& c : {Case{false, 56}, Case{true, 60}}) {
        vx_defaults()->setBool(c.newer, "KRTVitrelleEnabled");
        Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(TestNetwork("Home")), QR::modal, Style::detail, {}, {}}));
        const auto header = ui.byId("WiFiHeader");
        EXPECT_EQ(header.byId("Subtitle").exists(), !c.newer);
        const auto frame = header.byId("WiFiIcon").node().frame();
        ASSERT_TRUE(frame && frame->width);
        EXPECT_EQ(*frame->width, c.side);
    }
    vx_defaults()->removeObject("KRTVitrelleEnabled");
}

TEST_F(WiFiDetailsViewTest, FillActionsHandTheValuesOverInsteadOfCopying) {
    std::vector<std::string> filled;
    auto fill = [&](const std::string& v) { filled.push_back(v); };
    Pasteboard::general().setString("before", false, std::nullopt);
    Inspector ui(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(TestNetwork("Home").withPassword("s3cret")), QR::hidden, Style::sheet, fill, fill}));
    ASSERT_TRUE(ui.byId("NetworkNameField").press());
    ASSERT_TRUE(ui.byId("NetworkPasswordField").press());
    EXPECT_EQ(filled, (std::vector<std::string>{"Home", "s3cret"}));
    EXPECT_EQ(Pasteboard::general().string(), "before");

    filled.clear();
    Inspector managed(shown(VXWiFiDetailsView{VXWiFiDetailsModel::make(TestNetwork("Work").managed()), QR::hidden, Style::sheet, fill, fill}));
    EXPECT_FALSE(managed.byId("NetworkPasswordField").press());  // the disabled text row
    EXPECT_TRUE(filled.empty());
}

TEST_F(WiFiDetailsViewTest, ShowPresentsTheCodeUntilClosed) {
    for (QR qr : {QR::modal, QR::popover}) {
        auto model = VXWiFiDetailsModel::make(TestNetwork("Home").withPassword("pw"));
        Inspector ui(shown(VXWiFiDetailsView{model, qr, Style::detail, {}, {}}));
        ASSERT_TRUE(ui.byId("ShowQRCodeButton").press());
        EXPECT_TRUE(model->showQRCode.get());
        auto presented = qr == QR::modal ? ui.sheet() : ui.popover();
        ASSERT_TRUE(presented.byId("WiFiQRCodeView").exists());
        ASSERT_TRUE(presented.dismiss());
        EXPECT_FALSE(model->showQRCode.get());
    }
}

TEST_F(WiFiDetailsViewTest, ConfirmedForgetDismissesBeforeTheStoreIsDone) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("pw"), cafe = TestNetwork("Cafe");
    load({home, cafe});
    auto model = VXWiFiDetailsModel::make(home);
    Inspector ui(shown(VXWiFiDetailsView{model, QR::modal, Style::detail, {}, {}}));

    ASSERT_TRUE(ui.byId("ForgetButton").press());
    ASSERT_TRUE(model->forgetNetworkAlertConfiguration.get());
    EXPECT_EQ(model->forgetNetworkAlertConfiguration.get()->networksToForget, std::vector<VXWiFiNetwork::ID>{home.id});
    EXPECT_EQ(ui.alertTitle(), "Forget Wi-Fi Network?");
    ASSERT_TRUE(ui.byText("Cancel").press());
    EXPECT_FALSE(model->forgetNetworkAlertConfiguration.get());
    EXPECT_EQ(wifi->savedNetworks.get().size(), 2u);

    ASSERT_TRUE(ui.byId("ForgetButton").press());
    ASSERT_TRUE(ui.byId("ConfirmationDialogForgetButton").press());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(wifi->savedNetworks.get().size(), 2u);  // still forgetting
    scheduler.runUntilIdle();
    EXPECT_EQ(wifi->savedNetworks.get(), std::vector<VXWiFiNetwork>{cafe});
}

TEST_F(WiFiDetailsViewTest, TheForgetQuestionSaysWLANWhereTheDeviceNamesNetworksSo) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("pw");
    load({home});
    outside::ScopedDeviceCapability wapi("wapi", true);
    auto model = VXWiFiDetailsModel::make(home);
    Inspector ui(shown(VXWiFiDetailsView{model, QR::modal, Style::detail, {}, {}}));
    ASSERT_TRUE(ui.byId("ForgetButton").press());
    EXPECT_EQ(ui.alertTitle(), "Forget WLAN?");
}

TEST_F(WiFiDetailsViewTest, ContainerKeepsItsFirstModel) {
    using Model = std::shared_ptr<VXWiFiDetailsModel>;
    auto given = std::make_shared<outside::Observable<Model>>(VXWiFiDetailsModel::make(TestNetwork("First")));
    // A caller that passes whatever model it holds now.
    struct Caller {
        std::shared_ptr<outside::Observable<Model>> model;
        Element body(Context& cx) const { return VXWiFiDetailsContainer{observe(cx, *model), QR::modal, Style::detail, {}, {}}; }
    };
    Inspector ui(Caller{given});
    EXPECT_EQ(ui.byId("WiFiHeader").byId("TitleText").text(), "First");
    given->set(VXWiFiDetailsModel::make(TestNetwork("Second")));
    ui.update();
    EXPECT_EQ(ui.byId("WiFiHeader").byId("TitleText").text(), "First");
}

}  // namespace
