// The migration flow around the import: the picker for one code, the details sheet that
// follows its account, and the inbound link handler that makes and replaces flows.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationView.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using lockwell::testing::migrationLink;

// Each user and host pair stands for one stored account. The tests tell accounts apart by the
// identifier of the record made here.
VXAccount savedAccount(const std::string& user, const std::string& host) { return lockwell::testing::savedAccountRecord(user, host); }

// Puts a mock account store and item store manager in place of the real dependencies for as long
// as the scope member lives. Members are destroyed in reverse order, so the overrides go before
// the environment that owns the stores, and the environment goes before the scheduler.
class AppTOTPMigrationTest : public ::testing::Test {
protected:
    // The scope reads its stores from the environment, so the environment has to be declared above
    // it: members are initialised in declaration order, whatever order this list has. The two
    // accounts are initialised before the body runs, so the body may use them.
    AppTOTPMigrationTest()
        : environment(0),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())) {
        // Work queued while the environment was built finishes first, so the list below is set on
        // an idle scheduler.
        run();
        environment.accountStore()->accounts.set({ada, grace});
    }

    // The flow holds a single importable code. Its issuer and name are given twice, in the link
    // parameters and in the generator, and the two have to agree because the picker is asked for
    // by generator.
    std::shared_ptr<VXAppTOTPMigrationModel> makeFlow() {
        const auto generator =
            KRTTOTPGenerator::initWithKeyData(outside::Data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, outside::Date::fromUnixSeconds(0), 30, 6, 0,
                                              std::string("Bank"), std::string("ada"), std::nullopt);
        VXTOTPMigrationModel::TOTPCode code;
        code.otpParameters.name = "ada";
        code.otpParameters.issuer = "Bank";
        code.generator = generator;
        return VXAppTOTPMigrationModel::make(VXTOTPMigrationModel::make({code}));
    }
    // Needs a code in the list, and one with a generator: front() on an empty list is undefined.
    // The generator is returned by value, so it stays usable when the code leaves the list.
    KRTTOTPGenerator generatorOf(const VXAppTOTPMigrationModel& flow) {
        return *flow.migrationModel()->codesToMigrate.get().front().generator;
    }
    void run() { scheduler.runUntilIdle(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    VXDependencyStoreProxy::Scope scope;
    VXAccount ada = savedAccount("ada", "bank.example");
    VXAccount grace = savedAccount("grace", "navy.example");
};

TEST_F(AppTOTPMigrationTest, ThePickerForACodeSuggestsByServiceAndClosesAtAnyAnswer) {
    auto flow = makeFlow();
    flow->presentPicker(generatorOf(*flow));
    auto picker = flow->pickerModel.get();
    ASSERT_TRUE(picker);
    const auto& configuration = picker->value->configuration();
    EXPECT_EQ(configuration.persona, VXAccountPickerConfiguration::Persona::addVerificationCode);
    EXPECT_EQ(configuration.credentialTypes, 7u);
    // The issuer "Bank" arrives as a service name, and no domain is made up from it.
    EXPECT_EQ(configuration.serviceNameHintStrings, std::set<std::string>{"Bank"});
    EXPECT_TRUE(configuration.domainNameHintStrings.empty());
    EXPECT_TRUE(configuration.shouldAllowAddingNewVorerodid);
    EXPECT_EQ(configuration.confirmationButtonLabel, "Add Code");

    // Answers that are not saved accounts close the picker and keep the code.
    VXWiFiNetwork network;
    network.id = VXWiFiNetwork::ID{"net-home"};
    network.ssid = "Home";
    // The network is saved first, so that the identifier given as an answer below names a network
    // the store knows.
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    VXAccount::MockData mock;
    mock.user = "demo";
    mock.password = "demo";
    const VXAccount demo(mock);
    // The demonstration account joins the list for the same reason: the answer is only its
    // identifier, which should name a listed account, so that the refusal comes from the kind of
    // account.
    environment.accountStore()->accounts.set({ada, grace, demo});
    struct Case {
        const char* name;
        std::function<void(VXAccountPickerModel&)> answer;
    };
    const Case cases[] = {
        {"no choice", [](VXAccountPickerModel& p) { p.cancel(); }},
        {"a Wi-Fi network", [&](VXAccountPickerModel& p) { p.chooseWiFiNetwork(network.id); }},
        {"demonstration data", [&](VXAccountPickerModel& p) { p.chooseAccount(demo.id()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous answer cleared the picker, so each case has to present it again for the
        // same code.
        flow->presentPicker(generatorOf(*flow));
        ASSERT_TRUE(flow->pickerModel.get());
        c.answer(*flow->pickerModel.get()->value);
        // The picker closes within the answer itself, before anything queued has run. The run that
        // follows gives a queued save its chance to remove the code, and only then does a count of
        // 1 show that nothing was saved.
        EXPECT_FALSE(flow->pickerModel.get());
        run();
        EXPECT_EQ(flow->migrationModel()->codesToMigrate.get().size(), 1u);
    }

    // A saved account receives the code (through the store) and the code leaves the list.
    flow->presentPicker(generatorOf(*flow));
    // The code is named "ada" at "Bank", while this account is grace at navy.example. The choice
    // made in the picker counts, even where neither name nor service fits.
    flow->pickerModel.get()->value->chooseAccount(grace.id());
    EXPECT_FALSE(flow->pickerModel.get());
    run();
    EXPECT_TRUE(flow->migrationModel()->codesToMigrate.get().empty());
}

TEST_F(AppTOTPMigrationTest, AGeneratorNoLinkCanDescribeOpensNoPicker) {
    auto flow = makeFlow();
    // The start date of 100 seconds is what matters: an otpauth link has fields for the secret,
    // digits, period and algorithm, but none for a start time.
    auto late = KRTTOTPGenerator::initWithKeyData(outside::Data{1, 2, 3}, outside::Date::fromUnixSeconds(100), 30, 6, 0, std::nullopt,
                                                  std::nullopt, std::nullopt);
    // Makes sure a generator exists, so that the absent picker below cannot be put down to a
    // failed initialisation.
    ASSERT_TRUE(late);
    flow->presentPicker(*late);
    EXPECT_FALSE(flow->pickerModel.get());
}

TEST_F(AppTOTPMigrationTest, TheDetailsSheetFollowsItsAccountWhenItChanges) {
    auto flow = makeFlow();
    // The binding stands in front of presentedDetailsAccountID. Setting it stores the account's
    // identifier, and reading it looks that identifier up among the store's accounts, so the sheet
    // can empty without anyone closing it.
    auto presented = flow->presentedAccountBinding();
    EXPECT_FALSE(presented.get());
    presented.set(ada);
    ASSERT_TRUE(presented.get());
    EXPECT_EQ(presented.get()->id(), ada.id());

    // Another account's update changes nothing; the shown one's moves the sheet along.
    const VXAccount renamedGrace = savedAccount("grace2", "navy.example");
    // An update carries the old account and the new one. The old one here is grace, not the
    // account shown, so the identifier stays with ada.
    environment.accountStore()->accountUpdatedPublisher().send(VXAccountUpdate{grace, renamedGrace});
    EXPECT_EQ(flow->presentedDetailsAccountID.get(), ada.id());
    const VXAccount renamedAda = savedAccount("ada.l", "bank.example");
    // The list changes before the update is sent, so the new identifier already names an account
    // when the sheet moves to it. No run is needed afterwards, as the flow handles the update
    // during send.
    environment.accountStore()->accounts.set({renamedAda, grace});
    environment.accountStore()->accountUpdatedPublisher().send(VXAccountUpdate{ada, renamedAda});
    EXPECT_EQ(flow->presentedDetailsAccountID.get(), renamedAda.id());
    ASSERT_TRUE(presented.get());
    EXPECT_EQ(presented.get()->userName(), "ada.l");

    // An identifier that names no account any more shows no sheet; closing clears it.
    environment.accountStore()->accounts.set({grace});
    EXPECT_FALSE(presented.get());
    presented.set(std::nullopt);
    EXPECT_FALSE(flow->presentedDetailsAccountID.get());
}

TEST_F(AppTOTPMigrationTest, UsableLinksMakeAFlowAndReplaceTheShownOne) {
    VXHandleInboundTOTPMigrationURLModel handler;
    // In turn: no data, data that does not decode, a link for one code instead of a migration, and
    // a migration link that lists no codes.
    for (const std::string& unusable : {std::string("otpauth-migration://offline?data="), std::string("otpauth-migration://offline?data=%%%"),
                                       std::string("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ"), migrationLink({})}) {
        SCOPED_TRACE(unusable);
        handler.handleMigrationURL(unusable);
        EXPECT_FALSE(handler.migrationModel.get());
    }

    handler.handleMigrationURL(migrationLink({{"12345678901234567890", "ada", "Bank", 1, 2, 2}}));
    auto first = handler.migrationModel.get();
    ASSERT_TRUE(first);
    // Only a weak pointer is kept. The strong one is reset on the next line, or it would keep the
    // first flow alive and the expiry check further down could not pass.
    std::weak_ptr<VXAppTOTPMigrationModel> firstFlow = first->value;
    first.reset();

    handler.handleMigrationURL("otpauth-migration://offline?data=");
    ASSERT_TRUE(handler.migrationModel.get());
    // Comparing pointers shows that the very same flow is still held, not an equal one built
    // again.
    EXPECT_EQ(handler.migrationModel.get()->value, firstFlow.lock());  // an unusable link leaves it

    // The second link also uses the other migration scheme, so one call covers both its acceptance
    // and the replacement of a shown flow.
    handler.handleMigrationURL(migrationLink({{"abcdefghij", "grace", "Navy", 3, 1, 2}}, "zantic-otpauth-migration"));
    auto second = handler.migrationModel.get();
    ASSERT_TRUE(second);
    EXPECT_TRUE(firstFlow.expired());  // replaced, and dropped
    const auto codes = second->value->migrationModel()->codesToMigrate.get();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].otpParameters.name, "grace");

    handler.closeMigration();
    EXPECT_FALSE(handler.migrationModel.get());
}

}  // namespace

// Stands after the unnamed namespace but can still use the fixture, since names in such a
// namespace are visible to the end of the translation unit.
TEST_F(AppTOTPMigrationTest, TheDetailsSheetShowsTheAccountsOwnDetailsReadOnly) {
    // A sign-in service account can be given a code too; it keeps its own page.
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-service";
    fields.user = "lovelace";
    fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service"};
    fields.protectionSpaces = {outside::marrowin::ProtectionSpace{"service.example", 443, "https", ""}};
    const VXAccount service(KRTSavedAccount::make(std::move(fields)));
    // The binding finds accounts through the store, so the service account has to be listed or its
    // sheet would not appear.
    environment.accountStore()->accounts.set({ada, grace, service});

    struct Case {
        const char* name;
        VXAccount account;
        const char* page;
        const char* other;
        const char* user;  // none: the sign-in service names the account
    };
    const Case cases[] = {
        {"a password account", ada, "CombinedAccountDetailsView", "SignInWithZanticAccountDetailsView", "ada"},
        {"a sign-in service account", service, "SignInWithZanticAccountDetailsView", "CombinedAccountDetailsView", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new flow and inspector for each case, so that no sheet is left over from the one
        // before.
        auto flow = makeFlow();
        outside::ui::Inspector ui(VXAppTOTPMigrationView{flow});
        flow->presentedAccountBinding().set(c.account);
        // The view was built with no account presented. The update renders it again after the
        // binding changed, and only then can the sheet be found.
        ui.update();
        auto sheet = ui.sheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet.byId(c.page));
        EXPECT_FALSE(sheet.byId(c.other));
        if (c.user) {
            EXPECT_TRUE(sheet.byText(c.user)) << "the account's user name";
        }
        EXPECT_FALSE(sheet.byId("EditButton")) << "nothing is edited from the migration";
    }
}
