/*
 * Renders the delete confirmation dialog in a small host view through an Inspector and checks its
 * buttons, wording and what it deletes. A test makes a configuration from accounts or items, may
 * replace its wording with one from texts(), and writes it into the host's binding, which brings
 * up the alert. Confirming only queues the deletion, so the recorder is filled once the scheduler
 * has run. The fixture and its hosts share that recorder, so tests that loop over cases clear it
 * between rounds. The last two tests leave the dialog out and check how configurations compare and
 * how they are made.
 */
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

VXWiFiNetwork network(std::string ssid, bool managed) {
    VXWiFiNetwork n;
    // The id copies the name before the next line moves it out. In the other order the id would be
    // made from a moved-from string. Networks made with the same name get the same id.
    n.id = {ssid};
    n.ssid = std::move(ssid);
    n.isManagedByProfile = managed;
    return n;
}

enum class Texts { reversible, irreversible, irreversibleAndCritical, nothingDeletable };

// Real wording for the dialog to show: a password-and-passkey account (in Recently Deleted
// when irreversible, its passkey keeping PRF data when critical), or two sign-in-service
// accounts, which cannot be deleted from a selection.
std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> texts(Texts kind) {
    // Counts on across calls and is never reset, so each account made here has its own identifier.
    // The two accounts of nothingDeletable would otherwise share one.
    static int serial = 0;
    auto saved = [](bool signInOnly, bool recentlyDeleted, bool prf) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "dialog-" + std::to_string(++serial);
        f.user = "user";
        if (signInOnly) {
            f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
        } else {
            f.password = "secret";
            f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        }
        if (recentlyDeleted) f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
        if (prf) f.passkeyPRFWithUV = outside::Data{4, 5, 6};
        return KRTSavedAccount::make(std::move(f));
    };
    using C = _HZPasswordManagerDeleteAlertConfiguration;
    switch (kind) {
    case Texts::reversible: return C::configurationForDeletingSavedAccounts({saved(false, false, false)});
    case Texts::irreversible: return C::configurationForDeletingSavedAccounts({saved(false, true, false)});
    case Texts::irreversibleAndCritical: return C::configurationForDeletingSavedAccounts({saved(false, true, true)});
    case Texts::nothingDeletable: return C::configurationForDeletingSavedAccounts({saved(true, false, false), saved(true, false, false)});
    }
    // The four kinds all return above. Callers dereference the result, so a new kind needs a case
    // of its own and must not fall through to this null.
    return nullptr;
}

// Hosts the dialog over a state binding and records what it deletes.
struct DialogHost {
    // Holds one inner vector per call of the delete handler: the outer size counts the deletions
    // and front() gives the items of the first.
    std::shared_ptr<std::vector<std::vector<VXItem>>> deletions;
    outside::ui::Element body(outside::ui::Context& cx) const {
        auto configuration = cx.state<std::optional<VXDeleteItemsAlertConfiguration>>("configuration");
        // The handler captures this copy and not the host. It runs after body has returned, and
        // the shared pointer keeps the recorder alive until then.
        auto record = deletions;
        return VXItemsDeleteConfirmationDialog{configuration.binding(), [record](std::vector<VXItem> items) { record->push_back(std::move(items)); }}
            .apply(Button("Ask", [] {}).accessibilityIdentifier("Content"))
            .environment(pending, configuration.binding());
    }
    // The host publishes its own binding under this key, so a test can reach it from the "Content"
    // node, both to put up a configuration and to see whether the dialog has cleared it.
    static inline const EnvironmentKey<Binding<std::optional<VXDeleteItemsAlertConfiguration>>> pending{"pendingDelete", {}};
};

// The button titled `title`, wherever it is shown.
NodeRef button(Inspector& ui, const std::string& title) {
    // The first match wins. Without a match the result is an empty reference, which callers test
    // with exists() before using it.
    for (auto& b : ui.root().allByKind(Kind::button))
        if (b.text() == title) return b;
    return {};
}

struct ItemsDeleteConfirmationDialogTest : DetailColumnTest {
    VXAccount alice = makeAccount(TestAccount("alice")), bob = makeAccount(TestAccount("bob"));
    std::shared_ptr<std::vector<std::vector<VXItem>>> deletions = std::make_shared<std::vector<std::vector<VXItem>>>();

    // Evaluates the host and stores `configuration` into its binding.
    std::unique_ptr<Inspector> present(VXDeleteItemsAlertConfiguration configuration) {
        auto ui = std::make_unique<Inspector>(DialogHost{deletions});
        // The binding can be reached only through a rendered node, so the host is first evaluated
        // without a configuration. The update that follows evaluates it again with the value in
        // place.
        ui->byId("Content")->env.get(DialogHost::pending).set(std::move(configuration));
        ui->update();
        return ui;
    }
};

TEST_F(ItemsDeleteConfirmationDialogTest, ConfirmingDeletesTheItemsExceptProfileManagedNetworks) {
    const VXItem a(alice), b(bob), managed(network("Office", true)), home(network("Home", false));
    struct Case {
        const char* name;
        std::vector<VXItem> items;
        bool listsManaged;  // whether the configuration names the managed network as such
        std::vector<VXItem> deleted;
    };
    const std::vector<Case> cases = {
        {"accounts and a managed network", {a, managed, b}, true, {a, b}},
        {"managed network not listed as managed", {a, managed, home}, false, {a, managed, home}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deletions->clear();
        auto configuration = *VXDeleteItemsAlertConfiguration::make(c.items);
        // The network keeps its own managed flag and only the configuration's list is emptied.
        // That the second case deletes all of {a, managed, home} shows that the dialog filters by
        // the list and not by the flag.
        if (!c.listsManaged) configuration.managedWiFiNetworks.clear();
        // This wording offers deletion, so the delete button pressed below is there whatever
        // wording make chose for the items.
        configuration.deleteAlertConfiguration = texts(Texts::irreversible);
        auto ui = present(configuration);
        ASSERT_TRUE(ui->alert().exists());
        ASSERT_TRUE(ui->byId("ConfirmationDialogDeleteButton").press());
        EXPECT_FALSE(ui->alert().exists());
        EXPECT_TRUE(deletions->empty());  // runs after the dialog has closed
        scheduler.runUntilIdle();
        ASSERT_EQ(deletions->size(), 1u);
        EXPECT_EQ(deletions->front(), c.deleted);
    }
}

// Each round asks about the same account and changes only the wording, so differences in button,
// role and severity come from the wording alone.
TEST_F(ItemsDeleteConfirmationDialogTest, TextsDecideButtonsRolesAndSeverity) {
    struct Case {
        const char* name;
        Texts texts;
        std::optional<std::string> button;
        bool critical;
        ButtonRole role;
    };
    for (const auto& c : std::vector<Case>{{"reversible", Texts::reversible, "Delete", false, ButtonRole::none},
                                           {"irreversible and critical", Texts::irreversibleAndCritical, "Delete", true, ButtonRole::destructive},
                                           {"nothing deletable", Texts::nothingDeletable, std::nullopt, false, ButtonRole::cancel}}) {
        SCOPED_TRACE(c.name);
        auto configuration = *VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{alice});
        const auto wording = texts(c.texts);
        configuration.deleteAlertConfiguration = wording;
        auto ui = present(configuration);
        EXPECT_EQ(ui->alertTitle(), wording->title());
        EXPECT_TRUE(ui->byText(wording->subtitle()).exists());
        EXPECT_TRUE(ui->byText("Cancel").exists());
        auto severity = ui->byId("Content").style("dialogSeverity").get<std::string>();
        ASSERT_TRUE(severity);
        EXPECT_EQ(*severity, c.critical ? "critical" : "standard");
        // Without a delete button the dialog offers "OK" instead, which has the cancel role,
        // carries no identifier and deletes nothing.
        auto confirm = button(*ui, c.button.value_or("OK"));
        ASSERT_TRUE(confirm.exists());
        EXPECT_EQ(confirm.identifier(), c.button ? "ConfirmationDialogDeleteButton" : "");
        EXPECT_EQ(confirm->control()->role, c.role);
        ASSERT_TRUE(confirm.press());
        scheduler.runUntilIdle();
        // Checked after the scheduler is idle, because a deletion wrongly queued by "OK" would not
        // have shown up any earlier.
        EXPECT_EQ(deletions->size(), c.button ? 1u : 0u);
        deletions->clear();
    }
}

TEST_F(ItemsDeleteConfirmationDialogTest, CancellingClearsTheConfigurationAndDeletesNothing) {
    auto ui = present(*VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{alice, bob}));
    ASSERT_TRUE(ui->byText("Cancel").press());
    scheduler.runUntilIdle();
    EXPECT_FALSE(ui->alert().exists());
    EXPECT_FALSE(ui->byId("Content")->env.get(DialogHost::pending).get().has_value());
    EXPECT_TRUE(deletions->empty());
}

TEST_F(ItemsDeleteConfirmationDialogTest, ConfigurationsCompareByTextsObjectAndItems) {
    // No items means no configuration. The other tests dereference the result of make at once and
    // so must pass at least one item.
    EXPECT_FALSE(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{}).has_value());
    auto one = *VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{alice, bob});
    auto other = *VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{alice, bob});
    EXPECT_EQ(one.accounts.size(), 2u);
    EXPECT_NE(one, other);  // each asks the texts anew: another confirmation
    other.deleteAlertConfiguration = one.deleteAlertConfiguration;
    other.accounts.clear();  // derived lists are not compared
    EXPECT_EQ(one, other);
    EXPECT_EQ(one.hash(), other.hash());
    // With the texts object shared again, the items alone decide: {alice, bob} against {alice} is
    // unequal.
    other.items.pop_back();
    EXPECT_NE(one, other);
}

TEST_F(ItemsDeleteConfirmationDialogTest, TheWordingIsMadeFromTheSavedAccountsAndEveryNetworkInOrder) {
    using Texts = _HZPasswordManagerDeleteAlertConfiguration;
    // Wordings made separately are different objects, so they are compared by their three strings.
    // Within this test Texts names the configuration class and hides the enum above.
    auto sameWording = [](const Texts& a, const Texts& b) {
        EXPECT_EQ(a.title(), b.title());
        EXPECT_EQ(a.subtitle(), b.subtitle());
        EXPECT_EQ(a.buttonTitle(), b.buttonTitle());
    };
    VXAccount::MockData data;
    data.user = "demo";
    data.password = "pw";
    const VXAccount demo(data);

    // A demonstration account stays among the items, but nothing of it is worded.
    auto alone = *VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{demo});
    EXPECT_EQ(alone.accounts.size(), 1u);
    sameWording(*alone.deleteAlertConfiguration, *Texts::configurationForDeletingSavedAccounts({}, {}));

    // The kinds are interleaved to show that order survives the split: items stays as given,
    // accounts becomes {alice, demo}, and each network goes to the list its managed flag selects.
    const std::vector<VXItem> mixed{VXItem(alice), VXItem(network("Office", true)), VXItem(demo), VXItem(network("Home", false))};
    auto configuration = *VXDeleteItemsAlertConfiguration::make(mixed);
    EXPECT_EQ(configuration.items, mixed);
    ASSERT_EQ(configuration.accounts.size(), 2u);
    EXPECT_EQ(configuration.accounts[1], demo);
    ASSERT_EQ(configuration.managedWiFiNetworks.size(), 1u);
    EXPECT_EQ(configuration.managedWiFiNetworks[0].ssid, "Office");
    ASSERT_EQ(configuration.forgettableWiFiNetworks.size(), 1u);
    EXPECT_EQ(configuration.forgettableWiFiNetworks[0].ssid, "Home");
    // The expected wording leaves out demo, which has no saved account to word, but takes both
    // networks, the managed one included, in their order among the items.
    sameWording(*configuration.deleteAlertConfiguration,
                *Texts::configurationForDeletingSavedAccounts({alice.savedAccount()}, {KRTWiFiNetworkInfo("Office", true), KRTWiFiNetworkInfo("Home", false)}));
}

}  // namespace
