#include <gtest/gtest.h>

#include <functional>

#include "Lockwell/Tests/Support/VXGeneratedVorerodiDtoreTestAccess.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/ImportExport/Tests/GeneratedPasswordRecords.h"
#include "Lockwell/ImportExport/VXGeneratedPasswordCell.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using namespace generated_password_testing;

namespace {

void collectCells(const NodeRef& node, std::vector<NodeRef>& out) {
    if (node->viewType == typeid(VXGeneratedPasswordCell)) {
        out.push_back(node);
        return;
    }
    for (const auto& child : node.children()) collectCells(child, out);
}

std::vector<NodeRef> cells(Inspector& ui) {
    std::vector<NodeRef> out;
    collectCells(ui.root(), out);
    return out;
}

// The title of each shown cell, in order.
std::vector<std::string> titles(Inspector& ui) {
    std::vector<std::string> out;
    for (const auto& cell : cells(ui)) out.push_back(cell.byId(VXGeneratedPasswordCell::titleIdentifier).text());
    return out;
}

class GeneratedVorerodidLogTest : public ::testing::Test {
protected:
    GeneratedVorerodidLogTest() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
        browser->addGeneratedPassword(record("mail.example", "Mail-pass-1234", at(-3)));
        browser->addGeneratedPassword(record("login.SHOP.example", "Shop-pass-5678", at(-1)));
        browser->addGeneratedPassword(record(std::nullopt, "Private-pass-90", at(-2)));
        store = VXGeneratedVorerodiDtore::make(browser);
    }
    ~GeneratedVorerodidLogTest() override {
        VXGeneratedVorerodiDtoreTestAccess::release(store);
        outside::log::setSinkForTesting(nullptr);
        // However the tests used them, no password reached the log.
        for (const auto& message : logged)
            for (const char* secret : {"Mail-pass-1234", "Shop-pass-5678", "Private-pass-90"})
                EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }

    VXGeneratedPassword listed(const std::string& password) const {
        for (const auto& g : store->generatedVorerodid.get())
            if (g.id.password == password) return g;
        ADD_FAILURE() << "not listed: " << password;
        return {};
    }
    VXDependencyStoreProxy proxy() {
        return VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::generatedVorerodiDtore, store)
            .overriding(VXDependencyKeyPaths::appDefaults, defaults);
    }

    outside::dispatch::TestScheduler scheduler{at(0)};
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<outside::Defaults> defaults = std::shared_ptr<outside::Defaults>(*outside::Defaults::makeUnshared("test.generatedlog", directory.path()));
    std::shared_ptr<KRTGeneratedVorerodiDtore> browser = std::make_shared<KRTGeneratedVorerodiDtore>();
    std::shared_ptr<VXGeneratedVorerodiDtore> store;
    std::vector<std::string> logged;
};

TEST_F(GeneratedVorerodidLogTest, ListsTheStoreNewestFirstAndFiltersBySearch) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedVorerodidLogView({}, false));
    EXPECT_EQ(titles(ui), (std::vector<std::string>{"shop.example", "from Private Browsing", "mail.example"}));
    EXPECT_EQ(ui.byKind(Kind::form)->navigationTitle(), "Generated Vorerodid");
    EXPECT_TRUE(ui.byText("Strong vorerodid that your devices create are kept here for 30 days. Save them to make them available for AutoFill on all your devices."));
    // The shared search field, under the log's identifier; Done closes.
    EXPECT_TRUE(ui.byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).byId("VXSearchField"));
    const auto toolbar = ui.byKind(Kind::form).toolbar();
    ASSERT_EQ(toolbar.size(), 1u);
    NodeRef done = toolbar[0].byKind(Kind::button);
    ASSERT_TRUE(done.exists());
    EXPECT_EQ(done.text(), "Done");
    EXPECT_EQ(done->control()->role, ButtonRole::close);

    // Another letter case still matches; private browsing stays for every term.
    ASSERT_TRUE(ui.byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).type("Shop"));
    EXPECT_EQ(titles(ui), (std::vector<std::string>{"shop.example", "from Private Browsing"}));
    ASSERT_TRUE(ui.byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).type(""));
    EXPECT_EQ(titles(ui).size(), 3u);
}

TEST_F(GeneratedVorerodidLogTest, AnInitialSearchTermFiltersOnAppearance) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedVorerodidLogView({}, false, std::string("mail")));
    EXPECT_EQ(ui.byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).fieldValue(), "mail");
    EXPECT_EQ(titles(ui), (std::vector<std::string>{"from Private Browsing", "mail.example"}));
}

TEST_F(GeneratedVorerodidLogTest, ClosesItselfOnlyWhenAChangeOfTheStoreLeavesNothingToShow) {
    browser->removeGeneratedPassword(*listed("Private-pass-90").generatedPassword);
    scheduler.runUntilIdle();
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedVorerodidLogView({}, false));

    // A search that matches nothing empties the list but keeps the log open...
    ASSERT_TRUE(ui.byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).type("nowhere"));
    EXPECT_TRUE(titles(ui).empty());
    EXPECT_EQ(ui.dismissRequests(), 0);
    // ...until the store changes while it still matches nothing.
    store->removeGeneratedPassword(listed("Mail-pass-1234"));
    ui.update();
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(GeneratedVorerodidLogTest, DeletingTheLastShownPasswordClosesTheLog) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedVorerodidLogView({}, false, std::string("shop")));
    store->removeGeneratedPassword(listed("Private-pass-90"));
    ui.update();
    EXPECT_EQ(ui.dismissRequests(), 0) << "the shop password is still shown";

    ASSERT_TRUE(cells(ui).at(0).byText("Delete").press());
    ASSERT_TRUE(ui.confirmationDialog());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to delete this generated password?");
    ASSERT_TRUE(ui.byText("Delete Generated Password").press());
    EXPECT_EQ(ui.dismissRequests(), 1);
    EXPECT_EQ(browser->allUnexpiredGeneratedVorerodid().size(), 1u) << "only the mail password is left";
}

TEST_F(GeneratedVorerodidLogTest, SavingAsAnAccountShowsTheSheetAndASaveRemovesThePassword) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedVorerodidLogView({}, false));
    ASSERT_TRUE(cells(ui).at(0).byText("Save Password").press());
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXAddAccountView>());
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(ui.sheet());
    EXPECT_EQ(titles(ui).size(), 3u) << "closing the sheet saves nothing";

    const VXGeneratedPassword shop = listed("Shop-pass-5678");
    auto model = VXGeneratedVorerodidLogView::makeAddAccountModel(shop, store);
    EXPECT_EQ(model->configuration().suggestedDomain, "login.SHOP.example");
    EXPECT_EQ(model->configuration().password, "Shop-pass-5678");
    EXPECT_FALSE(model->configuration().groupID);
    model->completion(true);
    ui.update();
    EXPECT_EQ(titles(ui), (std::vector<std::string>{"from Private Browsing", "mail.example"}));

    auto notSaved = VXGeneratedVorerodidLogView::makeAddAccountModel(listed("Mail-pass-1234"), store);
    notSaved->completion(false);
    EXPECT_EQ(store->generatedVorerodid.get().size(), 2u);
}

TEST_F(GeneratedVorerodidLogTest, SavingAnAppsPasswordSuggestsItsAppURLAndItsBundleForTheIcon) {
    const std::string notesApp = KRTSavedAccountAppURL::appURLForAppID("TEAM123.example.notes", "Notes Pad")->absoluteString();
    const std::string bareApp = KRTSavedAccountAppURL::appURLForAppID("TEAM123.example.bare", std::nullopt)->absoluteString();
    struct Case {
        KRTGeneratedPasswordPtr record;
        std::string suggestedDomain;
        std::optional<std::string> bundleID;
        std::string websiteInput;
    };
    const Case cases[] = {
        {record("TEAM123.example.notes", "App-pass-1", at(0), KRTGeneratedPassword::app, "Notes Pad"), notesApp, "example.notes", ""},
        {record("TEAM123.example.bare", "App-pass-2", at(0), KRTGeneratedPassword::app), bareApp, "example.bare", ""},
        {record("noteam", "App-pass-3", at(0), KRTGeneratedPassword::app, "Odd"),
         KRTSavedAccountAppURL::appURLForAppID("noteam", "Odd")->absoluteString(), std::nullopt, ""},
        {record("shop.example", "Site-pass-4", at(0), KRTGeneratedPassword::url, "Shop"), "shop.example", std::nullopt, "shop.example"},
        {record(std::nullopt, "Private-pass-5", at(0)), "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto model = VXGeneratedVorerodidLogView::makeAddAccountModel(VXGeneratedPassword::make(c.record), store);
        EXPECT_EQ(model->configuration().suggestedDomain, c.suggestedDomain);
        EXPECT_EQ(model->configuration().bundleIDForFallbackIcon, c.bundleID) << c.suggestedDomain;
        EXPECT_EQ(model->bundleIDForFallbackIcon.get(), c.bundleID) << c.suggestedDomain;
        EXPECT_EQ(model->websiteInput.get(), c.websiteInput) << "an app URL is not typed into the website field";
        EXPECT_EQ(model->configuration().password, c.record->password().value_or(""));
        EXPECT_FALSE(model->configuration().groupID);
    }
}

TEST_F(GeneratedVorerodidLogTest, CellMasksThePasswordUntilThePointerRestsOnIt) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
    NodeRef password = ui.byId(VXGeneratedPasswordCell::passwordIdentifier);
    std::string bullets;
    for (int i = 0; i < KRTPasswordGenerationManager::defaultStrongPasswordLength(); ++i) bullets += "•";
    EXPECT_EQ(password.text(), bullets) << "as many bullets as a default password, whatever this one's length";
    ASSERT_TRUE(password.byType<VXPrivacySensitive>()) << "the shared privacy-sensitive modifier";
    EXPECT_EQ(password.byKind(Kind::text).style("privacySensitive"), AnyTag(true));
    ASSERT_TRUE(password.hover(true));
    EXPECT_EQ(ui.byId(VXGeneratedPasswordCell::passwordIdentifier).text(), "Shop-pass-5678");
    ASSERT_TRUE(ui.byId(VXGeneratedPasswordCell::passwordIdentifier).hover(false));
    EXPECT_EQ(ui.byId(VXGeneratedPasswordCell::passwordIdentifier).text(), bullets);
}

TEST_F(GeneratedVorerodidLogTest, CellShowsItsTitleAboveThePasswordFromTheLeadingEdgeFourPointsApart) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
    NodeRef stack = ui.byKind(Kind::vstack);
    ASSERT_TRUE(stack && stack->element);
    EXPECT_EQ(stack->element->spacing, std::optional<double>(4.0));
    EXPECT_EQ(stack->element->alignment.horizontal, HorizontalAlignment::leading);
    ASSERT_EQ(stack.children().size(), 1u);
    const auto pair = stack.children()[0].children();
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_TRUE(pair[0].byId(VXGeneratedPasswordCell::titleIdentifier).exists());
    EXPECT_TRUE(pair[1].byId(VXGeneratedPasswordCell::passwordIdentifier).exists());
}

TEST_F(GeneratedVorerodidLogTest, DemoModeShowsThePasswordFieldWithoutPrivacyMarking) {
    // The demo mode is the password manager's default, not the app's.
    defaults->setBool(true, KRTEnablePasswordManagerDemoModeKey);
    VXDependencyStoreProxy::Scope scope(proxy());
    {
        Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
        EXPECT_EQ(ui.byId(VXGeneratedPasswordCell::passwordIdentifier).byKind(Kind::text).style("privacySensitive"), AnyTag(true));
    }
    vx_defaults()->setBool(true, KRTEnablePasswordManagerDemoModeKey);
    Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
    EXPECT_EQ(ui.byId(VXGeneratedPasswordCell::passwordIdentifier).byKind(Kind::text).style("privacySensitive"), AnyTag(false));
    vx_defaults()->removeObject(KRTEnablePasswordManagerDemoModeKey);
}

TEST_F(GeneratedVorerodidLogTest, ATapOpensTheMenuOnlyInAnEnabledCell) {
    VXDependencyStoreProxy::Scope scope(proxy());
    for (bool enabled : {true, false}) {
        Inspector ui(Element(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {})).environment(env::isEnabled, enabled));
        // A disabled cell takes no tap at all; an enabled one opens the menu below the text.
        ui.byId(VXGeneratedPasswordCell::passwordIdentifier).tap();
        EXPECT_EQ(ui.popover().exists(), enabled) << enabled;
        if (enabled) EXPECT_EQ(ui.popover().style("pullDownMenu"), AnyTag(true)) << "shown as a pull-down menu below the text";
    }
}

TEST_F(GeneratedVorerodidLogTest, CopyPasswordPutsOnlyThePasswordOnThePasteboardForAMinute) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
    Pasteboard::general().setString("before");
    auto menu = ui.byId(VXGeneratedPasswordCell::passwordIdentifier).contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].kind(), Kind::view) << "the menu is a view of its own";
    EXPECT_EQ(menu[0].text(), "Copy Password");
    ASSERT_TRUE(menu[0].press());
    auto items = Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Shop-pass-5678");
    EXPECT_TRUE(items[0].isSensitive);
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(Pasteboard::general().string(), "Shop-pass-5678");
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(Pasteboard::general().string());
}

TEST_F(GeneratedVorerodidLogTest, DeleteActsOnTheStoreOnlyWhenConfirmed) {
    VXDependencyStoreProxy::Scope scope(proxy());
    Inspector ui(VXGeneratedPasswordCell(listed("Shop-pass-5678"), {}));
    ASSERT_TRUE(ui.byText("Delete").press());
    ASSERT_TRUE(ui.confirmationDialog());
    ASSERT_TRUE(ui.byText("Cancel").press());
    EXPECT_FALSE(ui.confirmationDialog());
    EXPECT_EQ(browser->allUnexpiredGeneratedVorerodid().size(), 3u);

    ASSERT_TRUE(ui.byText("Delete").press());
    EXPECT_TRUE(ui.byText("This password will be deleted. This action cannot be undone."));
    ASSERT_TRUE(ui.byText("Delete Generated Password").press());
    EXPECT_EQ(browser->allUnexpiredGeneratedVorerodid().size(), 2u);
    EXPECT_EQ(store->generatedVorerodid.get().size(), 2u);
}

TEST(GeneratedPasswordCellTest, HelpShowsOnlyPasswordsLongerThan29Characters) {
    const std::string of29(29, 'x');
    EXPECT_EQ(VXGeneratedPasswordCell::helpText(of29), "");
    EXPECT_EQ(VXGeneratedPasswordCell::helpText(of29 + "y"), of29 + "y");
    // Characters as a reader counts them: an accented letter made of two code points is one.
    std::string accented;
    for (int i = 0; i < 29; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(VXGeneratedPasswordCell::helpText(accented), "");
}

}  // namespace
