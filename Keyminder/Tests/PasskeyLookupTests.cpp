/*
 * Checks how a credential manager answers whether a passkey exists for a relying party and a user
 * name. The tests write passkeys straight into a store in a temporary directory, hand that store
 * to a manager and ask it, so nothing passes through a registration. A match needs the item's
 * label to equal the relying party and the stored user name to equal the name asked for. The last
 * test uses no temporary store and checks which shared store a manager picks for itself in each
 * mode.
 */
#include <gtest/gtest.h>

#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using outside::Data;
using outside::keyminder::PublicKeyCredentialManager;

// Both stores are given the same directory, so what keeps their passkeys apart is the testing flag
// and not the place on disk.
class PasskeyLookupTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<KRTPasskeyStore> testStore = std::make_shared<KRTPasskeyStore>(true, nullptr, dir.path() / "vaultring");
};

// Names are compared as text rather than as bytes: one stored with e and a combining accent is
// found by the single accented letter. Letter case still counts, so "Bob", which is just the
// display name here, does not find "bob".
TEST_F(PasskeyLookupTest, MatchesStoredUserNamesOfTheRelyingParty) {
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{1}, ""));
    ASSERT_TRUE(store->createPasskey("Ame\xCC\x81lie", "Amelie", "example.com", Data{2}, ""));  // decomposed accent
    auto unnamed = store->createPasskey("carol", "Carol", "example.com", Data{3}, "");
    ASSERT_TRUE(unnamed);
    // Saved again without a user name, this passkey must match neither "carol" nor the empty name,
    // so a missing name is not treated as an empty one.
    unnamed->metadata.setString(KRTVaultringPasskey::Metadata::StringKeys::name, std::nullopt);
    ASSERT_TRUE(store->save(*unnamed));

    auto manager = keyminder_test::credentialManager(false, store);
    struct Case { const char* rp; const char* name; bool expected; };
    for (const auto& c : {Case{"example.com", "Am\xC3\xA9lie", true}, Case{"example.com", "bob", true},
                          Case{"example.com", "Bob", false}, Case{"example.com", "carol", false},
                          Case{"example.com", "", false}, Case{"other.example", "bob", false},
                          Case{"evilexample.com", "bob", false}}) {
        EXPECT_EQ(manager->passkeyExistsForRelyingParty(c.rp, c.name), c.expected) << c.rp << " " << c.name;
    }
}

// Each store holds one passkey for the same relying party, so finding "tess" but not "bob" can
// come only from the group that is searched.
TEST_F(PasskeyLookupTest, ATestManagerLooksOnlyInTheTestingGroup) {
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{1}, ""));
    ASSERT_TRUE(testStore->createPasskey("tess", "Tess", "example.com", Data{2}, ""));
    auto testing = keyminder_test::credentialManager(true, testStore);
    EXPECT_FALSE(testing->passkeyExistsForRelyingParty("example.com", "bob"));
    EXPECT_TRUE(testing->passkeyExistsForRelyingParty("example.com", "tess"));
}

TEST_F(PasskeyLookupTest, ARelyingPartyWithoutPasskeysIsLoggedAsNotFound) {
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{1}, ""));
    std::vector<std::string> logged;
    // Installed before the lookups and removed before the expectations, as it refers to the local
    // vector.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    auto manager = keyminder_test::credentialManager(false, store);
    const bool found = manager->passkeyExistsForRelyingParty("other.example", "bob");
    // The successful lookup runs under the same sink, so the single message expected below also
    // shows that finding a passkey logs nothing.
    const bool present = manager->passkeyExistsForRelyingParty("example.com", "bob");
    outside::log::setSinkForTesting(nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(present);
    // The secure item store's item-not-found status, once, for the relying party without any.
    EXPECT_EQ(logged, std::vector<std::string>{"Could not fetch passkey: 1"});
}

TEST_F(PasskeyLookupTest, APasskeyKeptUnderAnotherLabelIsNotFound) {
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{1}, ""));
    // A different user handle makes this a second item instead of a replacement for the first,
    // although the names are equal. The update below therefore reports 2.
    ASSERT_TRUE(store->createPasskey("bob", "Bob", "example.com", Data{2}, ""));
    auto manager = keyminder_test::credentialManager(false, store);
    EXPECT_TRUE(manager->passkeyExistsForRelyingParty("example.com", "bob"));
    // The lookup selects the items by their label: relabelled, the passkeys (whose sealed
    // records still name the relying party) are no longer found under it.
    auto ring = store->secureItemStore();
    ASSERT_TRUE(ring);
    // The query names just the service, so it selects both passkeys, and the label is the one
    // attribute changed.
    auto moved = (*ring)->update(store->callerIdentity(), {.service = std::string(KRTPasskeyStore::kItemService)},
                                 {.label = std::string("elsewhere.example")});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 2u);
    EXPECT_FALSE(manager->passkeyExistsForRelyingParty("example.com", "bob"));
    // Found under the new label, which shows that the items were moved and not lost.
    EXPECT_TRUE(manager->passkeyExistsForRelyingParty("elsewhere.example", "bob"));
}

// A manager made without an argument uses the ordinary group, so testing has to be asked for
// explicitly.
TEST(PublicKeyCredentialManagerStore, EachModeUsesItsOwnSharedStore) {
    EXPECT_EQ(PublicKeyCredentialManager(false).passkeyStore(), outside::keyminder::sharedPasskeyStore());
    EXPECT_EQ(PublicKeyCredentialManager(true).passkeyStore(), outside::keyminder::sharedTestPasskeyStore());
    EXPECT_EQ(PublicKeyCredentialManager(true).passkeyStore()->accessGroup(), "com.zantic.fennic.webauthn.testing");
    EXPECT_EQ(PublicKeyCredentialManager().passkeyStore()->accessGroup(), "com.zantic.fennic.webauthn");
}

}  // namespace
