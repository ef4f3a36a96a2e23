/*
 * Drives whole groups through a server inside the test process, on each storage engine. Alice owns
 * the groups, bob and carol are invited, and each has a SharedGroups object with its own keys and
 * nonce file. The usual path is create, accept, then a refresh by alice, since members can open
 * accounts only once she has wrapped the key to them. Some tests go past SharedGroups and read or
 * change the stored records through alice's container, or inject server faults to stop an
 * operation or to prove that a request is not made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <iterator>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/SealedRecords/SealedRecord.h"
#include "Outside/SealedRecords/SharedGroups.h"
#include "Outside/SealedRecords/Tests/SealedRecordsTestSupport.h"

using namespace outside::sealedrecords;
using outside::nimbra::testing::InProcessFixture;
using outside::nimbra::testing::PostgresCluster;
using outside::sealedrecords::test::isCode;
using outside::sealedrecords::test::text;
using Permission = SharedGroups::Permission;

namespace {

// One account's side of the sharing: its key storage and the object under test that uses it.
struct Person {
    std::shared_ptr<outside::vaultring::Vaultring> vaultring;
    std::unique_ptr<SharedGroups> groups;
};

// Sets only what the owner chooses. The state and the participant identifier keep their defaults,
// as an invitee has neither yet.
SharedGroups::Member invitee(std::string handle, Permission permission) {
    SharedGroups::Member m;
    m.handle = std::move(handle);
    m.permission = permission;
    return m;
}
SharedGroups::Record record(const std::string& name, std::string_view fields) {
    return {name, outside::crypto::SecureBytes(fields.begin(), fields.end())};
}

// Three accounts on one server. The storage engine is the test's parameter.
class SharedGroupsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!fx.ok()) GTEST_SKIP() << GetParam() << " storage cannot run here: " << PostgresCluster::shared().unavailableReason();
        // Alice's and bob's devices come with the fixture; carol's is added here. Its token must
        // be filed under the same "carol/desk" that the loop below passes to container().
        auto carolToken = fx.server->provisionDevice("carol", "desk");
        ASSERT_TRUE(carolToken);
        fx.tokens["carol/desk"] = *carolToken;
        for (auto [account, device] : {std::pair{"alice", "alice/phone"}, {"bob", "bob/tablet"}, {"carol", "carol/desk"}}) {
            // The address set on the server and the one in options.handle must be equal, or
            // invitations would not find their person.
            const std::string handle = std::string(account) + "@example.org";
            ASSERT_TRUE(fx.server->setAccountEmail(account, handle));
            const auto home = fx.home.path() / account;
            auto vaultring = outside::vaultring::Vaultring::open({home / "vaultring", true});
            ASSERT_TRUE(vaultring.ok());
            SharedGroups::Options options;
            options.container = fx.container(device);
            options.handle = handle;
            options.keys = std::make_shared<MemberKeyStore>(*vaultring, outside::vaultring::CallerIdentity::currentProcess());
            options.usedNoncesFile = home / "used-invitations";
            // Only alice gets the hook, since only a group's owner rotates its key.
            if (std::string(account) == "alice") {
                options.beforeEachLaterBatchForTesting = [this] {
                    // exchange clears the flag as it reads it, so arming it once makes one request
                    // fail. The hook runs before the second and later batches, so the first batch
                    // of the rotation is already stored when the fault hits.
                    if (failNextLaterBatch.exchange(false)) fx.server->injectFault({"records/modify", 1, std::nullopt, 1});
                };
            }
            people[account] = Person{*vaultring, std::make_unique<SharedGroups>(options)};
        }
    }
    SharedGroups& of(const std::string& name) { return *people.at(name).groups; }

    // Alice's group with bob (read and write) and carol (read only), both accepted and keyed.
    std::string groupWithBobAndCarol() {
        auto group = of("alice").createGroup("Family", {invitee("bob@example.org", Permission::readWrite), invitee("carol@example.org", Permission::readOnly)});
        EXPECT_TRUE(group.ok()) << group.error().debugDescription();
        if (!group) return {};
        for (const char* who : {"bob", "carol"}) EXPECT_TRUE(of(who).acceptInvitation(group->id).ok()) << who;
        // One refresh after both have accepted delivers the key to both. It does not rotate, so
        // the group is still at generation 1 when a test starts to use it.
        EXPECT_TRUE(of("alice").refresh(group->id).ok());
        return group->id;
    }

    // Declared before people, so the clients are destroyed while the server they talk to still
    // exists.
    InProcessFixture fx{outside::nimbra::ServerLimits{}, GetParam()};
    std::map<std::string, Person> people;
    // False except in the test of a stopped rotation, so for the others the hook does nothing.
    std::atomic<bool> failNextLaterBatch{false};
};

}  // namespace

TEST_P(SharedGroupsTest, AnInvitedPersonSeesTheInvitationAndAfterAcceptingReadsAndEditsTheAccounts) {
    // The leading spaces are deliberate: further down bob must see the name exactly as alice typed
    // it.
    auto group = of("alice").createGroup("  Family", {invitee("bob@example.org", Permission::readWrite)});
    ASSERT_TRUE(group.ok()) << group.error().debugDescription();
    EXPECT_TRUE(group->isOwner);
    // Alice is in the list too: the owner comes first, so the first invitee is at index 1.
    ASSERT_EQ(group->members.size(), 2u);
    EXPECT_EQ(group->members[0].permission, Permission::owner);
    EXPECT_EQ(group->members[1].handle, "bob@example.org");
    EXPECT_EQ(group->members[1].state, SharedGroups::InviteState::pending);

    auto invitations = of("bob").invitations();
    ASSERT_TRUE(invitations.ok());
    ASSERT_EQ(invitations->size(), 1u);
    EXPECT_EQ((*invitations)[0].id, group->id);
    EXPECT_EQ((*invitations)[0].ownerHandle, "alice@example.org");
    EXPECT_TRUE(of("carol").invitations()->empty());
    // Saved before bob joins, to show that a key delivered later also opens what was already
    // there.
    ASSERT_TRUE(of("alice").saveRecords(group->id, {record("account.1", R"({"password":"hunter2-secret"})")}).ok());

    ASSERT_TRUE(of("bob").acceptInvitation(group->id).ok());
    EXPECT_TRUE(of("bob").invitations()->empty());
    auto beforeKey = of("bob").fetchRecords(group->id);
    ASSERT_FALSE(beforeKey.ok()) << "the owner has not delivered the key yet";
    // Bob is in the zone and can fetch the sealed account, but no key has been wrapped to him yet.
    // That is an error and not an empty list, so that he does not take the group for an empty one.
    EXPECT_TRUE(isCode(beforeKey.error(), SealedRecordsErrorCode::unknownGeneration));
    ASSERT_TRUE(of("alice").refresh(group->id).ok());

    auto seen = of("bob").fetchRecords(group->id);
    ASSERT_TRUE(seen.ok()) << seen.error().debugDescription();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(text((*seen)[0].plaintext), R"({"password":"hunter2-secret"})");
    // The same record name, so this replaces alice's version; she must then find one account and
    // not two.
    ASSERT_TRUE(of("bob").saveRecords(group->id, {record("account.1", R"({"password":"changed-by-bob"})")}).ok());
    auto back = of("alice").fetchRecords(group->id);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(text((*back)[0].plaintext), R"({"password":"changed-by-bob"})");

    auto bobsGroups = of("bob").groups();
    ASSERT_TRUE(bobsGroups.ok());
    ASSERT_EQ(bobsGroups->size(), 1u);
    EXPECT_FALSE((*bobsGroups)[0].isOwner);
    EXPECT_EQ((*bobsGroups)[0].name, "  Family");
    ASSERT_EQ((*bobsGroups)[0].members.size(), 2u);
    EXPECT_EQ((*bobsGroups)[0].members[1].state, SharedGroups::InviteState::accepted);
}

TEST_P(SharedGroupsTest, AReadOnlyMemberReadsButDoesNotWrite) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.1", "fields")}).ok());
    EXPECT_EQ(of("carol").fetchRecords(id)->size(), 1u);
    // Carol holds the group key just as bob does and could seal a record. What stops the save is
    // her permission, not a missing key.
    EXPECT_FALSE(of("carol").saveRecords(id, {record("account.1", "carol's")}).ok());
}

TEST_P(SharedGroupsTest, RemovingAMemberRotatesTheKeySoNothingSavedAfterwardsOpensForThem) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.1", "before")}).ok());
    ASSERT_EQ(of("bob").fetchRecords(id)->size(), 1u);

    // The list is the whole membership wanted, apart from the owner. Bob is missing from it and is
    // therefore removed, while carol is named again to stay. That leaves two members, alice and
    // carol.
    auto updated = of("alice").updateGroup(id, "Family", {invitee("carol@example.org", Permission::readOnly)});
    ASSERT_TRUE(updated.ok()) << updated.error().debugDescription();
    ASSERT_EQ(updated->members.size(), 2u);
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.2", "after")}).ok());

    EXPECT_FALSE(of("bob").fetchRecords(id).ok()) << "bob lost the zone";
    EXPECT_TRUE(of("bob").groups()->empty());
    auto carols = of("carol").fetchRecords(id);
    ASSERT_TRUE(carols.ok()) << carols.error().debugDescription();
    EXPECT_EQ(carols->size(), 2u) << "the one left reads old and new under the new key";

    // What the server keeps is sealed under the new generation only.
    auto alicePhone = fx.container("alice/phone");
    // The zone lives in its owner's private database, so alice's own container can read its
    // records as they are stored.
    auto db = alicePhone->privateCloudDatabase();
    auto stored = outside::nimbra::testing::fetchChanges(*db, QSRecordZoneID(id));
    ASSERT_FALSE(stored.error) << stored.error->debugDescription();
    int accounts = 0;
    for (const auto& r : stored.records) {
        // Both entries kept for bob must be gone: the group key wrapped to him and the public key
        // he published.
        EXPECT_NE(r.recordID().recordName, "groupkey.bob");
        EXPECT_NE(r.recordID().recordName, "member.bob");
        if (r.recordID().recordName.rfind("account.", 0) != 0) continue;
        ++accounts;
        // The group began at generation 1 and one removal rotated it once. account.1 was sealed
        // again and account.2 was sealed afterwards, so both must say 2.
        EXPECT_EQ(sealedGeneration(*r.objectForKey("sealed")->asData()), 2u);
    }
    // Keeps the loop from passing because it met no account at all.
    EXPECT_EQ(accounts, 2);
}

TEST_P(SharedGroupsTest, ARotationStoppedBetweenItsBatchesLosesNoAccount) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    std::vector<SharedGroups::Record> many;
    // Enough accounts that sealing them again takes more than one batch. With a single batch the
    // hook would never run and the rotation would not stop.
    for (int i = 0; i < 320; ++i) many.push_back(record("account." + std::to_string(i), "fields " + std::to_string(i)));
    ASSERT_TRUE(of("alice").saveRecords(id, many).ok());

    // Armed only after the accounts are saved, just before the rotation it has to interrupt.
    failNextLaterBatch = true;
    EXPECT_FALSE(of("alice").updateGroup(id, "Family", {invitee("carol@example.org", Permission::readOnly)}).ok());
    // Carol's new key went out with the first batch, so her fetch succeeds. Accounts still sealed
    // under the old generation are left out of her result and do not fail it.
    auto partly = of("carol").fetchRecords(id);
    ASSERT_TRUE(partly.ok());
    EXPECT_LT(partly->size(), 320u) << "the rotation stopped midway";
    EXPECT_FALSE(of("bob").fetchRecords(id).ok()) << "bob was out with the first batch";

    // The owner still has the generation before, wrapped to herself. The refresh uses it to open
    // the accounts left over and seals them under the new key, after which all 320 can be read
    // again.
    ASSERT_TRUE(of("alice").refresh(id).ok());
    EXPECT_EQ(of("carol").fetchRecords(id)->size(), 320u);
    EXPECT_EQ(of("alice").fetchRecords(id)->size(), 320u);
}

TEST_P(SharedGroupsTest, AMemberWhoLeavesIsRemovedByTheOwnerAndTheKeyRotates) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.1", "fields")}).ok());
    // Refused before anything changes: the same group is used for the rest of the test.
    EXPECT_FALSE(of("alice").leaveGroup(id).ok()) << "the owner deletes instead";
    ASSERT_TRUE(of("bob").leaveGroup(id).ok());
    // Checked before alice's refresh: bob loses access by his own act of leaving and does not
    // depend on the owner being online.
    EXPECT_FALSE(of("bob").fetchRecords(id).ok()) << "bob's wrapped key went with his notice";
    ASSERT_TRUE(of("alice").refresh(id).ok());
    auto group = of("alice").groups();
    ASSERT_TRUE(group.ok());
    ASSERT_EQ(group->size(), 1u);
    // Alice and carol: the refresh found bob's notice and took him off the share.
    ASSERT_EQ((*group)[0].members.size(), 2u);
    EXPECT_EQ((*group)[0].members[1].handle, "carol@example.org");
    EXPECT_TRUE(of("bob").groups()->empty());
    // The account was sealed again and the new key delivered to carol in that same refresh, so she
    // needs no step of her own.
    EXPECT_EQ(of("carol").fetchRecords(id)->size(), 1u);

    ASSERT_TRUE(of("alice").deleteGroup(id).ok());
    EXPECT_TRUE(of("carol").groups()->empty());
}

// The groups are described from their share and this member's notice of leaving, fetched by
// name: a zone's changes (its accounts among them) are not read for it.
TEST_P(SharedGroupsTest, GroupsAreDescribedWithoutReadingTheirAccounts) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.1", "fields"), record("account.2", "more fields")}).ok());
    // Makes the next three reads of a zone's changes fail. None is expected, so the faults serve
    // as a tripwire.
    fx.server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 3});
    // Both sides are asked, as alice finds the group among her own and bob among those shared with
    // him.
    for (const char* who : {"alice", "bob"}) {
        auto groups = of(who).groups();
        ASSERT_TRUE(groups.ok()) << who << ": " << groups.error().debugDescription();
        ASSERT_EQ(groups->size(), 1u) << who;
        EXPECT_EQ((*groups)[0].id, id);
        EXPECT_EQ((*groups)[0].name, "Family");
        EXPECT_EQ((*groups)[0].isOwner, std::string(who) == "alice");
        // Alice, then bob, then carol, in the order they were invited; carol is therefore at index
        // 2.
        ASSERT_EQ((*groups)[0].members.size(), 3u) << who;
        EXPECT_EQ((*groups)[0].members[2].handle, "carol@example.org");
        EXPECT_EQ((*groups)[0].members[2].permission, Permission::readOnly);
    }
    // All three are still waiting, so groups() never asked for a zone's changes, not even in a
    // call whose failure it might have swallowed.
    EXPECT_EQ(fx.server->pendingFaultCount(), 3);
    // Cleared so that the calls below cannot run into the leftover faults.
    fx.server->clearFaults();

    // Left, though the owner has not acted on it yet: out of the leaver's groups only.
    ASSERT_TRUE(of("bob").leaveGroup(id).ok());
    EXPECT_TRUE(of("bob").groups()->empty());
    // Carol still has the group, because a notice of leaving hides it from the one who wrote it
    // and nobody else.
    EXPECT_EQ(of("carol").groups()->size(), 1u);

    // The by-name fetch failing fails the call.
    fx.server->injectFault({"records/fetch", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 1});
    // Without the notices it cannot be told whether a group was left, so the error is passed on
    // and no list is guessed.
    EXPECT_FALSE(of("carol").groups().ok());
}

TEST_P(SharedGroupsTest, AForgedOrDeclinedInvitationIsRefused) {
    auto group = of("alice").createGroup("Family", {invitee("bob@example.org", Permission::readWrite), invitee("carol@example.org", Permission::readOnly)});
    ASSERT_TRUE(group.ok());
    // Someone with the owner's devices' access to the share, but not its key, re-signs bob's
    // invitation with another key.
    auto alicePhone = fx.container("alice/phone");
    // Works on the stored share directly, since SharedGroups itself signs only with the account's
    // own key.
    auto db = alicePhone->privateCloudDatabase();
    auto stored = outside::nimbra::testing::fetchChanges(*db, QSRecordZoneID(group->id));
    ASSERT_FALSE(stored.error) << stored.error->debugDescription();
    auto share = std::find_if(stored.records.begin(), stored.records.end(), [](const QSRecord& r) { return QSRecordIsShare(r); });
    ASSERT_NE(share, stored.records.end());
    auto stranger = outside::crypto::P256PrivateKey::generate();
    // The group and both addresses are the true ones. The signing key is the only thing wrong, so
    // the refusal can come only from comparing it with the owner's key listed in the share.
    auto forged = GroupInvitation::make(group->id, "alice@example.org", "bob@example.org", *stranger);
    ASSERT_TRUE(forged.ok());
    QSRecord changed = *share;
    QSRecordValue::List invitations;
    for (const auto& v : *changed.objectForKey("lumora.invitations")->asList()) {
        auto inv = GroupInvitation::parse(*v.asString());
        // Only bob's invitation is replaced. Carol's goes back as it was, because she declines the
        // genuine one below.
        invitations.emplace_back(inv->inviteeHandle == "bob@example.org" ? forged->encode() : *v.asString());
    }
    changed.setObject("lumora.invitations", QSRecordValue(std::move(invitations)));
    ASSERT_FALSE(outside::nimbra::testing::save(*db, {changed}).error);

    auto refused = of("bob").acceptInvitation(group->id);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isCode(refused.error(), SealedRecordsErrorCode::forgedInvitation)) << refused.error().debugDescription();
    // The check comes before joining, so a refusal leaves bob as he was: still invited and in no
    // group.
    EXPECT_EQ(of("bob").invitations()->size(), 1u) << "refused without joining";
    EXPECT_TRUE(of("bob").groups()->empty());

    ASSERT_TRUE(of("carol").declineInvitation(group->id).ok());
    EXPECT_TRUE(of("carol").invitations()->empty());
    auto afterDecline = of("carol").acceptInvitation(group->id);
    ASSERT_FALSE(afterDecline.ok());
    // Declining uses up the invitation's nonce, so the same invitation cannot be accepted
    // afterwards and counts as a replay.
    EXPECT_TRUE(isCode(afterDecline.error(), SealedRecordsErrorCode::replayedInvitation));
}

TEST_P(SharedGroupsTest, TheServerKeepsNoAccountFieldInTheClear) {
    const auto id = groupWithBobAndCarol();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(of("alice").saveRecords(id, {record("account.1", R"({"password":"hunter2-secret","site":"shop.example","user":"ana-login"})")}).ok());
    // Bob saves one as well, so the search also covers what a member's device sends and not just
    // the owner's.
    ASSERT_TRUE(of("bob").saveRecords(id, {record("account.2", R"({"password":"bobs-pass-phrase","site":"bank.example"})")}).ok());
    // The server's store as it lies: the SQLite file's bytes, or every PostgreSQL row as text
    // (byte values there in hexadecimal, which is looked for too).
    std::string everything;
    const std::string postgresql = "postgresql:";
    if (fx.storageDescription.starts_with(postgresql)) {
        auto rows = outside::nimbra::testing::postgresRowsAsText(fx.storageDescription.substr(postgresql.size()));
        ASSERT_TRUE(rows) << "the server's database could not be read";
        everything = *rows;
    } else {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fx.home.path())) {
            // The people's homes lie in the same directory as the server's files. Their vaultrings
            // are left out because they belong to the devices and are not part of the server's
            // store.
            if (!entry.is_regular_file() || entry.path().string().find("vaultring") != std::string::npos) continue;
            std::ifstream in(entry.path(), std::ifstream::binary);
            everything.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // This field's name is stored as plain text. Finding it shows that the text searched below is
    // the real store, as an empty one would pass every check.
    ASSERT_NE(everything.find("lumora.ownerKey"), std::string::npos) << "the server's store was read";
    const auto hex = [](std::string_view text) {
        return outside::hexEncode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    // Values from both accounts, passwords and sites alike: the whole set of fields has to be
    // sealed and not just the password.
    for (const char* secret : {"hunter2-secret", "shop.example", "ana-login", "bobs-pass-phrase", "bank.example"}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
        EXPECT_EQ(everything.find(hex(secret)), std::string::npos) << secret << " in hexadecimal";
    }
}

// Each test runs once per engine, and the engine's name ends the test's name so that a failure
// shows which one it was.
INSTANTIATE_TEST_SUITE_P(Engines, SharedGroupsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
