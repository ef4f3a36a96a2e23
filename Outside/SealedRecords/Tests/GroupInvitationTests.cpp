/*
 * Tries the parts under group sharing on their own, with no server: signed invitations, the file
 * of used nonces and the store of member keys. An invitation is made, encoded, parsed and checked
 * for one address against one owner key. A check that passes uses up the invitation's nonce and
 * one that fails leaves it, so the order of checks within a test matters. Files lie in a temporary
 * directory that belongs to the running test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Outside/SealedRecords/GroupInvitation.h"
#include "Outside/SealedRecords/MemberKeyStore.h"
#include "Outside/SealedRecords/SealedRecordsError.h"
#include "Outside/SealedRecords/Tests/SealedRecordsTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::sealedrecords;
using outside::sealedrecords::test::isCode;
using outside::crypto::P256PrivateKey;

namespace {

// One owner key, one unrelated key and one nonce file for the invitation tests. The keys are
// optional because generating one can fail, so they are filled in SetUp and not by a constructor.
class GroupInvitationTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto o = P256PrivateKey::generate();
        auto s = P256PrivateKey::generate();
        // A fatal failure here keeps the test body from running, so the bodies dereference owner
        // and stranger without asking again.
        ASSERT_TRUE(o.ok() && s.ok());
        owner.emplace(*o);
        stranger.emplace(*s);
    }
    // Must stay declared before nonces, whose initialiser takes its path from it; members are
    // initialised in the order of declaration.
    outside::testing::TemporaryDirectory home;
    std::optional<P256PrivateKey> owner, stranger;
    UsedNonces nonces{home.path() / "sharing" / "used-invitations"};
};

}  // namespace

TEST_F(GroupInvitationTest, TravelsAndIsAcceptedOnceByItsInvitee) {
    auto made = GroupInvitation::make("group-1", "ana@example.org", "ben@example.org", *owner);
    ASSERT_TRUE(made.ok());
    // The checks below run on the parsed copy, so they also show that the signature survives
    // encoding.
    auto received = GroupInvitation::parse(made->encode());
    ASSERT_TRUE(received.ok()) << received.error().debugDescription();
    EXPECT_EQ(received->groupID, "group-1");
    EXPECT_EQ(received->inviterHandle, "ana@example.org");

    ASSERT_TRUE(checkInvitation(*received, "ben@example.org", owner->publicKey(), nonces).ok());
    // Same invitation, address, key and nonce file as the call before: only the nonce claimed by
    // that call can make the result differ.
    auto replayed = checkInvitation(*received, "ben@example.org", owner->publicKey(), nonces);
    ASSERT_FALSE(replayed.ok());
    EXPECT_TRUE(isCode(replayed.error(), SealedRecordsErrorCode::replayedInvitation));
    // The used nonce is kept on disk: another instance over the same file refuses it too.
    UsedNonces later{home.path() / "sharing" / "used-invitations"};
    // A file that cannot be read counts as "not contained", so a read error fails the test as
    // well.
    EXPECT_EQ(later.contains(received->nonce).valueOr(false), true);
    EXPECT_FALSE(checkInvitation(*received, "ben@example.org", owner->publicKey(), later).ok());
}

TEST_F(GroupInvitationTest, RefusesForgedAndMisaddressedInvitationsWithoutUsingTheirNonce) {
    auto genuine = GroupInvitation::make("group-1", "ana@example.org", "ben@example.org", *owner);
    ASSERT_TRUE(genuine.ok());
    auto signedByStranger = GroupInvitation::make("group-1", "ana@example.org", "ben@example.org", *stranger);
    ASSERT_TRUE(signedByStranger.ok());
    // The altered copies keep the genuine nonce and signature and change one signed field each.
    GroupInvitation otherGroup = *genuine;
    otherGroup.groupID = "group-2";
    GroupInvitation otherInvitee = *genuine;
    otherInvitee.inviteeHandle = "cy@example.org";
    struct Case {
        const char* what;
        GroupInvitation invitation;
        SealedRecordsErrorCode code;
    } cases[] = {
        {"signed by someone else", *signedByStranger, SealedRecordsErrorCode::forgedInvitation},
        {"moved to another group", otherGroup, SealedRecordsErrorCode::forgedInvitation},
        {"made for another address", *genuine, SealedRecordsErrorCode::notForThisAccount},
        {"readdressed to this account", otherInvitee, SealedRecordsErrorCode::forgedInvitation},
    };
    for (const auto& c : cases) {
        // Only the misaddressed case is checked as somebody else: made for ben, checked as cy. The
        // others are checked as their own invitee, so the address matches and the signature alone
        // must refuse them. The readdressed one names cy and is checked as cy, yet was signed for
        // ben.
        const std::string me = c.code == SealedRecordsErrorCode::notForThisAccount ? "cy@example.org" : c.invitation.inviteeHandle;
        auto checked = checkInvitation(c.invitation, me, owner->publicKey(), nonces);
        ASSERT_FALSE(checked.ok()) << c.what;
        EXPECT_TRUE(isCode(checked.error(), c.code)) << c.what << ": " << checked.error().debugDescription();
        // Three of the cases carry the genuine invitation's nonce. Had any refusal claimed it, the
        // last check of this test would end as a replay. Here a read error counts as "contained"
        // and fails.
        EXPECT_EQ(nonces.contains(c.invitation.nonce).valueOr(true), false) << c.what;
    }
    EXPECT_TRUE(checkInvitation(*genuine, "ben@example.org", owner->publicKey(), nonces).ok()) << "the genuine one still goes through";
}

TEST(GroupInvitationWire, RefusesWhatIsNotAnInvitation) {
    // The wrong JSON type, a missing field, a nonce that is not hexadecimal, a signature that is
    // not a string. Where the nonce is a full 32 digits, it is another field that must cause the
    // refusal.
    const char* texts[] = {
        "",
        "[]",
        R"({"group":"g","inviter":"a","invitee":"b","nonce":"00"})",
        R"({"group":"g","inviter":"a","invitee":"b","nonce":"zz","signature":"00"})",
        R"({"group":"g","inviter":"a","invitee":"b","nonce":"000102030405060708090a0b0c0d0e0f","signature":7})",
        R"({"group":"","inviter":"a","invitee":"b","nonce":"000102030405060708090a0b0c0d0e0f","signature":"00"})",
    };
    for (const char* text : texts) {
        auto parsed = GroupInvitation::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_TRUE(isCode(parsed.error(), SealedRecordsErrorCode::malformed)) << text;
    }
}

TEST(UsedNoncesFile, AFileThatDoesNotReadIsAnErrorAndStaysAsItIs) {
    outside::testing::TemporaryDirectory home;
    const auto file = home.path() / "used";
    {
        // The inner scope closes the stream, so the three bytes are in the file before UsedNonces
        // reads it.
        std::ofstream out(file, std::ofstream::binary);
        out << "abc";  // no line end: cut short
    }
    UsedNonces nonces{file};
    // The nonce claimed is not the one in the file: the claim fails because the list cannot be
    // relied on, not because of a match. The size then shows that nothing was appended to the cut
    // line and that the file was not started afresh.
    EXPECT_FALSE(nonces.claim("def").ok());
    EXPECT_EQ(std::filesystem::file_size(file), 3u);
}

TEST(MemberKeyStoreTest, KeepsOneKeyPerHandleInTheSecureItemStore) {
    outside::testing::TemporaryDirectory home;
    auto store = outside::vaultring::Vaultring::open({home.path(), true});
    ASSERT_TRUE(store.ok());
    const auto caller = outside::vaultring::CallerIdentity::currentProcess();
    MemberKeyStore keys(*store, caller);
    auto first = keys.keyFor("ana@example.org");
    // A second MemberKeyStore over the same vaultring has nothing in memory, so an equal public
    // key must have come from the stored item.
    auto again = MemberKeyStore(*store, caller).keyFor("ana@example.org");
    auto other = keys.keyFor("ben@example.org");
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    EXPECT_EQ(first->publicKey(), again->publicKey());
    EXPECT_FALSE(first->publicKey() == other->publicKey());
    auto items = (*store)->find(caller, {.service = std::string(MemberKeyStore::kService)});
    ASSERT_TRUE(items.ok());
    // Three calls for two handles leave two items: asking again for ana's key added none.
    EXPECT_EQ(items->size(), 2u);
}
