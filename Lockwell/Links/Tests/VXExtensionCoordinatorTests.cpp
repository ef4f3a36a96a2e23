/*
 * Drives the extension coordinator and its pane state with revealed keys, links and account store
 * events, and reads the outcome from the state's observable values. The fixture overrides the
 * account store dependency for the length of a test and collects error records, so a refused key
 * shows up as a logged error. Keys go in through a helper that also runs pending work before
 * anything is checked. The last test stays outside the fixture and runs in a child process,
 * because it needs a process in which no shared store has been made.
 */
#include <gtest/gtest.h>
#include <cstdlib>

#include "Lockwell/AppState/VXOTPAuthHandlerMigration.h"
#include "Lockwell/Links/VXExtensionCoordinator.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Lockwell/Tests/Support/VXDependencyStoreTestAccess.h"

using Destination = VXSystemSettingsNavigationDestination;

namespace {

// Records every URL it is offered and answers with `takes`, so a test can play both an app that
// accepts the link and one that declines it. The URL is recorded before the answer, so a declined
// one is in `taken` too.
class TakingMigration final : public VXOTPAuthHandlerMigration {
public:
    bool migrateDefaultOTPAuthHandlerWithURL(const std::string& url) override {
        taken.push_back(url);
        return takes;
    }
    bool takes = true;
    std::vector<std::string> taken;
};

class ExtensionCoordinatorTest : public AppInfrastructureFixture {
protected:
    // The base SetUp goes first because the override reads `store`, which belongs to the base
    // fixture. The scope then keeps the override in force until TearDown drops it.
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store->accountStore()));
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
    }
    // Undoes SetUp in a safe order. The sink captures `this`, so it goes before the fixture's
    // members do; the shared migration would otherwise stay set for the next test; and the
    // override must end before the base takes down the store it points to.
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        VXOTPAuthHandlerMigration::setShared(nullptr);
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }

    // run() follows the call so that the checks come after any work the key has queued.
    void reveal(const std::string& key) {
        coordinator->revealElementForKey(key);
        run();
    }
    // Looks at the main sheet controller only; nothing means that it presents no sheet.
    std::optional<std::string> presentedDetails() const {
        return state->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.get();
    }
    static std::string link(std::vector<std::pair<std::string, std::string>> parameters) {
        return KRTPasswordManagerURL::passwordManagerURLWithParameters(parameters).absoluteString();
    }
    // The identifier is percent-encoded as a query item, since it travels as the value of a
    // name=value key. The account needs a saved record behind it, because the identifier is read
    // through savedAccount().
    static std::string showDetailsKey(const VXAccount& account) {
        return "ShowDetails=" + outside::percentEncode(account.savedAccount()->stableID().encoded(), outside::URLCharacterSet::QueryItem);
    }

    // The order of these two members matters: the coordinator's initialiser uses `state`. Both are
    // built with the fixture object, before SetUp installs the account store override.
    std::shared_ptr<VXPasswordManagerState> state = VXPasswordManagerState::make();
    std::shared_ptr<VXExtensionCoordinator> coordinator = VXExtensionCoordinator::make(state);
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    std::vector<std::string> errors;
};

}  // namespace

TEST_F(ExtensionCoordinatorTest, SectionKeysSetThePathAndOtherSpellingsAreRefused) {
    struct Case {
        std::string key;
        std::optional<std::vector<Destination>> path;  // nothing: unrecognised
    };
    // An empty path and no path are different results. "Tallykeep" is recognised and empties the
    // path, while a refused key leaves the path alone. "security" and "Options " show that the
    // match is exact in case and in spaces.
    const Case cases[] = {
        {"Security", std::vector<Destination>{Destination::securityRecommendations()}},
        {"Options", std::vector<Destination>{Destination::passwordOptions()}},
        {"RecentlyDeleted", std::vector<Destination>{Destination::recentlyDeleted()}},
        {"Tallykeep", std::vector<Destination>{}},
        {link({{"resource", "SecurityRecommendations"}}), std::vector<Destination>{Destination::securityRecommendations()}},
        {link({{"resource", "PasswordOptions"}}), std::vector<Destination>{Destination::passwordOptions()}},
        {"security", std::nullopt},
        {"Options ", std::nullopt},
        {"https://example.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from a page that no key in the table leads to, so a recognised key that
        // did nothing cannot pass on the path left by the case before it.
        state->systemSettingNavigationPath.set({Destination::recentlyDeleted(VXRecentlyDeletedAccountsSource::group(KRTSavedAccount::GroupID{"marker"}))});
        errors.clear();
        reveal(c.key);
        if (c.path) {
            EXPECT_EQ(state->systemSettingNavigationPath.get(), *c.path) << c.key;
            EXPECT_TRUE(errors.empty()) << c.key;
        } else {
            // A refused key keeps the one-entry path and logs exactly one error.
            EXPECT_EQ(state->systemSettingNavigationPath.get().size(), 1u) << c.key;
            ASSERT_EQ(errors.size(), 1u) << c.key;
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // key's own text after the prefix is not compared.
            EXPECT_EQ(errors[0].rfind("Unrecognized resource key: ", 0), 0u);
        }
    }
}

// The key may carry an account's identifier or a shared password's sealed data: the record of
// it never shows the key, not even with the debug switch that writes private values in clear.
TEST_F(ExtensionCoordinatorTest, TheRevealedKeyIsNeverLoggedInClear) {
    std::vector<outside::log::Record> infos;
    // This sink replaces the fixture's, so `errors` is not filled in this test. TearDown removes
    // whichever sink is installed.
    outside::log::setSinkForTesting([&infos](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Info) infos.push_back(r);
    });
    outside::log::setPrivateLoggingEnabled(true);
    reveal("ShowDetails=secret-identifier");
    // Switched off before the assertions: a failing ASSERT_EQ returns from the test at once and
    // would leave private logging on for the tests that follow.
    outside::log::setPrivateLoggingEnabled(false);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].message.rfind("Reveal element: <hash:", 0), 0u) << infos[0].message;
    EXPECT_EQ(infos[0].message.find("secret-identifier"), std::string::npos);
}

TEST_F(ExtensionCoordinatorTest, ShowDetailsPresentsAKnownAccountOnly) {
    const VXAccount ann = save("ann", "https://example.com");
    // A real identifier with a suffix is well formed but belongs to no saved account, so the key
    // parses and only the lookup can fail.
    auto other = ann.savedAccount()->stableID();
    other.rawValue += "-gone";
    // A path that is not empty makes the difference visible: an unknown account leaves it as it
    // is, while a known one opens the sheet and clears it.
    state->systemSettingNavigationPath.set({Destination::passwordOptions()});

    reveal("ShowDetails=" + outside::percentEncode(other.encoded(), outside::URLCharacterSet::QueryItem));
    EXPECT_EQ(presentedDetails(), std::nullopt);
    EXPECT_EQ(state->systemSettingNavigationPath.get().size(), 1u);

    reveal(showDetailsKey(ann));
    EXPECT_EQ(presentedDetails(), ann.id());
    EXPECT_TRUE(state->systemSettingNavigationPath.get().empty());
}

TEST_F(ExtensionCoordinatorTest, SearchLinksFilterAndPresentASingleMatch) {
    const VXAccount ann = save("ann", "https://ann.example.com");
    // The two example.org accounts give the second search two matches, while "ann.example" matches
    // only the account saved above.
    save("bob", "https://bob.example.org");
    save("bea", "https://bea.example.org");

    reveal(link({{"search", "ann.example"}, {"sharingGroupID", "family"}}));
    EXPECT_EQ(presentedDetails(), ann.id());
    EXPECT_EQ(state->mainAccountsListModel()->searchText.get(), "ann.example");
    EXPECT_EQ(state->sharingGroupIDToPresent.get(), std::nullopt);  // the search wins

    // With two matches the list is filtered but nothing is presented or selected, and the sheet
    // opened by the first search is closed.
    reveal(link({{"search", "example.org"}}));
    EXPECT_EQ(presentedDetails(), std::nullopt);
    EXPECT_EQ(state->mainAccountsListModel()->listedItems.get().size(), 2u);
    EXPECT_TRUE(state->mainAccountsListModel()->selectedItemIDs.get().empty());
}

TEST_F(ExtensionCoordinatorTest, UnusableSharedPasswordsFallThroughToTheGroup) {
    // A space and "!" are outside the base64 alphabet, so the sealed data cannot be decoded. The
    // link is not given up for that: its group identifier is still used.
    coordinator->handlePasswordManagerURL(
        KRTPasswordManagerURL::passwordManagerURLWithParameters({{"encryptedPasswordData", "not base64!"}, {"encryptionKeyReference", "AAAA"}, {"sharingGroupID", "family"}}));
    run();
    EXPECT_EQ(state->inboundSharableAccountContext.get(), std::nullopt);
    EXPECT_EQ(state->sharingGroupIDToPresent.get(), KRTSavedAccount::GroupID{"family"});
}

// Goes through three situations in turn: the app is installed but declines the link, it is
// installed and takes it, and it is not installed. Only the second leaves the set-up context
// empty.
TEST_F(ExtensionCoordinatorTest, VerificationCodeLinksGoToTheAppOrToTheSetUp) {
    const std::string code = "otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    vx_defaults()->setBool(true, "KRTTallykeepAppInstalled");
    auto declining = std::make_shared<TakingMigration>();
    declining->takes = false;  // the app keeps the desktop's handler: the set-up runs here
    VXOTPAuthHandlerMigration::setShared(declining);
    reveal(code);
    ASSERT_TRUE(state->inboundOTPAuthURLContext.get());
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->otpAuthURL.absoluteString(), code);
    // A link that arrives as a revealed key brings no page with it.
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->pageURL, std::nullopt);

    // Cleared so that the empty context checked below is the result of the second reveal and not a
    // leftover of the first.
    state->inboundOTPAuthURLContext.set(std::nullopt);
    auto migration = std::make_shared<TakingMigration>();
    VXOTPAuthHandlerMigration::setShared(migration);
    reveal(code);
    EXPECT_EQ(migration->taken.size(), 1u);
    EXPECT_EQ(state->inboundOTPAuthURLContext.get(), std::nullopt);

    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");  // no app: the link is set up here
    // Called directly, because this entry point can also pass the page on which the link was
    // found.
    coordinator->handleOTPAuthURL(*outside::URL::parse(code), outside::URL::parse("https://example.com/login"));
    // The count is still 1 from the step before, so the migration was not offered this link
    // although it would have taken it.
    EXPECT_EQ(migration->taken.size(), 1u);
    ASSERT_TRUE(state->inboundOTPAuthURLContext.get());
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->pageURL, outside::URL::parse("https://example.com/login"));
    vx_defaults()->removeObject("KRTTallykeepAppInstalled");
}

TEST_F(ExtensionCoordinatorTest, TheHostReferenceAndWillSelect) {
    auto host = std::make_shared<outside::desktop::SettingsExtensionHost>();
    EXPECT_EQ(coordinator->settingsHost(), nullptr);
    coordinator->setSettingsHost(host);
    EXPECT_EQ(coordinator->settingsHost(), host);
    int ran = 0;
    // There is no run() before the check: the callback has to be called before willSelect returns.
    coordinator->willSelect([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST_F(ExtensionCoordinatorTest, WhileHostedThePanesPathIsDroppedWhenItsRecentlyDeletedPageEmpties) {
    // The deletion date and the group identifier together place this account on the family's
    // recently deleted page.
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "d1";
    f.revision = 1;
    f.user = "ann";
    f.password = "Horse-ann-Battery-7";
    f.protectionSpaces = {{"ann.example", 443, "https", ""}};
    f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    f.sharedGroupID = KRTSavedAccount::GroupID{"family"};
    const std::vector<KRTSavedAccountPtr> deleted = {std::make_shared<const KRTSavedAccount>(f)};
    const std::vector<Destination> family = {Destination::recentlyDeleted(VXRecentlyDeletedAccountsSource::group(KRTSavedAccount::GroupID{"family"}))};
    auto accounts = store->accountStore();
    struct Case {
        const char* what;
        bool hosted;
        std::vector<Destination> path;
        std::vector<Destination> after;  // once the family has nothing recently deleted
    };
    const Case cases[] = {
        {"hosted, on the family's page", true, family, {}},
        {"hosted, elsewhere", true, {Destination::passwordOptions()}, {Destination::passwordOptions()}},
        {"no longer hosted", false, family, family},
    };
    auto host = std::make_shared<outside::desktop::SettingsExtensionHost>();
    for (const auto& c : cases) {
        coordinator->setSettingsHost(c.hosted ? host : nullptr);
        // The state is the manager's current one only while a host is set; the third case takes
        // the host away again and expects null.
        EXPECT_EQ(VXSystemSettingsNavigationManager::current(), c.hosted ? state : nullptr) << c.what;
        accounts->applyReloadedAccounts({}, deleted, {}, {});
        // Set between the two reloads, so the page still has an account when the path is opened
        // and the next reload is the one that empties it.
        state->systemSettingNavigationPath.set(c.path);
        accounts->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{}, {}, {});
        EXPECT_EQ(state->systemSettingNavigationPath.get(), c.after) << c.what;
    }

    // A coordinator that goes leaves no keeper behind.
    coordinator->setSettingsHost(host);
    coordinator.reset();
    EXPECT_EQ(VXSystemSettingsNavigationManager::current(), nullptr);
}

// A newly saved account is asked for in the most recent presentation context; an open sheet
// follows its account to a new identifier, and nothing else moves it.
TEST_F(ExtensionCoordinatorTest, TheStateAsksForNewAccountsOnTheCurrentSheetControllerAndFollowsChangedOnes) {
    auto accounts = store->accountStore();
    // A state follows the store its dependency gives when it is made. The fixture's own state was
    // made before the override, so this test makes another one that listens to `accounts`.
    auto appState = VXPasswordManagerState::make();
    auto first = std::make_shared<VXAccountDetailsSheetController>();
    auto second = std::make_shared<VXAccountDetailsSheetController>();
    auto presented = [](const std::shared_ptr<VXAccountDetailsSheetController>& c) { return c->accountIDForPresentedDetailsSheet.get(); };

    accounts->newAccountPublisher().send("new-1");
    EXPECT_EQ(presented(appState->mainAccountDetailsSheetController()), "new-1");
    // The last controller in the list is the topmost: the next new account goes to `second`, while
    // `first` stays empty and the main controller keeps "new-1".
    appState->additionalAccountDetailsSheetControllers = {first, second};
    accounts->newAccountPublisher().send("new-2");
    EXPECT_EQ(presented(second), "new-2");
    EXPECT_EQ(presented(first), std::nullopt);
    EXPECT_EQ(presented(appState->mainAccountDetailsSheetController()), "new-1");

    // Accounts made from mock data need no store. The checks below rely on their ids being
    // different.
    auto mock = [](std::string title) {
        VXAccount::MockData data;
        data.customTitle = std::move(title);
        return VXAccount(std::move(data));
    };
    const VXAccount before = mock("Before"), after = mock("After"), other = mock("Other");
    second->accountIDForPresentedDetailsSheet.set(before.id());
    // An update pairs the old account with the new one, and the open sheet is compared with the
    // old one. The first update starts from `other`, so the sheet stays; the second starts from
    // `before`, so it moves to `after`.
    accounts->accountUpdatedPublisher().send(VXAccountUpdate{other, after});
    EXPECT_EQ(presented(second), before.id()) << "another account's change";
    accounts->accountUpdatedPublisher().send(VXAccountUpdate{before, after});
    EXPECT_EQ(presented(second), after.id());

    // Removal goes by object identity, so a fresh controller matches none in the list. Once both
    // listed ones are gone, the main controller is the topmost again.
    appState->removeAdditionalAccountDetailsSheetController(std::make_shared<VXAccountDetailsSheetController>());
    EXPECT_EQ(appState->additionalAccountDetailsSheetControllers.size(), 2u) << "only that very controller goes";
    appState->removeAdditionalAccountDetailsSheetController(second);
    appState->removeAdditionalAccountDetailsSheetController(first);
    EXPECT_EQ(appState->topmostAccountDetailsSheetController(), appState->mainAccountDetailsSheetController());

    appState.reset();
    accounts->newAccountPublisher().send("after-the-state");  // nobody is left to tell
}

// A state made before any account store exists follows the store its dependency gives at
// that moment, the shared one made then. Run in a fresh process of its own, where nothing has
// made the shared store yet.
TEST(PasswordManagerState, AStateMadeBeforeTheAccountStoreFollowsTheOneItsDependencyGives) {
    // The threadsafe style runs the test program anew for the child. A plain fork would inherit
    // any shared store that earlier tests had made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which step failed: 3, a shared store already existed; 4, making the
    // state did not create one; 5, it has no account store; 2, the new account did not reach the
    // sheet. Success is 10, which an ordinary exit with 0 cannot imitate.
    auto madeLater = [] {
        if (VXDependencyStoreTestAccess::sharedIfMade()) std::_Exit(3);
        outside::testing::TemporaryDirectory home;
        // The home override has to be in place before make(), because that call brings the shared
        // store into being.
        outside::xdg::setHomeOverrideForTesting(home.path());
        auto appState = VXPasswordManagerState::make();
        if (!VXDependencyStoreTestAccess::sharedIfMade()) std::_Exit(4);  // the state read its store through the dependency
        auto accounts = VXDependencyStore::shared().accountStore();
        if (!accounts) std::_Exit(5);
        accounts->newAccountPublisher().send("new-1");
        std::_Exit(appState->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.get() == "new-1" ? 10 : 2);
    };
    EXPECT_EXIT(madeLater(), ::testing::ExitedWithCode(10), "");
}
