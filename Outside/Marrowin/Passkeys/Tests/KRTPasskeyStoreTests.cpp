// The passkey store over a private secure item store: creation, lookup by relying party,
// signing, metadata writes, the PRF random key and deletion, the separation of the testing
// store, the last-use dates written after the signatures (also across a crash), and the passkey a
// signature reuses only while nothing has written to the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::Data;
using Keys = KRTVaultringPasskey::Metadata;

namespace {

// Nothing is copied, so the view is valid only while the bytes it was made from live and keep
// their size.
std::span<const std::uint8_t> viewOf(const outside::crypto::SecureBytes& bytes) { return {bytes.data(), bytes.size()}; }

// Bytes to sign that note the passkey the store makes them from.
std::function<Data(const KRTVaultringPasskey&)> notingThePasskeyIn(std::optional<KRTVaultringPasskey>& seen) {
    // The optional is captured by reference and must outlive the function. Each signature
    // overwrites it, so a test reads the passkey of the latest one; the byte returned is only
    // something to sign.
    return [&seen](const KRTVaultringPasskey& passkey) {
        seen = passkey;
        return Data{1};
    };
}

// Gives each test a directory and a store of its own. The directory is declared before the store
// and is therefore destroyed after it, which matters because a store that goes may still write the
// uses it noted into its file.
class PasskeyStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    KRTPasskeyStore store{false, nullptr, dir.path() / "vaultring"};

    // The store's file opened by another reader and writer, in the production access group,
    // and the query of one passkey's item.
    std::shared_ptr<outside::vaultring::Vaultring> otherWriter() {
        outside::vaultring::Vaultring::Options options;
        options.directory = dir.path() / "vaultring";
        auto vaultring = outside::vaultring::Vaultring::open(options);
        EXPECT_TRUE(vaultring);
        // A failed open is recorded as a test failure and gives null, so the tests assert on the
        // pointer before they use it.
        return vaultring ? *vaultring : nullptr;
    }
    static outside::vaultring::VaultringQuery itemQuery(const KRTVaultringPasskey& passkey) {
        outside::vaultring::VaultringQuery query;
        // The item's account is the text form of the credential identifier, which is enough to
        // find the one item of a passkey.
        query.account = passkey.identifier.credentialID;
        return query;
    }
    // Reads and writes made past the store still name a caller, and this one lists the production
    // access group, where the fixture's store keeps its passkeys.
    const outside::vaultring::CallerIdentity caller{"com.zantic.Marrowin.PasskeyStore", {std::string(KRTPasskeyStore::kAccessGroup)}};
};

}  // namespace

TEST_F(PasskeyStoreTest, CreatesAndSignsWithAKeyThatNeverLeavesTheStore) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1, 2, 3}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created) << created.error().debugDescription();
    EXPECT_EQ(created->credentialID.size(), KRTPasskeyStore::kCredentialIDLength);
    // The identifier carries the same credential as Base64 text, while signing and key lookup take
    // the raw bytes.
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
    // The public key was fetched apart from the signature, so a match shows that both come from
    // the same stored private key.
    EXPECT_TRUE(publicKey->verify(message, *signature));
}

TEST_F(PasskeyStoreTest, APasskeyOfASharingGroupSignsAndExportsByItsCredentialIdentifier) {
    auto shared = store.createPasskey("bob", "Bob", "example.com", Data{4}, "group-1");
    ASSERT_TRUE(shared) << shared.error().debugDescription();
    // The group is not passed here, nor for the public key or the export: the credential
    // identifier alone has to find a passkey that lives in a sharing group.
    auto signature = store.sign(Data{1, 2}, shared->credentialID, false);
    ASSERT_TRUE(signature) << signature.error().debugDescription();
    auto publicKey = store.getPublicKey(shared->credentialID);
    ASSERT_TRUE(publicKey) << publicKey.error().debugDescription();
    EXPECT_TRUE(publicKey->verify(Data{1, 2}, *signature));
    auto privateKey = store.exportPrivateKey(shared->credentialID);
    ASSERT_TRUE(privateKey) << privateKey.error().debugDescription();
    // The result has two layers. The first check says that the call succeeded, this one that there
    // was a key to export.
    ASSERT_TRUE(*privateKey);
    EXPECT_FALSE((*privateKey)->empty());
    // Sixteen bytes that belong to no passkey made here. The failure must be the store's own
    // not-found error, so that a caller can tell it from a failure to read.
    auto unknown = store.sign(Data{1, 2}, Data(16, 0xEE), false);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound)));
}

// The four names differ from one another by a prefix, a suffix or a subdomain. Only the exact one
// may be found: a match by ending would also return evilexample.com and login.example.com, and a
// match by beginning example.com.evil.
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
    // All four were stored, so the single result above comes from the lookup and not from a
    // creation that replaced another.
    EXPECT_EQ(store.allPasskeys()->size(), 4u);
}

TEST_F(PasskeyStoreTest, LargeBlobIsKeptExactlyAndDeletionRemovesThePasskey) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    auto fetched = store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_TRUE(fetched);
    // A zero byte and 0xff show that the blob is handled as bytes: text handling could stop at the
    // first or reject the second. The change is made to a fetched copy and reaches the file only
    // through the save.
    fetched->metadata.setData(Keys::DataKeys::largeBlob, Data{0, 1, 2, 0xff});
    ASSERT_TRUE(store.save(*fetched));
    EXPECT_EQ(store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false)->metadata.data(Keys::DataKeys::largeBlob),
              (Data{0, 1, 2, 0xff}));

    ASSERT_TRUE(store.deletePasskey(created->identifier));
    auto gone = store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound)));
    // Signing looks the passkey up as well, so it fails once the item is deleted.
    EXPECT_FALSE(store.sign(Data{1}, created->credentialID, false));
}

TEST_F(PasskeyStoreTest, TheRandomKeyIsMadeOnceAndKept) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    // Without leave to make a key the call succeeds and gives none. Asking therefore changes
    // nothing, and the absence of a key is not an error.
    auto none = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, false, false);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto first = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->size(), KRTPasskeyStore::kCredRandomLength);
    // Leave to make a key applies only when there is none. A new key here would change the PRF
    // results derived from the first one.
    auto second = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(**first, **second);
}

TEST_F(PasskeyStoreTest, TheRandomKeyWithoutVerificationIsMadeOnceAndKeptApartFromTheOther) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    auto withUV = store.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(withUV && withUV->has_value());
    // The key with verification exists by now, yet this call finds none: one key does not stand in
    // for the other.
    auto none = store.getCredRandomWithoutUVValue(created->credentialID, false);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto made = store.getCredRandomWithoutUVValue(created->credentialID, true);
    ASSERT_TRUE(made && made->has_value());
    EXPECT_EQ((*made)->size(), KRTPasskeyStore::kCredRandomLength);
    EXPECT_NE(**made, **withUV);
    // Kept in the item: another store over the same file reads both back.
    KRTPasskeyStore again{false, nullptr, dir.path() / "vaultring"};
    // Making is not allowed here, so a value can only have come from the file. The new store
    // object has read nothing before.
    auto kept = again.getCredRandomWithoutUVValue(created->credentialID, false);
    ASSERT_TRUE(kept && kept->has_value());
    EXPECT_EQ(**kept, **made);
    auto keptWithUV = again.getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, false, false);
    ASSERT_TRUE(keptWithUV && keptWithUV->has_value());
    EXPECT_EQ(**keptWithUV, **withUV);
    // The identifier has the right length and making is allowed, so what fails the call is that no
    // item exists to hold the key.
    EXPECT_FALSE(again.getCredRandomWithoutUVValue(Data(KRTPasskeyStore::kCredentialIDLength, 9), true)) << "no such passkey";
}

// Both stores open the same directory and use the same relying party. What keeps the passkeys
// apart is the access group, which the first argument of the constructor selects.
TEST_F(PasskeyStoreTest, TheTestingStoreKeepsItsPasskeysApart) {
    KRTPasskeyStore testing{true, nullptr, dir.path() / "vaultring"};
    ASSERT_TRUE(testing.createPasskey("t", "t", "example.com", Data{1}, KRTOngoingSharingGroupIDNone));
    ASSERT_TRUE(store.createPasskey("p", "p", "example.com", Data{2}, KRTOngoingSharingGroupIDNone));
    ASSERT_EQ(testing.passkeys("example.com", false)->size(), 1u);
    ASSERT_EQ(store.passkeys("example.com", false)->size(), 1u);
    EXPECT_EQ(testing.passkeys("example.com", false)->front().accessGroup, KRTPasskeyStore::kTestingAccessGroup);
}

namespace {

// Gives the last-modified date in seconds, or -1 when the passkey cannot be read, a value that
// none of the dates in these tests has.
double lastUsed(KRTPasskeyStore& store, const Data& credentialID) {
    auto passkey = store.passkey(credentialID, KRTOngoingSharingGroupIDNone, false);
    return passkey ? passkey->lastModifiedDate.secondsSinceReferenceDate : -1;
}

}  // namespace

TEST_F(PasskeyStoreTest, TheLastUseIsWrittenOnceALittleAfterTheSignatures) {
    // The scheduler supplies the clock as well as the queues, so the passkey is created at exactly
    // 1000 and time moves only when the test advances it.
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    scheduler.advance(std::chrono::seconds(10));
    ASSERT_TRUE(store.sign(Data{1}, created->credentialID, true));
    scheduler.advance(std::chrono::milliseconds(500));
    // A second use at 1010.5 joins the write already planned by the first at 1010. If it started
    // the delay anew, the write would come at 1011.5 and the last check of the reader would fail.
    ASSERT_TRUE(store.sign(Data{2}, created->credentialID, true));
    ASSERT_TRUE(store.sign(Data{3}, created->credentialID, false));

    // Another reader of the file sees the old date until the write; this store, the use.
    KRTPasskeyStore reader{false, nullptr, dir.path() / "vaultring"};
    EXPECT_EQ(lastUsed(reader, created->credentialID), 1000);
    // The store lays the use it has noted over what the file says, for single lookups and for the
    // whole list alike.
    EXPECT_DOUBLE_EQ(lastUsed(store, created->credentialID), 1010.5);
    EXPECT_DOUBLE_EQ(store.allPasskeys()->front().lastModifiedDate.secondsSinceReferenceDate, 1010.5);

    // This brings the clock to 1010.999, one millisecond short of a full second after the first
    // signature.
    scheduler.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(lastUsed(reader, created->credentialID), 1000);
    scheduler.advance(std::chrono::milliseconds(1));
    // The date written is the time of the write, 1011, and not that of the last signature, 1010.5.
    EXPECT_DOUBLE_EQ(lastUsed(reader, created->credentialID), 1011);
    // Three signatures led to one write, and nothing is left to run.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// A serial queue that keeps what it is handed to do later, to run it when the test says.
struct KeepingQueue : outside::dispatch::Queue {
    std::string name = "handed to the store";
    // The work of each delayed call with the delay asked for. It runs only when a test calls it.
    std::vector<std::pair<outside::dispatch::Duration, outside::dispatch::Work>> later;
    const std::string& label() const override { return name; }
    bool isSerial() const override { return true; }
    // Work handed over for now runs in place, before the call returns, so the store's calls finish
    // without the scheduler.
    void async(outside::dispatch::Work work) override { work(); }
    void sync(outside::dispatch::Work work) override { work(); }
    void after(outside::dispatch::Duration delay, outside::dispatch::Work work) override { later.emplace_back(delay, std::move(work)); }
    void asyncBarrier(outside::dispatch::Work work) override { work(); }
    // Code that asks is told that it runs elsewhere. Going through sync is still no deadlock, as
    // sync simply calls the work.
    bool isCurrent() const override { return false; }
};

TEST_F(PasskeyStoreTest, TheDelayedWriteRunsOnTheQueueTheStoreWasHanded) {
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    auto queue = std::make_shared<KeepingQueue>();
    KRTPasskeyStore handed{false, queue, dir.path() / "vaultring"};
    auto created = handed.createPasskey("alice", "Alice", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    scheduler.advance(std::chrono::seconds(10));
    ASSERT_TRUE(handed.sign(Data{1}, created->credentialID, true));
    // Nothing waits in the scheduler, so the delayed write did not go to a default queue.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    ASSERT_EQ(queue->later.size(), 1u);
    EXPECT_EQ(queue->later.front().first, KRTPasskeyStore::kLastUsedFlushDelay);
    KRTPasskeyStore reader{false, nullptr, dir.path() / "vaultring"};
    EXPECT_EQ(lastUsed(reader, created->credentialID), 1000);
    // The clock has not moved since the signature, so the write made by hand dates the passkey
    // 1010. In the tests where the scheduler waits out the delay the date is a second later.
    queue->later.front().second();
    EXPECT_EQ(lastUsed(reader, created->credentialID), 1010);
}

TEST_F(PasskeyStoreTest, TheDelayedWriteKeepsLaterChangesAndDeletions) {
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    auto kept = store.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    auto deleted = store.createPasskey("b", "b", "example.com", Data{2}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(kept && deleted);
    scheduler.advance(std::chrono::seconds(5));
    // Noted in this order, the deleted passkey is written first: its absence must not undo the other.
    ASSERT_TRUE(store.sign(Data{1}, deleted->credentialID, true));
    ASSERT_TRUE(store.sign(Data{1}, kept->credentialID, true));
    // The copy is fetched after the signature and saved before the delayed write, which places a
    // change of the metadata between the noting of a use and its writing.
    auto fetched = store.passkey(kept->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_TRUE(fetched);
    fetched->metadata.setData(Keys::DataKeys::largeBlob, Data{7, 7});
    ASSERT_TRUE(store.save(*fetched));
    ASSERT_TRUE(store.deletePasskey(deleted->identifier));

    // Reaches 1006, one second after the signatures at 1005, when both noted uses fall due.
    scheduler.advance(std::chrono::seconds(1));
    KRTPasskeyStore reader{false, nullptr, dir.path() / "vaultring"};
    auto all = reader.allPasskeys();
    ASSERT_TRUE(all);
    // The write for the deleted passkey must not bring its item back.
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().credentialID, kept->credentialID);
    // The delayed write has to change the date alone. Writing back the whole passkey as it stood
    // at the signature would lose this blob.
    EXPECT_EQ(all->front().metadata.data(Keys::DataKeys::largeBlob), (Data{7, 7}));
    EXPECT_DOUBLE_EQ(all->front().lastModifiedDate.secondsSinceReferenceDate, 1006);
}

TEST_F(PasskeyStoreTest, AStoreThatGoesWritesTheUsesItNoted) {
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    // Declared outside the block because the passkey is looked up again after its store is gone.
    Data credentialID;
    {
        KRTPasskeyStore leaving{false, nullptr, dir.path() / "vaultring"};
        auto created = leaving.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
        ASSERT_TRUE(created);
        credentialID = created->credentialID;
        scheduler.advance(std::chrono::milliseconds(300));
        ASSERT_TRUE(leaving.sign(Data{1}, credentialID, true));
    }
    // The block has ended and the store with it. Its destructor wrote the use at 1000.3 without
    // waiting for the delay, and the fixture's store reads it from the file.
    EXPECT_DOUBLE_EQ(lastUsed(store, credentialID), 1000.3);
    // The delayed write finds nothing left to do.
    scheduler.advance(std::chrono::seconds(2));
    // The clock has passed 1001.3, when the delayed write was due. It must neither reach into the
    // destroyed store nor move the date to its own time.
    EXPECT_DOUBLE_EQ(lastUsed(store, credentialID), 1000.3);
}

// A child process creates a passkey, signs and exits without cleaning up, then reports through a
// pipe what it made. The parent opens the same file and checks that the key survived and that only
// the date of the use is missing.
TEST_F(PasskeyStoreTest, ACrashAfterASignatureLosesOnlyTheLastUse) {
    int pipeFDs[2];
    ASSERT_EQ(::pipe(pipeFDs), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFDs[0]);
        KRTPasskeyStore crashing{false, nullptr, dir.path() / "vaultring"};
        auto created = crashing.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
        // The child leaves by _exit with a number for each step that failed, because a failed
        // assertion here would return into the test runner copied by the fork. The parent prints
        // the status.
        if (!created) ::_exit(2);
        auto signature = crashing.sign(Data{4, 2}, created->credentialID, true);
        if (!signature) ::_exit(3);
        const double date = created->lastModifiedDate.secondsSinceReferenceDate;
        // The report is the credential identifier, then the raw bytes of the date, then the
        // signature. The first two have fixed lengths, so the signature can take whatever is left
        // and needs no length of its own.
        Data report(created->credentialID);
        report.insert(report.end(), reinterpret_cast<const std::uint8_t*>(&date),
                      reinterpret_cast<const std::uint8_t*>(&date) + sizeof date);
        report.insert(report.end(), signature->begin(), signature->end());
        if (::write(pipeFDs[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) ::_exit(4);
        ::_exit(0);  // no destructors: the noted use is never written
    }
    ::close(pipeFDs[1]);
    Data report(512);
    // One read may return only part of the report, so the loop goes on until the end of the pipe.
    // That end comes only when no process holds the writing side, which is why the parent closed
    // its copy above; otherwise it would wait forever.
    ssize_t got = 0, n = 0;
    while ((n = ::read(pipeFDs[0], report.data() + got, report.size() - got)) > 0) got += n;
    ::close(pipeFDs[0]);
    int status = 0;
    // The child is collected after the pipe has been emptied, so it cannot be stuck writing while
    // the parent waits for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Strictly more than the two fixed parts, so at least one byte of signature arrived and the
    // slices below stay within the report.
    ASSERT_GT(got, static_cast<ssize_t>(KRTPasskeyStore::kCredentialIDLength + sizeof(double)));
    report.resize(static_cast<std::size_t>(got));
    const Data credentialID(report.begin(), report.begin() + KRTPasskeyStore::kCredentialIDLength);
    double created = 0;
    // Copied bytewise, since the date need not lie at an address aligned for a double.
    std::memcpy(&created, report.data() + KRTPasskeyStore::kCredentialIDLength, sizeof created);
    const Data signature(report.begin() + KRTPasskeyStore::kCredentialIDLength + sizeof created, report.end());

    // Exact equality holds because the bits of the date were passed on unchanged. The passkey
    // still carries its creation date: the use was noted only in the memory of the child.
    EXPECT_EQ(lastUsed(store, credentialID), created);
    auto publicKey = store.getPublicKey(credentialID);
    ASSERT_TRUE(publicKey);
    // The key in the file matches the signature of the process that ended, so it was stored before
    // the signature was given out.
    EXPECT_TRUE(publicKey->verify(Data{4, 2}, signature));
    auto again = store.sign(Data{5}, credentialID, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(publicKey->verify(Data{5}, *again));
}

TEST_F(PasskeyStoreTest, TestPasskeysAreMadeInTheTestingStoreOnly) {
    KRTPasskeyStore testing{true, nullptr, dir.path() / "vaultring"};
    // The last three flags are in order whether the passkey is to be recently deleted, one left
    // false in the cases below, and whether the user's own store may be written to.
    auto made = testing.test_createPasskey("example.com", "alice", "Alice", Data{7}, "group-1", false, true, false);
    ASSERT_TRUE(made) << made.error().debugDescription();
    EXPECT_EQ(made->accessGroup, KRTPasskeyStore::kTestingAccessGroup);
    EXPECT_EQ(made->group, "group-1");
    EXPECT_EQ(made->metadata.string(Keys::StringKeys::name), "alice");
    EXPECT_EQ(made->metadata.string(Keys::StringKeys::displayName), "Alice");
    EXPECT_EQ(made->metadata.data(Keys::DataKeys::userHandle), Data{7});
    ASSERT_TRUE(testing.passkey(made->credentialID, "group-1", false));

    struct Case {
        const char* name;
        KRTPasskeyStore* store;
        bool inRecentlyDeleted;
        bool unsafeAllowRealVaultringAccess;
        bool made;
    };
    // The user's store refuses unless the call allows it outright. The testing store needs no
    // leave, but it refuses a passkey that is to start out as recently deleted.
    const Case cases[] = {
        {"the user's store", &store, false, false, false},
        {"the user's store, allowed", &store, false, true, true},
        {"recently deleted", &testing, true, false, false},
    };
    for (const auto& c : cases) {
        auto result = c.store->test_createPasskey("example.com", "bob", "Bob", Data{8}, KRTOngoingSharingGroupIDNone, c.inRecentlyDeleted,
                                                  false, c.unsafeAllowRealVaultringAccess);
        EXPECT_EQ(static_cast<bool>(result), c.made) << c.name;
        if (!result)
            EXPECT_TRUE(result.error().is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::invalidArgument))) << c.name;
    }
    // Two of the three calls had the user's store as target and one passkey is there, so the
    // refused call left nothing behind.
    EXPECT_EQ(store.passkeys("example.com", false)->size(), 1u);
}

TEST_F(PasskeyStoreTest, APasskeyIsReadFromItsItemAndAnotherItemIsNone) {
    auto created = store.createPasskey("alice", "Alice", "example.com", Data{1, 2}, "group-1");
    ASSERT_TRUE(created);
    auto vaultring = otherWriter();
    ASSERT_TRUE(vaultring);
    // The item is read straight from the file, so the conversion is checked on what was really
    // stored and not on something built by the test.
    auto items = vaultring->find(caller, itemQuery(*created));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    auto read = KRTVaultringPasskey::fromVaultringDictionary((*items)[0]);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->credentialID, created->credentialID);
    EXPECT_EQ(read->identifier, created->identifier);
    EXPECT_EQ(read->relyingPartyIdentifier, "example.com");
    EXPECT_EQ(read->group, "group-1");
    EXPECT_EQ(read->accessGroup, KRTPasskeyStore::kAccessGroup);
    EXPECT_EQ(read->metadata, created->metadata);

    // A copy is altered, so that the second case starts again from the intact item. Here only the
    // service differs, and that alone makes it no passkey.
    auto other = (*items)[0];
    other.service = "com.example.other";
    EXPECT_FALSE(KRTVaultringPasskey::fromVaultringDictionary(other));
    auto damaged = (*items)[0];
    // Read as CBOR these bytes begin with a plain integer and not with a map of fields, so there
    // is no key to take from them. The conversion gives nothing instead of a passkey half filled.
    damaged.data = outside::crypto::SecureBytes{1, 2, 3};
    EXPECT_FALSE(KRTVaultringPasskey::fromVaultringDictionary(damaged));
}

TEST_F(PasskeyStoreTest, AKeptKeyIsUsedOnlyWhileItsItemHoldsTheSameKey) {
    auto created = store.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    auto before = store.getPublicKey(created->credentialID);
    ASSERT_TRUE(before);
    ASSERT_TRUE(store.sign(Data{1}, created->credentialID, false));  // the key is now kept decoded

    // Another writer of the secure item store puts a different key into the item.
    auto replacement = outside::crypto::P256PrivateKey::generate();
    ASSERT_TRUE(replacement);
    auto vaultring = otherWriter();
    ASSERT_TRUE(vaultring);
    const auto query = itemQuery(*created);
    auto items = vaultring->find(caller, query);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // The item's data is a CBOR map with the private key in PKCS#8 form under "key". Decoding it
    // first lets the test exchange the key and leave the other fields as they were.
    auto fields = outside::cbor::decode(viewOf((*items)[0].data));
    ASSERT_TRUE(fields);
    const auto pkcs8 = replacement->pkcs8Der();
    (*fields)["key"] = outside::Value(Data(pkcs8.begin(), pkcs8.end()));
    auto encoded = outside::cbor::encode(*fields);
    ASSERT_TRUE(encoded);
    // Only the data is named as changed. The account stays, so the same credential identifier now
    // leads to a different key.
    outside::vaultring::VaultringItemChanges changes;
    changes.data = outside::crypto::SecureBytes(encoded->begin(), encoded->end());
    ASSERT_TRUE(vaultring->update(caller, query, changes));

    // A decoded key looked up by credential identifier alone would still be the old one. Both
    // checks are needed: the new key accepts the signature and the old one does not.
    auto signature = store.sign(Data{2}, created->credentialID, false);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(replacement->publicKey().verify(Data{2}, *signature)) << "signed with the item's key as it stands";
    EXPECT_FALSE(before->verify(Data{2}, *signature));

    ASSERT_TRUE(store.deletePasskey(created->identifier));
    EXPECT_FALSE(store.sign(Data{3}, created->credentialID, false)) << "no key outlives its passkey";
}

// A signature uses the passkey it read for the one before only while nothing has written to
// the file since: not this store, not another connection to the same file, not the delayed
// write of the dates.
TEST_F(PasskeyStoreTest, ASignatureSeesThePasskeyAsItsItemStandsAfterAnyWrite) {
    // Opens the same file as the fixture's store but shares no object with it, so the fixture's
    // store can learn of its writes only from the file.
    KRTPasskeyStore other{false, nullptr, dir.path() / "vaultring"};
    // Each round makes a passkey of its own and deletes it at the end, so the second writer starts
    // from the same state as the first.
    for (KRTPasskeyStore* writer : {&store, &other}) {
        const char* name = writer == &store ? "this store" : "another connection";
        auto created = store.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
        ASSERT_TRUE(created);
        std::optional<KRTVaultringPasskey> seen;
        const auto bytes = notingThePasskeyIn(seen);
        // This first signature leaves the store with a passkey it could reuse, without which the
        // checks below would not put the reuse to the test.
        ASSERT_TRUE(store.sign(bytes, created->credentialID, false));
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->metadata.data(Keys::DataKeys::largeBlob)) << name;

        // Fetched and saved through the writer under test, while all signatures go through the
        // fixture's store.
        auto fetched = writer->passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
        ASSERT_TRUE(fetched);
        fetched->metadata.setData(Keys::DataKeys::largeBlob, Data{7});
        ASSERT_TRUE(writer->save(*fetched));
        ASSERT_TRUE(store.sign(bytes, created->credentialID, false));
        // The blob shows up in the passkey handed to the function, so the item was read again
        // after the save.
        EXPECT_EQ(seen->metadata.data(Keys::DataKeys::largeBlob), (Data{7})) << name;

        ASSERT_TRUE(writer->deletePasskey(created->identifier));
        // Signing from the kept passkey would still succeed here. The deletion has to be noticed
        // even when another connection made it.
        auto gone = store.sign(bytes, created->credentialID, false);
        ASSERT_FALSE(gone) << name;
        EXPECT_TRUE(gone.error().is(KRTPasskeyStoreErrorDomain, static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound)))
            << name << ": " << gone.error().debugDescription();
    }
}

TEST_F(PasskeyStoreTest, ASignatureAfterTheDelayedWriteSeesTheWrittenDate) {
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    auto created = store.createPasskey("a", "a", "example.com", Data{1}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    std::optional<KRTVaultringPasskey> seen;
    const auto bytes = notingThePasskeyIn(seen);
    scheduler.advance(std::chrono::seconds(10));
    ASSERT_TRUE(store.sign(bytes, created->credentialID, true));
    // The bytes to sign are made before this use is noted, so the function still sees the creation
    // date.
    EXPECT_DOUBLE_EQ(seen->lastModifiedDate.secondsSinceReferenceDate, 1000);
    ASSERT_TRUE(store.sign(bytes, created->credentialID, false));
    // Nothing has been written to the file yet. The date comes from the use noted by the signature
    // before, laid over the passkey.
    EXPECT_DOUBLE_EQ(seen->lastModifiedDate.secondsSinceReferenceDate, 1010) << "the noted use";

    scheduler.advance(std::chrono::seconds(1));  // the write of the noted use, which moves the date to its own time
    ASSERT_TRUE(store.sign(bytes, created->credentialID, false));
    auto stored = store.passkey(created->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->lastModifiedDate.secondsSinceReferenceDate, 1011);
    // The signature and a plain lookup agree on the written date. A kept passkey that survived the
    // delayed write would still show 1000 or 1010.
    EXPECT_DOUBLE_EQ(seen->lastModifiedDate.secondsSinceReferenceDate, 1011);
}
