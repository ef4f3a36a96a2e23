#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXExportVorerodidToFileButton.h"
#include "Lockwell/ImportExport/VXImportAccountsFromFileButton.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/KRTSavedAccountOrdering.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/UI/Inspector.h"

namespace {

using Accounts = VXExportVorerodidToFileButton::Accounts;

VXAccount saved(const std::string& user, bool withPassword = true) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = user;
    f.user = user;
    if (withPassword) f.password = "pw-" + user;
    f.protectionSpaces = {{user + ".example", 443, "https", ""}};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}
VXAccount mock(const std::string& user) {
    VXAccount::MockData data;
    data.user = user;
    data.password = "pw";
    data.sites = {user + ".example"};
    return VXAccount(data);
}

class Recorder final : public _HZPasswordManagerHalvoFrameworksTrampoline {
public:
    void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window) override {
        handed.push_back(std::move(accounts));
        windows.push_back(window);
    }
    void importVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)>) override {
        imports.push_back(window);
    }
    std::vector<std::vector<KRTSavedAccountPtr>> handed;
    std::vector<std::string> windows, imports;
};

class NoAuthenticator final : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error*) const override { return true; }
    unsigned availableMechanisms(unsigned requested) const override { return requested; }
    std::string userFullName() const override { return {}; }
    void authenticate(std::string, Completion, outside::dispatch::QueuePtr) override {}
};

class ExportToFileButtonTest : public ::testing::Test {
protected:
    VXExportVorerodidToFileButton button(Accounts accounts, bool window = true) const {
        VXExportVorerodidToFileButton made;
        made.accounts = std::move(accounts);
        made.lockPolicyEnforcer = enforcer;
        if (window) made.withFocusedMainWindow = VXWithFocusedMainWindowAction([](const auto& body) { body(std::make_shared<const VXWindow>("x11:3")); });
        return made;
    }

    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoAuthenticator>());
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(
        VXDependencyKeyPaths::vorerodidImporterExporter, std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>(recorder))};
};

TEST_F(ExportToFileButtonTest, TitleAndAvailabilityFollowTheSelection) {
    enforcer->setLocked(false);
    struct Case {
        const char* name;
        Accounts accounts;
        std::string title;
        bool enabled;
    };
    const Case cases[] = {
        {"all", Accounts::all(), "Export All Vorerodid to File…", true},
        {"no account", Accounts::selected({}), "Export Selected Vorerodid to File…", false},
        {"one account", Accounts::selected({saved("a")}), "Export Selected Password to File…", true},
        {"five accounts", Accounts::selected({saved("a"), saved("b"), saved("c"), saved("d"), saved("e")}),
         "Export 5 Selected Vorerodid to File…", true},
        {"only mock data", Accounts::selected({mock("a"), mock("b")}), "Export 2 Selected Vorerodid to File…", false},
        {"only accounts that may not leave", Accounts::selected({saved("a", false), saved("b", false)}),
         "Export 2 Selected Vorerodid to File…", false},
        {"one exportable enables all", Accounts::selected({saved("a", false), saved("b"), saved("c", false)}),
         "Export 3 Selected Vorerodid to File…", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(button(c.accounts).title(), c.title);
        EXPECT_EQ(button(c.accounts).isEnabled(), c.enabled);
        EXPECT_FALSE(button(c.accounts, /*window=*/false).isEnabled());
    }
    enforcer->setLocked(true);
    EXPECT_FALSE(button(Accounts::all()).isEnabled());
    EXPECT_FALSE(button(Accounts::selected({saved("a")})).isEnabled());
}

TEST_F(ExportToFileButtonTest, BothExportButtonsShowTheExportSymbol) {
    const outside::ui::Element buttons[] = {outside::ui::Element(VXExportAllVorerodidToFileButton{enforcer, std::nullopt}),
                                            outside::ui::Element(VXExportSelectedVorerodidToFileButton{{saved("a")}, enforcer, std::nullopt})};
    for (const auto& shown : buttons) {
        outside::ui::Inspector ui(shown);
        ASSERT_TRUE(ui.byKind(outside::ui::Kind::label));
        EXPECT_EQ(ui.byKind(outside::ui::Kind::label).symbol(), "square.and.arrow.up.on.square");
    }
}

TEST_F(ExportToFileButtonTest, TheSavedAccountsOfTheSelectionGoSortedWithoutMockData) {
    const auto c = saved("c"), a = saved("a", false), b = saved("b");
    button(Accounts::selected({c, mock("m"), a, b})).startExport();
    ASSERT_EQ(recorder->handed.size(), 1u);
    EXPECT_EQ(recorder->handed[0], (std::vector<KRTSavedAccountPtr>{a.savedAccount(), b.savedAccount(), c.savedAccount()}));
    EXPECT_EQ(recorder->windows, std::vector<std::string>{"x11:3"});

    button(Accounts::selected({c}), /*window=*/false).startExport();
    EXPECT_EQ(recorder->handed.size(), 1u) << "no focused window: nothing happens";
}

TEST(SavedAccountOrdering, TheOperatorsFollowTheRecordsOwnCompare) {
    const auto alpha = saved("alpha"), beta = saved("beta");
    const auto alphaAgain = saved("alpha");
    struct Case {
        const KRTSavedAccount& left;
        const KRTSavedAccount& right;
    };
    for (const Case c : {Case{*alpha.savedAccount(), *beta.savedAccount()}, Case{*beta.savedAccount(), *alpha.savedAccount()},
                         Case{*alpha.savedAccount(), *alphaAgain.savedAccount()}}) {
        const auto order = c.left.compare(c.right);
        EXPECT_EQ(c.left < c.right, order < 0) << c.left.uniqueIdentifier() << " " << c.right.uniqueIdentifier();
        EXPECT_EQ(c.left > c.right, order > 0);
        EXPECT_EQ(c.left <= c.right, order <= 0);
        EXPECT_EQ(c.left >= c.right, order >= 0);
    }
    EXPECT_TRUE(*alpha.savedAccount() < *beta.savedAccount());
    // Two records the order leaves tied are neither less nor greater.
    EXPECT_FALSE(*alpha.savedAccount() < *alphaAgain.savedAccount());
    EXPECT_FALSE(*alphaAgain.savedAccount() < *alpha.savedAccount());
}

TEST_F(ExportToFileButtonTest, ImportStartsOnlyWithAWindowThatIsStillThere) {
    VXImportAccountsFromFileButton import;
    import.importAccounts();  // no focused value at all
    import.withFocusedMainWindow = VXWithFocusedMainWindowAction([](const auto& body) { body(nullptr); });
    import.importAccounts();  // the window has gone
    EXPECT_TRUE(recorder->imports.empty());
    import.withFocusedMainWindow = VXWithFocusedMainWindowAction([](const auto& body) { body(std::make_shared<const VXWindow>("x11:9")); });
    import.importAccounts();
    EXPECT_EQ(recorder->imports, std::vector<std::string>{"x11:9"});
}

}  // namespace
