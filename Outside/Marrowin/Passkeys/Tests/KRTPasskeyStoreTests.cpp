// The passkey store over a private secure item store: creation, lookup by relying party,
// signing, metadata writes, the PRF random key and deletion, and the separation of the
// testing store.
#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Data;
using Keys = KRTVaultringPasskey::Metadata;

namespace {

class PasskeyStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    KRTPasskeyStore store{false, nullptr, dir.path() / "vaultring"};
};

}  // namespace

TEST_F(PasskeyStoreTest, CreatesAndSignsWithAKeyThatNeverLeavesTheStore) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1, 2, 3}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created) << created.error().debugDescription();
    EXPECT_EQ(created->credentialID.size(), KRTPasskeyStore::kCredentialIDLength);
    EXPECT_EQ(created->identifier.credentialID, outside::base64Encode(created->credentialID));
    EXPECT_FALSE(created->isSynchronizable);
    EXPECT_EQ(created->accessGroup, KRTPasskeyStore::kAccessGroup);
    EXPECT_EQ(created->metadata.data(Keys::DataKeys::userHandle), (Data{1, 2, 3}));
    EXPECT_EQ(created->metadata.string(Keys::StringKeys::displayName), "Alice");

    auto publicKey = store.getPublicKey(created->credentialID);
    ASSERT_TRUE(publicKey);
    const Data message{9, 9, 9};
    auto signature = store.sign(message, created->credentialID, true);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(publicKey->verify(message, *signature));
}

TEST_F(PasskeyStoreTest, RelyingPartiesMatchWholeNotBySuffixOrPrefix) {
    ASSERT_TRUE(store.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone));
    ASSERT_TRUE(store.createPasskey("b", "b", "evilexample.com", Data{2}, KRTOngoingSharingGroupIDNone));
    ASSERT_TRUE(store.createPasskey("c", "c", "example.com.evil", Data{3}, KRTOngoingSharingGroupIDNone));
    ASSERT_TRUE(store.createPasskey("d", "d", "login.example.com", Data{4}, KRTOngoingSharingGroupIDNone));
    auto found = store.passkeys("example.com", false);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].metadata.string(Keys::StringKeys::name), "a");
    EXPECT_TRUE(store.passkeys("example.com", true)->empty());
    EXPECT_EQ(store.allPasskeys()->size(), 4u);
}

TEST_F(PasskeyStoreTest, LargeBlobIsKeptExactlyAndDeletionRemovesThePasskey) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    auto fetched = store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_TRUE(fetched);
    fetched->metadata.setData(Keys::DataKeys::largeBlob, Data{0, 1, 2, 0xff});
    ASSERT_TRUE(store.save(*fetched));
    EXPECT_EQ(store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false)->metadata.data(Keys::DataKeys::largeBlob),
              (Data{0, 1, 2, 0xff}));

    ASSERT_TRUE(store.deletePasskey(created->identifier));
    auto gone = store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound)));
    EXPECT_FALSE(store.sign(Data{1}, created->credentialID, false));
}

TEST_F(PasskeyStoreTest, TheRandomKeyIsMadeOnceAndKept) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    auto none = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, false, false);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto first = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->size(), KRTPasskeyStore::kCredRandomLength);
    auto second = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(**first, **second);
}

TEST_F(PasskeyStoreTest, TheTestingStoreKeepsItsPasskeysApart) {
    KRTPasskeyStore testing{true, nullptr, dir.path() / "vaultring"};
    ASSERT_TRUE(testing.createPasskey("t", "t", "example.com", Data{1}, KRTOngoingSharingGroupIDNone));
    ASSERT_TRUE(store.createPasskey("p", "p", "example.com", Data{2}, KRTOngoingSharingGroupIDNone));
    ASSERT_EQ(testing.passkeys("example.com", false)->size(), 1u);
    ASSERT_EQ(store.passkeys("example.com", false)->size(), 1u);
    EXPECT_EQ(testing.passkeys("example.com", false)->front().accessGroup, KRTPasskeyStore::kTestingAccessGroup);
}
