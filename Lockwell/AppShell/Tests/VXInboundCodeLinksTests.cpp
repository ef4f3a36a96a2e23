// Verification-code links opened with the app, end to end: the root model publishes the
// sheet, the user answers in it (through the inspector), the code lands on the saved account
// in a real store in a private home.
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using namespace outside::ui;
using lockwell::testing::MigrationEntry;
using lockwell::testing::migrationLink;

// The key of RFC 6238's SHA-1 vectors; at T = 59 s the eight-digit code is 94287082.
constexpr const char* kRFCSecret = "12345678901234567890";
constexpr const char* kRFCSecretBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

class InboundCodeLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        accounts = VXAccountStore::make(saved);
        wifi = VXWiFiNetworksStoreTestAccess::make();
        items = VXItemStoreManager::make(accounts, wifi);
        defaults = *outside::Defaults::makeUnshared("test.inboundcodes", home.path() / "defaults");
        scope.emplace(VXDependencyStoreProxy()
                          .overriding(VXDependencyKeyPaths::accountStore, accounts)
                          .overriding(VXDependencyKeyPaths::itemStoreManager, items)
                          .overriding(VXDependencyKeyPaths::wifiStore, wifi)
                          .overriding(VXDependencyKeyPaths::appDefaults, defaults));
        run();
    }

    void TearDown() override {
        root.reset();
        scope.reset();
        items.reset();
        accounts.reset();
        saved.reset();
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    void run() { scheduler.runUntilIdle(); }

    VXAccount save(std::string user, std::string site, std::string title = {}) {
        const VXSaveAccountRequest request{
            .username = std::move(user), .password = "Horse-Battery-Staple-7", .userTypedWebsite = std::move(site), .customTitle = std::move(title)};
        std::optional<VXAccount> result;
        accounts->saveAccount(request, [&](std::optional<VXAccount> a) { result = std::move(a); });
        run();
        EXPECT_TRUE(result);
        return result ? *result : VXAccount(VXAccount::MockData{});
    }

    std::optional<VXAccount> storedAccount(const std::string& user) const {
        for (const auto& account : accounts->accounts.get()) {
            if (account.userName() == user) return account;
        }
        return std::nullopt;
    }

    std::shared_ptr<VXAppRootModel> makeRoot() {
        root = VXAppRootModel::make();
        run();
        return root;
    }

    // The virtual wall clock starts at Unix time 59: the instant of the first RFC vector.
    outside::dispatch::TestScheduler scheduler{outside::Date::fromUnixSeconds(59)};
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> accounts;
    std::shared_ptr<VXWiFiNetworksStore> wifi;
    std::shared_ptr<VXItemStoreManager> items;
    std::shared_ptr<outside::Defaults> defaults;
    std::optional<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<VXAppRootModel> root;
};

TEST_F(InboundCodeLinksTest, ASetUpLinkOpensThePickerAndStoresTheCodeOnThePickedAccount) {
    save("ada", "example.com");
    save("grace", "navy.example");
    auto model = makeRoot();
    Inspector ui(Element(VXHandleInboundOTPAuthURLViewModifier{model->inboundOTPAuthModel, Text("Main window")}));
    EXPECT_FALSE(ui.sheet());

    model->handleOpenURL(std::string("otpauth://totp/Example:ada?secret=") + kRFCSecretBase32 + "&issuer=Example&digits=8");
    ui.update();
    auto sheet = ui.sheet();
    ASSERT_TRUE(sheet);
    // The picker's title is its sheet's, for the sheet's title bar.
    ASSERT_TRUE(sheet.byType<VXAccountPickerViewContent>());
    EXPECT_EQ(sheet.byType<VXAccountPickerViewContent>()->navigationTitle(), "Add Verification Code");
    EXPECT_TRUE(sheet.byText("Choose a password to add this verification code"));
    auto confirm = sheet.byId("AddCodeButton");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm.text(), "Add Code");
    EXPECT_FALSE(confirm.isEnabled());  // nothing chosen yet

    ASSERT_TRUE(ui.sheet().byText("ada").select());
    ASSERT_TRUE(ui.sheet().byId("AddCodeButton").press());
    EXPECT_FALSE(ui.sheet());  // closes at the answer, before the save is done
    run();

    auto ada = storedAccount("ada");
    ASSERT_TRUE(ada);
    ASSERT_TRUE(ada->totpGenerator());
    EXPECT_EQ(ada->totpGenerator()->numberOfDigitsInCode(), 8);
    EXPECT_EQ(ada->totpGenerator()->currentCode(), "94287082");
    EXPECT_FALSE(storedAccount("grace")->totpGenerator());
    EXPECT_FALSE(model->inboundOTPAuthModel->pickerModel.get());

    // The app shows the account that received the code.
    run();
    auto list = model->navigationModel()->contentState.get().as<VXAppAccountsListModel>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->selectedItemIDs.get().size(), 1u);
    EXPECT_EQ(*list->selectedItemIDs.get().begin(), VXItem::ID::account(ada->id()));
}

TEST_F(InboundCodeLinksTest, LeavingThePickerSavesNothing) {
    save("ada", "example.com");
    auto model = makeRoot();
    Inspector ui(Element(VXHandleInboundOTPAuthURLViewModifier{model->inboundOTPAuthModel, Text("Main window")}));
    const std::string link = std::string("otpauth://totp/Example:ada?secret=") + kRFCSecretBase32;

    struct Case {
        const char* name;
        std::function<void(Inspector&)> leave;
    };
    const Case cases[] = {
        {"the sheet dismissed", [](Inspector& i) { ASSERT_TRUE(i.sheet().dismiss()); }},
        {"Cancel", [](Inspector& i) { ASSERT_TRUE(i.sheet().byId("AccountPickerCancelButton").press()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->handleOpenURL(link);
        ui.update();
        ASSERT_TRUE(ui.sheet());
        c.leave(ui);
        run();
        ui.update();
        EXPECT_FALSE(ui.sheet());
        EXPECT_FALSE(model->inboundOTPAuthModel->pickerModel.get());
        EXPECT_FALSE(storedAccount("ada")->totpGenerator());
    }
}

TEST_F(InboundCodeLinksTest, AMigrationLinkOffersItsCodesAndMarksTheUnsupportedOnes) {
    save("ada@example.com", "example.com");
    auto model = makeRoot();
    Inspector ui(Element(VXHandleInboundTOTPMigrationURLModifier{model->inboundTOTPMigrationModel, Text("Main window")}));

    model->handleOpenURL(migrationLink({
        {kRFCSecret, "ada@example.com", "Example", 1, 2, 2},  // SHA-1, eight digits, time-based
        {"abcdefghij", "counter", "Counter Co", 1, 1, 1},     // counter-based
        {"abcdefghij", "digest", "Old Digest", 4, 1, 2},      // MD5
    }));
    ui.update();
    auto sheet = ui.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet.byText("Import Verification Codes"));

    auto flow = model->inboundTOTPMigrationModel->migrationModel.get();
    ASSERT_TRUE(flow);
    const auto codes = flow->value->migrationModel()->codesToMigrate.get();
    ASSERT_EQ(codes.size(), 3u);
    ASSERT_TRUE(codes[0].generator);
    EXPECT_EQ(codes[0].generator->currentCode(), "94287082");
    EXPECT_FALSE(codes[1].generator);
    EXPECT_FALSE(codes[2].generator);

    // The supported code is listed with its current code; the other two are marked.
    EXPECT_TRUE(sheet.byText("Example (ada@example.com)"));
    EXPECT_TRUE(sheet.byText("9428\u00A07082")) << "split as the codes list splits it";
    for (const char* title : {"Counter Co (counter)", "Old Digest (digest)"}) EXPECT_TRUE(sheet.byText(title)) << title;
    EXPECT_EQ(sheet.allByKind(Kind::section).size(), 4u) << "the header and the three codes";
    int marked = 0;
    for (const auto& section : sheet.allByKind(Kind::section)) {
        if (!section.byText("This verification code is not supported and can not be imported.")) continue;
        ++marked;
        EXPECT_FALSE(section.byKind(Kind::button));  // nothing to add or pick
    }
    EXPECT_EQ(marked, 2);

    // The account of the same issuer and name is suggested; adding the code to it after the
    // confirmation stores the code and the flow closes with the last importable code gone.
    ASSERT_TRUE(sheet.byText("Suggested Password:"));
    EXPECT_TRUE(sheet.byId("DetailButtonLinkButton")) << "the suggested account's row offers its details";
    ASSERT_TRUE(ui.sheet().byId("AddToSuggestedPasswordButton").press());
    auto dialog = ui.confirmationDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to add this verification code to the password for “example.com”?");
    ASSERT_TRUE(dialog.byText("Add to Password").press());
    run();
    ui.update();
    EXPECT_EQ(storedAccount("ada@example.com")->totpGenerator()->currentCode(), "94287082");
    EXPECT_EQ(flow->value->migrationModel()->codesToMigrate.get().size(), 2u);
    EXPECT_TRUE(ui.sheet());  // the unsupported codes stay until the user is done
    ASSERT_TRUE(ui.sheet().byId("DoneButton").isEnabled());
    NodeRef done = ui.sheet().byId("DoneButton").byKind(Kind::button);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->control()->role, ButtonRole::close) << "Done closes the sheet, it confirms nothing";
    ASSERT_TRUE(done.press());
    run();
    ui.update();
    EXPECT_FALSE(ui.sheet());
    EXPECT_FALSE(model->inboundTOTPMigrationModel->migrationModel.get());
}

TEST_F(InboundCodeLinksTest, AMigratedCodeGoesToTheAccountPickedForIt) {
    save("grace", "navy.example");
    auto model = makeRoot();
    Inspector ui(Element(VXHandleInboundTOTPMigrationURLModifier{model->inboundTOTPMigrationModel, Text("Main window")}));
    model->handleOpenURL(migrationLink({{kRFCSecret, "someone", "Unrelated", 1, 2, 2}}, "zantic-otpauth-migration"));
    ui.update();
    ASSERT_TRUE(ui.sheet());
    EXPECT_FALSE(ui.sheet().byText("Suggested Password:"));

    ASSERT_TRUE(ui.sheet().byText("Add to Password…").press());
    auto picker = ui.sheet();  // the picker, over the import
    ASSERT_TRUE(picker.byType<VXAccountPickerViewContent>());
    EXPECT_EQ(picker.byType<VXAccountPickerViewContent>()->navigationTitle(), "Add Verification Code");
    ASSERT_TRUE(picker.byText("grace").select());
    ASSERT_TRUE(ui.sheet().byId("AddCodeButton").press());
    run();
    ui.update();
    EXPECT_EQ(storedAccount("grace")->totpGenerator()->currentCode(), "94287082");
    // The last code went: the import closed itself.
    EXPECT_FALSE(model->inboundTOTPMigrationModel->migrationModel.get());
    EXPECT_FALSE(ui.sheet());
}

}  // namespace
