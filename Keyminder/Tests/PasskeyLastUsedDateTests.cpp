// A platform passkey chosen for an assertion has its use recorded on its account in the
// saved-account store, at the dispatch clock's time, whichever way the requester chose it.
#include <gtest/gtest.h>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/WebAuthenticationAssertionResponse.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::keyminder;
using outside::Data;
using keyminder_test::RecordingDelegate;
using Response = std::shared_ptr<WebAuthenticationAssertionResponse>;

// Used in both forms, base64 when the passkey is saved and raw when it is offered, so that the
// offered passkey and the saved account agree.
const Data kUserHandle{5, 6, 7};

// Each test saves a passkey as an account, offers it through an operation of the manager, passes
// the resulting choice back to the manager and then reads the account's last-used date. The
// manager reaches the accounts through the coordinator set in SetUp.
class PasskeyLastUsedDateTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the stores and the manager are made and is
    // destroyed after them. The fixed starting time makes the recorded dates predictable.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> accounts;
    // Its initialiser uses dir, so dir has to be declared above it.
    std::shared_ptr<PublicKeyCredentialManager> manager = keyminder_test::credentialManager(
        false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "passkeys"));
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    // Opening the account store can fail, so it is done here, where a failed assertion ends the
    // test, rather than in a member initialiser.
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path() / "vaultring";
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(store) << store.error().debugDescription();
        accounts = *store;
        // The coordinator shares the store that the tests read, so a use recorded through the
        // manager can be seen in accounts.
        manager->setVaultringCoordinator(std::make_shared<KRTSavedAccountVaultringCoordinator>(false, accounts));
    }

    KRTSavedAccountPtr savePasskey(const std::string& relyingParty) {
        KRTSavedAccountStore::PasskeyToSave passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(Data{1}), {relyingParty}, outside::base64Encode(kUserHandle),
                                                    Data(32, 1), std::nullopt};
        // Remains null if the store reports no account or has not answered once the scheduler is
        // idle. The tests therefore assert the result before using it.
        KRTSavedAccountPtr saved;
        accounts->_saveUser(passkey, [&](KRTSavedAccountPtr account) { saved = std::move(account); });
        scheduler.runUntilIdle();
        return saved;
    }

    // Offers the passkey to the requester of a request for `relyingParty`; answers the choice.
    HZOperationLoginChoice offer(const std::string& relyingParty) {
        auto operation = manager->newOperation(relyingParty, delegate, std::nullopt, std::nullopt, false, std::nullopt, nullptr);
        operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, relyingParty, Data(32, 1), std::nullopt, std::nullopt);
        // The credential identifier Data{1} and the user handle are those of savePasskey. Changing
        // one side alone would turn the offer into one for an unknown passkey.
        auto response = std::make_shared<WebAuthenticationAssertionResponse>("alice", "Alice", kUserHandle, true, "", Data{1},
                                                                             "com.zantic.fennic.webauthn");
        manager->operationSelectAssertionResponse(operation, {response}, outside::wev::kSourceLocalAuthenticator, [](Response) {});
        scheduler.runUntilIdle();
        // The newest list of choices is taken, because some tests make several offers to the same
        // delegate. It holds one choice, as one response was offered.
        return delegate->platformChoices.back().at(0);
    }
};

// Both ways of choosing run against the same saved account, one after the other.
TEST_F(PasskeyLastUsedDateTest, TheChosenPasskeysAccountKeepsTheTimeOfItsUse) {
    using Choose = std::function<void(PublicKeyCredentialManager&, const HZOperationLoginChoice&)>;
    struct Case {
        const char* name;
        Choose choose;
    };
    const Case cases[] = {
        {"login choice", [](auto& m, const auto& choice) { m.assertUsingPlatformCredentialForLoginChoice(choice, nullptr); }},
        {"AutoFill", [](auto& m, const auto& choice) {
             m.assertUsingAutoFillPasskeyWithIdentifier(*choice.identifier, nullptr, KRTSavedAccountContext::defaultContext(),
                                                        *outside::UUID::fromString(choice.operationUUID));
         }},
    };
    const auto saved = savePasskey("example.com");
    ASSERT_TRUE(saved);
    // A newly saved passkey has no date, so saving or registering it does not count as a use.
    EXPECT_FALSE(saved->lastUsedDate());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = offer("example.com");
        // An hour passes between the offer and the choice, so a date taken at the offer would
        // fail. It also puts the second case later than the first, so the date left by the first
        // case cannot satisfy the second.
        scheduler.advance(std::chrono::hours(1));
        const auto now = outside::dispatch::wallNow();
        c.choose(*manager, choice);
        scheduler.runUntilIdle();
        // Looked up again in the store, so the check is on what the store now holds rather than on
        // the account returned at saving.
        EXPECT_EQ(accounts->savedAccountForUniqueIdentifier(saved->uniqueIdentifier())->lastUsedDate(), now);
    }
}

TEST_F(PasskeyLastUsedDateTest, AnUnknownChoiceOrAnotherRelyingPartyRecordsNothing) {
    const auto saved = savePasskey("example.com");
    ASSERT_TRUE(saved);
    auto unknown = offer("example.com");
    // The saved credential identifier is Data{1}. With Data{9} the relying party and the operation
    // still match, which leaves the identifier as the sole difference.
    unknown.identifier->credentialID = outside::base64Encode(Data{9});
    manager->assertUsingPlatformCredentialForLoginChoice(unknown, nullptr);
    // The same user handle under another relying party is another passkey.
    manager->assertUsingPlatformCredentialForLoginChoice(offer("example.org"), nullptr);
    // Both choices are settled before the check, since a recording still waiting in the queue
    // would otherwise be missed and the test would pass for the wrong reason.
    scheduler.runUntilIdle();
    EXPECT_FALSE(accounts->savedAccountForUniqueIdentifier(saved->uniqueIdentifier())->lastUsedDate());
}

// The vendor account's own passkeys (its passkey relying party, in any letter case) keep no
// last-used date while they are not ordinary passkeys of the saved accounts; its account
// service's relying party is an ordinary one.
TEST_F(PasskeyLastUsedDateTest, TheVendorAccountsPasskeysRecordNoUseUntilTheyAreOrdinaryPasskeys) {
    // The two rows that expect no date hold only while this feature is off.
    ASSERT_FALSE(KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled());
    struct Case { const char* relyingParty; bool recorded; };
    // The last row takes the same path and does get a date, which shows that the missing dates of
    // the first two come from their relying party and not from a broken set-up.
    for (const auto& c : {Case{"zantic.com", false}, Case{"Zantic.COM", false}, Case{"account.zantic.com", true}}) {
        SCOPED_TRACE(c.relyingParty);
        const auto saved = savePasskey(c.relyingParty);
        ASSERT_TRUE(saved);
        manager->assertUsingPlatformCredentialForLoginChoice(offer(c.relyingParty), nullptr);
        scheduler.runUntilIdle();
        // Each row reads its own account by identifier, because the accounts of earlier rows
        // remain in the same store.
        EXPECT_EQ(accounts->savedAccountForUniqueIdentifier(saved->uniqueIdentifier())->lastUsedDate().has_value(), c.recorded);
    }
}

}  // namespace
