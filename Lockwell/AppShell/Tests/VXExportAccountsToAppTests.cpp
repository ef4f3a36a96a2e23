#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/AppShell/VXExportAccountsToAppButton.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Accounts = VXExportAccountsToAppButton::Accounts;

namespace {

// The agent's exchange service and the picker of a configured desktop: the service opens an
// operation for each request and keeps what is handed over; the picker comes up over the
// window and settles on 1.0 at once, unless told to fail.
class RecordingAgent final {
public:
    RecordingAgent() {
        JWXAuthorizationRemotePresenter::setExportFlowHost(
            [this](const JWXPresentationAnchorRef& window, const std::string&, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
                anchors.push_back(window->windowIdentifier);
                if (pickerFailure) done(std::nullopt, pickerFailure);
                else done(std::string("1.0"), std::nullopt);
                return std::function<void()>([] {});
            });
    }
    ~RecordingAgent() { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }
    // Serves afresh (nothing handed over yet), or closes every connection at once.
    void listen(bool on) {
        service.reset();
        service = outside::testing::ScriptedExportService::start();
        service->refuseConnections(!on);
    }
    // What the agent was handed, decoded.
    std::vector<HZExportedCredentialData> exported() const {
        std::vector<HZExportedCredentialData> out;
        for (const auto& bytes : service->handedOver()) out.push_back(*HZExportedCredentialData::decodeJSON(std::string(bytes.begin(), bytes.end())));
        return out;
    }

    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services{directory.path()};
    std::shared_ptr<outside::testing::ScriptedExportService> service;
    std::vector<std::string> anchors;
    std::optional<outside::Error> pickerFailure;
};

// A main window with the export handling installed, anchored to "x11:1".
struct ExportingWindow {
    VXCredentialExchangeExport handling;
    Element body(Context& cx) const { return handling.apply(cx, Text("Passwords")); }
};

class ExportAccountsToAppTest : public ::testing::Test {
protected:
    ExportAccountsToAppTest() {
        enforcer->setLocked(false);
        agent->listen(true);
        KRTSavedAccountStore::Options options;
        options.directory = storeDirectory.path();
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        savedAccountStore = *KRTSavedAccountStore::makeWithOptions(options);
    }

    static VXAccount own(const std::string& name) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = name;
        f.user = name;
        f.password = "pw-" + name;
        f.protectionSpaces = {{name + ".example", 443, "https", ""}};
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    }
    static VXAccount signInWithZantic(const std::string& name) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = name;
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {name}, "Service"};
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    }
    static VXAccount sharedByAnother(const std::string& name) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = name;
        f.user = name;
        f.sharedGroupID = KRTSavedAccount::GroupID{"family"};
        f.originalContributorParticipantID = "someone-else";
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    }

    VXExportAccountsToAppButton button(Accounts accounts, bool focusedWindow = true) {
        VXExportAccountsToAppButton made;
        made.lockPolicyEnforcer = enforcer;
        if (focusedWindow) made.withFocusedMainWindow = VXWithFocusedMainWindowAction([](const auto& body) { body(std::make_shared<const VXWindow>("x11:1")); });
        made.accounts = std::move(accounts);
        return made;
    }
    VXCredentialExchangeExport handling() {
        return VXCredentialExchangeExport{model, exporter, [] { return std::optional<VXWindow>("x11:1"); }, savedAccountStore};
    }

    // Runs the main queue until `done` holds: the agent answers over its connection.
    bool runUntil(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, std::chrono::seconds(20)); }
    bool runUntilExported(std::size_t count) {
        return runUntil([&] { return agent->exported().size() >= count; });
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory storeDirectory;
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator);
    std::shared_ptr<VXCredentialExporter> exporter = VXCredentialExporter::make();
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                            .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
                                            .overriding(VXDependencyKeyPaths::credentialExporter, exporter)};
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
    std::shared_ptr<RecordingAgent> agent = std::make_shared<RecordingAgent>();
};

TEST_F(ExportAccountsToAppTest, TitleFollowsWhatIsExported) {
    struct Case {
        Accounts accounts;
        const char* title;
    };
    const Case cases[] = {
        {Accounts::all(), "Export All Items to App…"},
        {Accounts::selected({own("a")}), "Export Selected Item to App…"},
        {Accounts::selected({own("a"), own("b")}), "Export Selected Items to App…"},
        {Accounts::selected({}), "Export Selected Items to App…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(button(c.accounts).title(), c.title);
        Inspector ui(button(c.accounts));
        EXPECT_EQ(ui.byKind(Kind::button).symbol(), "square.and.arrow.up.on.square") << c.title;
    }
}

TEST_F(ExportAccountsToAppTest, EnabledOnlyWhenUnlockedFocusedAndSomethingCanLeave) {
    environment.accountStore()->accounts.set({own("a"), sharedByAnother("s")});
    struct Case {
        const char* name;
        bool locked, focusedWindow;
        Accounts accounts;
        bool enabled;
    };
    const Case cases[] = {
        {"one own account", false, true, Accounts::selected({own("a")}), true},
        {"mixed selection", false, true, Accounts::selected({signInWithZantic("z"), own("a")}), true},
        {"only a sign-in-service account", false, true, Accounts::selected({signInWithZantic("z")}), false},
        {"only another person's shared item", false, true, Accounts::selected({sharedByAnother("s")}), false},
        {"mock data", false, true, Accounts::selected({LockwellMockEnvironment::makeMockAccount(1, "zantic.com", std::nullopt)}), false},
        {"empty selection", false, true, Accounts::selected({}), false},
        {"all", false, true, Accounts::all(), true},
        {"locked", true, true, Accounts::selected({own("a")}), false},
        {"no focused main window", false, false, Accounts::selected({own("a")}), false},
    };
    for (const Case& c : cases) {
        enforcer->setLocked(c.locked);
        auto made = button(c.accounts, c.focusedWindow);
        EXPECT_EQ(made.isExportEnabled(), c.enabled) << c.name;
        Inspector ui(made);
        EXPECT_EQ(ui.byKind(Kind::button).isEnabled(), c.enabled) << c.name;
    }
    enforcer->setLocked(false);
    environment.accountStore()->accounts.set({});
    EXPECT_FALSE(button(Accounts::all()).isExportEnabled()) << "all, with an empty store";
}

TEST_F(ExportAccountsToAppTest, AllExportableGoStraightToTheExport) {
    Inspector window(ExportingWindow{handling()});
    Inspector ui(button(Accounts::selected({own("b"), own("a")})));
    ASSERT_TRUE(ui.byKind(Kind::button).press());
    window.update();
    ASSERT_TRUE(runUntilExported(1));
    window.update();

    EXPECT_FALSE(window.alert()) << "no alert when everything can be exported";
    EXPECT_EQ(exporter->accountsToExport.get(), std::nullopt) << "cleared once the export started";
    ASSERT_EQ(agent->anchors.size(), 1u);
    EXPECT_EQ(agent->anchors[0], "x11:1");
    ASSERT_EQ(agent->exported().size(), 1u);
    const HZExportedCredentialData data = agent->exported()[0];
    ASSERT_EQ(data.accounts.size(), 1u) << "every item sits in one account";
    EXPECT_EQ(data.accounts[0].userName, "");
    EXPECT_EQ(data.accounts[0].email, "");
    EXPECT_EQ(data.accounts[0].id.size(), 16u);
    ASSERT_EQ(data.accounts[0].items.size(), 2u);
    EXPECT_EQ(data.accounts[0].items[0].urls(), std::vector<std::string>{"https://b.example/"}) << "records keep the order handed to the export";
    EXPECT_EQ(data.accounts[0].items[1].urls(), std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(data.exporterDisplayName(), "Zantic Tallykeep");
    EXPECT_EQ(data.exporterRelyingPartyIdentifier(), "zantic.com");
    EXPECT_NE(exporter->exportManager.get(), nullptr) << "the session stays until the next export";
    EXPECT_FALSE(model->exportError.get());
}

TEST_F(ExportAccountsToAppTest, MixedSelectionAsksFirst) {
    for (const char* choice : {"Continue", "Cancel"}) {
        agent->listen(true);
        Inspector window(ExportingWindow{handling()});
        Inspector ui(button(Accounts::selected({signInWithZantic("z"), own("a"), sharedByAnother("s")})));
        ASSERT_TRUE(ui.byKind(Kind::button).press());
        EXPECT_EQ(exporter->accountsToExportAfterAlert.get(), std::vector<VXAccount>{own("a")});
        window.update();
        ASSERT_TRUE(window.alert()) << choice;
        EXPECT_EQ(window.alertTitle(), "Some items will not be exported.");
        EXPECT_TRUE(window.byText("Sign in with Zantic accounts and items that were shared to a group by another person cannot "
                                          "be exported.\n\nYou can still continue to export the rest of your selected items or cancel "
                                          "to change your selection."));
        ASSERT_TRUE(window.byText(choice).press());
        scheduler.runUntilIdle();
        window.update();

        EXPECT_FALSE(window.alert()) << choice;
        EXPECT_EQ(exporter->accountsToExportAfterAlert.get(), std::nullopt) << choice;
        if (std::string(choice) == "Continue") {
            ASSERT_TRUE(runUntilExported(1)) << choice;
            ASSERT_EQ(agent->exported().size(), 1u);
            ASSERT_EQ(agent->exported()[0].accounts[0].items.size(), 1u);
            EXPECT_EQ(agent->exported()[0].accounts[0].items[0].urls(), std::vector<std::string>{"https://a.example/"});
        } else {
            EXPECT_TRUE(agent->exported().empty());
        }
    }
}

TEST_F(ExportAccountsToAppTest, FailuresAreRecordedOnTheNavigationModel) {
    struct Case {
        const char* name;
        bool listening;
        std::optional<outside::Error> requestRefusal, handOverRefusal;
        std::optional<outside::Error> expected;  // none: whatever the connection reports
    };
    const outside::Error refused("org.example.exchange", 1), lost("org.example.exchange", 2);
    const Case cases[] = {
        {"no exchange service", false, std::nullopt, std::nullopt, std::nullopt},
        {"request refused: passed on unchanged", true, refused, std::nullopt, refused},
        {"hand-over failed: the manager's failure", true, std::nullopt, lost,
         outside::Error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(HZAuthorizationErrorCode::failed))},
    };
    for (const Case& c : cases) {
        model->setExportError(std::nullopt);
        agent->listen(c.listening);
        agent->service->refuseRequests(c.requestRefusal);
        agent->service->refuseHandOvers(c.handOverRefusal);
        bool finished = false;
        handling().performCredentialExchangeExport({own("a")}, [&] { finished = true; });
        EXPECT_TRUE(runUntil([&] { return finished; })) << c.name;
        ASSERT_TRUE(model->exportError.get()) << c.name;
        if (c.expected) {
            EXPECT_EQ(model->exportError.get()->domain, c.expected->domain) << c.name;
            EXPECT_EQ(model->exportError.get()->code, c.expected->code) << c.name;
        }
        EXPECT_TRUE(model->showExportErrorDialog.get()) << c.name;
    }
}

TEST_F(ExportAccountsToAppTest, APickerThePersonEndedIsNoFailure) {
    namespace exchange = outside::credentialexchange;
    model->setExportError(std::nullopt);
    model->showExportErrorDialog.set(false);
    agent->pickerFailure = outside::Error(std::string(exchange::errorDomain), static_cast<std::int64_t>(exchange::ErrorCode::cancelled));
    bool finished = false;
    handling().performCredentialExchangeExport({own("a")}, [&] { finished = true; });
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_EQ(agent->anchors, std::vector<std::string>{"x11:1"}) << "the picker came up";
    EXPECT_FALSE(model->exportError.get());
    EXPECT_FALSE(model->showExportErrorDialog.get());
    EXPECT_TRUE(agent->exported().empty());
}

TEST_F(ExportAccountsToAppTest, AFailedExportIsShownUntilTheAlertIsClosed) {
    Inspector window(ExportingWindow{handling()});
    EXPECT_FALSE(window.alert());
    agent->listen(false);
    for (const char* attempt : {"first", "second"}) {
        bool finished = false;
        handling().performCredentialExchangeExport({own("a")}, [&] { finished = true; });
        ASSERT_TRUE(runUntil([&] { return finished; })) << attempt;
        window.update();
        ASSERT_TRUE(window.alert()) << attempt;
        EXPECT_EQ(window.alertTitle(), "The items could not be exported.") << attempt;
        ASSERT_TRUE(model->exportError.get()) << attempt;
        EXPECT_TRUE(window.byText(model->exportError.get()->localizedDescription())) << attempt;
        ASSERT_TRUE(window.byText("OK").press()) << attempt;
        window.update();
        EXPECT_FALSE(window.alert()) << attempt;
        EXPECT_FALSE(model->showExportErrorDialog.get()) << attempt;
    }
    // A successful export shows nothing.
    agent->listen(true);
    handling().performCredentialExchangeExport({own("a")});
    ASSERT_TRUE(runUntilExported(1));
    window.update();
    EXPECT_FALSE(window.alert());
}

TEST_F(ExportAccountsToAppTest, MockAccountsNeverReachTheExchange) {
    handling().performCredentialExchangeExport({LockwellMockEnvironment::makeMockAccount(1, "zantic.com", std::nullopt), own("a")});
    ASSERT_TRUE(runUntilExported(1));
    ASSERT_EQ(agent->exported().size(), 1u);
    ASSERT_EQ(agent->exported()[0].accounts[0].items.size(), 1u);
    EXPECT_EQ(agent->exported()[0].accounts[0].items[0].urls(), std::vector<std::string>{"https://a.example/"});
}

TEST_F(ExportAccountsToAppTest, OnlyTheChosenAccountsLeaveTheirPasskeysWithTheStoresKey) {
    // A passkey the store's passkey store keeps for the chosen account, and one no account holds.
    const auto passkeyStore = savedAccountStore->passkeyStore();
    auto chosen = passkeyStore->createPasskey("gil", "Gil", "rp.example", {'g'}, KRTOngoingSharingGroupIDNone);
    auto unchosen = passkeyStore->createPasskey("ivy", "Ivy", "rp.example", {'i'}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(chosen && unchosen);
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "gil";
    f.user = "gil";
    f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(chosen->credentialID);
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
    f.passkeyUserHandle = "Zw==";  // standard Base64 of "g"
    const VXAccount gil(KRTSavedAccount::make(std::move(f)));

    handling().performCredentialExchangeExport({own("a"), gil});
    ASSERT_TRUE(runUntilExported(1));
    ASSERT_EQ(agent->exported().size(), 1u);
    const auto exported = agent->exported();
    const auto& items = exported[0].accounts[0].items;
    ASSERT_EQ(items.size(), 2u) << "the chosen accounts' items and nothing else";
    EXPECT_EQ(items[0].urls(), std::vector<std::string>{"https://a.example/"});
    ASSERT_FALSE(items[1].credentials.empty());
    const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&items[1].credentials.back().value);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->credentialID, chosen->credentialID);
    EXPECT_FALSE(passkey->key.empty()) << "the key the passkey store keeps for the record";
}

}  // namespace
