/*
 * Checks the wording of the question asked before accounts are recovered out of their groups, the
 * modifier that presents that question, and the title of the alert for failed recoveries. The
 * wording tests run tables of small built accounts through the string functions and compare whole
 * sentences. The modifier test instead presents the alert through an Inspector, presses its button
 * and looks at what the callback received and what became of the bound configuration.
 */
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/RecentlyDeleted/VXRecoverAlerts.h"
#include "Lockwell/RecentlyDeleted/VXRecoverToMyVorerodidAlertStrings.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

namespace {

using Strings = VXRecoverToMyVorerodidAlertStrings;

// `types`: 1 a password, 2 a passkey, 3 both, 8 a recovery key (9 with a password).
KRTSavedAccountPtr account(int types, std::optional<std::string> group = std::nullopt) {
    // Only 1 and 2 are tested as bits; from 8 upwards the account is a recovery key. So 9, which
    // is 8 + 1, also gets a password, while 8 gets neither password nor passkey.
    KRTSavedAccount::Fields fields;
    fields.user = "ann";
    if (types & 1) fields.password = "pw";
    if (types & 2) fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2});
    fields.isDiskwardRecoveryKey = types >= 8;
    if (group) fields.sharedGroupID = KRTSavedAccount::GroupID{*group};
    return KRTSavedAccount::make(std::move(fields));
}

TEST(RecoverToMyVorerodidAlertStrings, TheTitleAndMessageSayWhatIsRecoveredAndWhichGroupItLeaves) {
    // g1 and g2 are cached with their names, g3 without one; g4 is known only to the groups
    // store, which does not name groups here.
    const CachedSharingGroups cached({{"g1", "Family"}, {"g2", "Work"}, {"g3", std::nullopt}});
    auto groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    // The name “Listed” appears in no expected message: a group that is found only here is treated
    // like one without a name.
    groups->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"g4"}, "Listed", ""}});
    VXDependencyStoreProxy proxy;
    // The scope object has to live until the end of the test, so that the groups store above is
    // the one in force for every case.
    const VXDependencyStoreProxy::Scope scope(proxy.overriding(VXDependencyKeyPaths::groupsStore, groups));
    struct Case {
        const char* name;
        Strings::Accounts accounts;
        std::string title;
        std::optional<std::string> message;
    };
    // The title counts credentials by kind, not accounts: one account of type 3 reads “this
    // passkey and password”. The message names a group only when all the accounts are in that one
    // group and its cached name is known. Otherwise a single account gets no message, and several
    // get the general sentence as soon as one of them is in a group. “They” or “It” follows the
    // number of credentials, so a lone account of type 3 takes “They”.
    const Case cases[] = {
        {"both in a known group", {account(3, "g1")}, "Do you want to recover this passkey and password?", "They will be removed from “Family”."},
        {"a personal password", {account(1)}, "Do you want to recover this password?", std::nullopt},
        {"a passkey of an unknown group", {account(2, "g9")}, "Do you want to recover this passkey?", std::nullopt},
        {"a recovery key of a group", {account(9, "g2")}, "Do you want to recover this Recovery Key?", "It will be removed from “Work”."},
        {"three vorerodid of one group", {account(1, "g1"), account(1, "g1"), account(1, "g1")}, "Do you want to recover these 3 vorerodid?",
         "They will be removed from “Family”."},
        {"two passkeys, three vorerodid, two groups",
         {account(2, "g1"), account(2, "g2"), account(1, "g1"), account(1, "g1"), account(1, "g2")},
         "Do you want to recover these 2 passkeys and 3 vorerodid?", "Passkeys and vorerodid shared in groups will be removed from those groups."},
        {"a group and the personal list", {account(1, "g1"), account(1)}, "Do you want to recover these 2 vorerodid?",
         "Passkeys and vorerodid shared in groups will be removed from those groups."},
        {"two personal", {account(1), account(2)}, "Do you want to recover this passkey and password?", std::nullopt},
        {"an unknown group alone", {account(1, "g9"), account(1, "g9")}, "Do you want to recover these 2 vorerodid?",
         "Passkeys and vorerodid shared in groups will be removed from those groups."},
        {"one passkey", {account(2), account(2, "g1")}, "Do you want to recover these 2 passkeys?",
         "Passkeys and vorerodid shared in groups will be removed from those groups."},
        {"one passkey and two vorerodid", {account(2), account(1), account(1)}, "Do you want to recover this passkey and these 2 vorerodid?",
         std::nullopt},
        {"two passkeys and a password", {account(2), account(2), account(1)}, "Do you want to recover these 2 passkeys and this password?",
         std::nullopt},
        {"recovery keys only", {account(8), account(8)}, "Do you want to recover these 0 vorerodid?", std::nullopt},
        {"a group cached without a name", {account(1, "g3")}, "Do you want to recover this password?", std::nullopt},
        {"a group the provider has not cached", {account(3, "g4")}, "Do you want to recover this passkey and password?", std::nullopt},
        {"several of a group cached without a name", {account(1, "g3"), account(2, "g3")}, "Do you want to recover this passkey and password?",
         "Passkeys and vorerodid shared in groups will be removed from those groups."},
    };
    for (const auto& c : cases) {
        const auto [title, message] = Strings::alertTitleAndMessageForRecoveringSavedAccountsToMyVorerodid(c.accounts);
        // Expectations rather than assertions let the remaining cases run after a mismatch, and
        // the case name tells which row failed.
        EXPECT_EQ(title, c.title) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    // The function for a single account must agree with the list function given one account, as in
    // the “a personal password” row. The parentheses around the expected value keep its comma from
    // splitting the macro's arguments.
    EXPECT_EQ(Strings::alertTitleAndMessageForRecoveringSavedAccountToMyVorerodid(*account(1)),
              (Strings::TitleAndMessage{"Do you want to recover this password?", std::nullopt}));
}

// The question describes the saved accounts alone and recovers every account it was asked about.
TEST(RecoverToMyVorerodidAlertViewModifier, DemonstrationDataIsRecoveredButNotDescribed) {
    using namespace outside::ui;
    const CachedSharingGroups cached({{"g1", "Family"}});
    VXAccount::MockData demo;
    demo.userVisibleDomain = "demo.example";
    const std::vector<VXAccount> asked{VXAccount(demo), VXAccount(account(2, "g1"))};
    // The configuration lives in shared storage because the binding's two closures and the test
    // itself all have to see the same value, including its clearing.
    auto configuration = std::make_shared<std::optional<VXRecoverToMyVorerodidAlertConfiguration>>(VXRecoverToMyVorerodidAlertConfiguration{asked});
    std::vector<std::vector<VXAccount>> recovered;
    const Binding<std::optional<VXRecoverToMyVorerodidAlertConfiguration>> bound([configuration] { return *configuration; },
                                                                                [configuration](auto value) { *configuration = std::move(value); });
    // The callback appends to a list outside the modifier, so the test can tell how often it ran
    // as well as what it was given.
    Inspector ui(VXRecoverToMyVorerodidAlertViewModifier{bound, [&](std::vector<VXAccount> accounts) { recovered.push_back(std::move(accounts)); }}
                     .apply(Text("list")));
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Do you want to recover this passkey?");
    const auto message = ui.root().slot(Slot::alertMessage);
    ASSERT_EQ(message.size(), 1u);
    // “It” and the group's name show that only the saved passkey was described; the demonstration
    // account adds neither to the count nor to the groups.
    EXPECT_EQ(message[0].text(), "It will be removed from “Family”.");
    ASSERT_TRUE(ui.byId("RecoverAndStopSharingButton").press());
    // The outer list has exactly one entry, so this requires a single call that carries both
    // accounts in the order they were asked about.
    EXPECT_EQ(recovered, std::vector<std::vector<VXAccount>>{asked});
    EXPECT_FALSE(*configuration) << "closing clears the question";
}

}  // namespace

namespace {

// The accounts differ only by host. It goes into the unique identifier, which keeps the two apart,
// and into the protection space, which is where the name in the alert's title comes from.
VXAccount recoveredAccount(const std::string& host) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + host;
    fields.user = "ann";
    fields.password = "pw";
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    fields.protectionSpaces = {space};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

TEST(FailedToRecoverRecentlyDeletedAccountAlert, TheTitleNamesOrCountsTheSavedRecordsAlone) {
    VXAccount::MockData demo;
    demo.userVisibleDomain = "demo.example";
    const VXAccount ann = recoveredAccount("ann.example"), bob = recoveredAccount("bob.example");
    // Exactly one saved record is named; any other number is counted, zero included. Absent
    // accounts give the same title as a list that holds demonstration data alone.
    const struct {
        const char* name;
        std::optional<std::vector<VXAccount>> accounts;
        std::string title;
    } cases[] = {
        {"one", std::vector<VXAccount>{ann}, "“ann.example” could not be recovered."},
        {"demonstration data is left out", std::vector<VXAccount>{VXAccount(demo), bob}, "“bob.example” could not be recovered."},
        {"two", std::vector<VXAccount>{ann, bob}, "2 items could not be recovered."},
        {"only demonstration data", std::vector<VXAccount>{VXAccount(demo)}, "0 items could not be recovered."},
        {"none", std::nullopt, "0 items could not be recovered."},
    };
    for (const auto& c : cases) EXPECT_EQ(VXFailedToRecoverRecentlyDeletedAccountAlert::title(c.accounts), c.title) << c.name;
}

}  // namespace
