/*
 * Exercises the sealed item store end to end on real files: through its own interface, and from
 * outside with raw SQLite statements, overwritten bytes and other processes that are killed or
 * hold locks. The fixture gives a test a temporary directory that outlives the stores opened on
 * it, so a test can write, close, damage the files and open again. Closing comes before most
 * outside edits, by resetting the store pointer or leaving a scope, since an open connection would
 * still hold journal and page state. Failures are told apart by error domain and code, and
 * contents are compared as text in the order the items were added.
 */
#include "Outside/Vaultring/Vaultring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/DatabaseDamage.h"
#include "Outside/Testing/ServiceProcesses.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringError.h"

using namespace outside;
using namespace outside::vaultring;

namespace {

// Secrets travel as SecureBytes in the interface. These two convert at the edges, so a failed
// comparison prints readable text instead of raw bytes.
crypto::SecureBytes bytes(std::string_view s) { return crypto::SecureBytes(s.begin(), s.end()); }
std::string text(const crypto::SecureBytes& b) { return std::string(b.begin(), b.end()); }

// The name is the same for every identity built here, so what tells two callers apart in these
// tests is their list of groups.
CallerIdentity caller(std::vector<std::string> groups) { return CallerIdentity{"test", std::move(groups)}; }

// An empty group leaves the choice to add(), which the first test sees settle on "group.a", the
// caller's one group. The label is derived from the service, so "s" gives "label of s"; tests that
// care about labels overwrite it.
VaultringItem item(std::string service, std::string account, std::string secret, std::string group = "") {
    VaultringItem i;
    i.service = std::move(service);
    i.account = std::move(account);
    i.accessGroup = std::move(group);
    i.label = "label of " + i.service;
    i.data = bytes(secret);
    return i;
}

// Binary mode keeps the bytes exact for before-and-after comparisons. A file that cannot be opened
// reads as an empty string, not as an error.
std::string fileContents(const std::filesystem::path& p) {
    std::ifstream in(p, std::fstream::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives row `to` of the store's file the sealed box of row `from`, which is bound to that
// row's identifier and so does not open in its new place.
bool copyBoxOfRow(const std::filesystem::path& database, int from, int to) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open(database.c_str(), &db) == SQLITE_OK;
    // The row numbers are SQLite rowids, which follow the order of insertion here: the first item
    // added is row 1.
    const auto sql = "UPDATE items SET sealed = (SELECT sealed FROM items WHERE rowid = " + std::to_string(from) +
                     ") WHERE rowid = " + std::to_string(to);
    // An UPDATE that matches no row still succeeds in SQL, so the change count is checked as well;
    // without it a wrong target row would leave the store untouched and the calling test would
    // prove nothing.
    done = done && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) == 1;
    // SQLite can hand back a connection even when opening failed, so it is closed on both paths;
    // closing a null one does nothing.
    sqlite3_close(db);
    return done;
}

// GoogleTest builds a new fixture object for each test, so no files are shared between tests.
// Within one test the directory stays the same, and calling open() again reaches the same store,
// either as a second connection or as a reopening.
class VaultringTest : public ::testing::Test {
protected:
    // A failed open is recorded with its description and turns into a null pointer. The
    // expectation does not stop the test, which is why tests where an open may plausibly fail
    // assert the pointer before using it.
    std::shared_ptr<Vaultring> open() {
        auto v = Vaultring::open({dir.path(), true});
        EXPECT_TRUE(v) << (v ? "" : v.error().debugDescription());
        return v ? *v : nullptr;
    }
    outside::testing::TemporaryDirectory dir;
    CallerIdentity me = caller({"group.a"});
};

}  // namespace

// Walks one store through its basic operations. The steps build on each other: the counts at the
// end hold only if the refused duplicate and the refused rename changed nothing.
TEST_F(VaultringTest, AddFindUpdateRemove) {
    auto v = open();
    auto added = v->add(me, item("example.com", "alice", "s3cret-one"));
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->persistentID.empty());
    EXPECT_EQ(added->accessGroup, "group.a");
    ASSERT_TRUE(v->add(me, item("example.com", "bob", "s3cret-two")));
    ASSERT_TRUE(v->add(me, item("other.org", "alice", "s3cret-three")));

    // The secrets are compared as a vector, so a row fixes the order of the results as well as
    // their number: the order of adding.
    struct Case {
        VaultringQuery query;
        std::vector<std::string> secrets;
    };
    // An empty query matches everything the caller may see, and the fields that are set must all
    // match: "example.com" alone finds two items, with "bob" one. Finding nothing is a success
    // with an empty list. The last row finds none because no item here was added as
    // synchronizable.
    const Case cases[] = {
        {{}, {"s3cret-one", "s3cret-two", "s3cret-three"}},
        {{.service = "example.com"}, {"s3cret-one", "s3cret-two"}},
        {{.account = "alice"}, {"s3cret-one", "s3cret-three"}},
        {{.service = "example.com", .account = "bob"}, {"s3cret-two"}},
        {{.persistentID = added->persistentID}, {"s3cret-one"}},
        {{.service = "nowhere"}, {}},
        {{.synchronizable = true}, {}},
    };
    for (const auto& c : cases) {
        auto found = v->find(me, c.query);
        ASSERT_TRUE(found);
        std::vector<std::string> secrets;
        for (auto& i : *found) secrets.push_back(text(i.data));
        EXPECT_EQ(secrets, c.secrets);
    }

    // Service, account and group decide what counts as a duplicate. The secret differs from the
    // stored one and the add is still refused.
    auto duplicate = v->add(me, item("example.com", "alice", "x"));
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().is(kErrorDomain, static_cast<int>(ErrorCode::DuplicateItem)));

    // The change set names a label and data only. The account is checked below to see that fields
    // left out keep their values, and the identifier handed out by add() must still find the item.
    auto updated = v->update(me, {.service = "example.com", .account = "alice"},
                             {.label = "new label", .data = bytes("changed")});
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, 1u);
    auto after = v->find(me, {.persistentID = added->persistentID});
    ASSERT_TRUE(after && after->size() == 1);
    EXPECT_EQ(text(after->front().data), "changed");
    EXPECT_EQ(after->front().label, "new label");
    EXPECT_EQ(after->front().account, "alice");

    // The new name would give this item the service, account and group of the second item, so the
    // update is refused just as a duplicate add is.
    auto renameOntoOther = v->update(me, {.persistentID = added->persistentID}, {.account = "bob"});
    EXPECT_FALSE(renameOntoOther);

    auto missing = v->update(me, {.service = "nowhere"}, {.label = "x"});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(kErrorDomain, static_cast<int>(ErrorCode::ItemNotFound)));

    // Two items carry "alice", under example.com and other.org, which leaves bob's. Had the
    // refused rename gone through, only other.org would match and the count would be 1.
    auto removed = v->remove(me, {.account = "alice"});
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);
    EXPECT_EQ(v->find(me, {})->size(), 1u);
}

// Three items in two groups: one in group.a, two in group.b. One store serves all the callers, so
// what differs between the rows is the identity passed with each call.
TEST_F(VaultringTest, AccessGroupsLimitWhatEachCallerSeesAndChanges) {
    auto v = open();
    ASSERT_TRUE(v->add(caller({"group.a"}), item("s", "in-a", "pa")));
    ASSERT_TRUE(v->add(caller({"group.b"}), item("s", "in-b", "pb")));
    // The same service and account may exist once per group.
    ASSERT_TRUE(v->add(caller({"group.b"}), item("s", "in-a", "pb2")));

    struct Case {
        std::vector<std::string> groups;
        VaultringQuery query;
        bool ok;
        std::size_t visible;
    };
    // A caller sees the union of its groups, 1 + 2 = 3 for both. A group that holds nothing is a
    // success with no items, while naming a group the caller lacks, or having no group at all, is
    // an error.
    const Case cases[] = {
        {{"group.a"}, {}, true, 1},
        {{"group.b"}, {}, true, 2},
        {{"group.a", "group.b"}, {}, true, 3},
        {{"group.a", "group.b"}, {.account = "in-a"}, true, 2},
        {{"group.c"}, {}, true, 0},
        {{"group.a"}, {.accessGroup = "group.b"}, false, 0},
        {{}, {}, false, 0},
    };
    for (const auto& c : cases) {
        auto found = v->find(caller(c.groups), c.query);
        ASSERT_EQ(found.ok(), c.ok);
        // The refused queries carry no list, so the size is looked at only when there is one.
        if (found) {
            EXPECT_EQ(found->size(), c.visible);
        }
    }

    auto foreignAdd = v->add(caller({"group.a"}), item("s", "x", "p", "group.b"));
    ASSERT_FALSE(foreignAdd);
    EXPECT_TRUE(foreignAdd.error().is(kErrorDomain, static_cast<int>(ErrorCode::MissingEntitlement)));
    // Removing and updating from another group touches nothing there.
    EXPECT_EQ(*v->remove(caller({"group.c"}), {}), 0u);
    // The item exists in group.b, but for this caller nothing matches. An update without a match
    // is an error, whereas the removal above reports a count of 0.
    EXPECT_FALSE(v->update(caller({"group.a"}), {.account = "in-b"}, {.label = "x"}));
    // All three items are still there, so neither the foreign add nor the removal and update from
    // outside had an effect.
    EXPECT_EQ(v->find(caller({"group.a", "group.b"}), {})->size(), 3u);
}

// One recognisable string each for secret, account, service and label. Finding any of them in a
// file of the store's directory means that field was written unsealed.
TEST_F(VaultringTest, NoSecretOrAttributeIsWrittenInClear) {
    const std::vector<std::string> needles = {"Hunter2-Secret-Password", "very-private-user@example.com",
                                              "bank-of-somewhere.example", "Label-Of-Secret-Item"};
    {
        auto v = open();
        auto i = item(needles[2], needles[1], needles[0]);
        i.label = needles[3];
        ASSERT_TRUE(v->add(me, i));
        // The second secret contains the first as its beginning, so one search covers both the
        // added and the updated version.
        ASSERT_TRUE(v->update(me, {.service = needles[2]}, {.data = bytes(std::string(needles[0]) + "-v2")}));
        // Look at the write-ahead log as it is before a checkpoint, then at the folded file.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            // The directory is read while the store is still open, because SQLite normally folds
            // and deletes the write-ahead log when the last connection closes.
            auto contents = fileContents(entry.path());
            for (const auto& n : needles) EXPECT_EQ(contents.find(n), std::string::npos) << n << " in " << entry.path();
        }
        v->checkpoint();
    }
    // By now the log has been folded into the database and the store is closed, so this pass sees
    // the pages as they stay on disk.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        auto contents = fileContents(entry.path());
        for (const auto& n : needles) EXPECT_EQ(contents.find(n), std::string::npos) << n << " in " << entry.path();
    }
}

// A key that no longer fits must be an error, not a reason to make a new one: a new key would
// leave the items already sealed unreadable.
TEST_F(VaultringTest, KeyFileIsOwnerOnlyAndNeverReplacedUnderAPopulatedStore) {
    {
        auto v = open();
        ASSERT_TRUE(v->add(me, item("s", "a", "p")));
    }
    const auto keyFile = dir / Vaultring::kKeyFileName;
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask drops the file type bits that stat() reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto original = fileContents(keyFile);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    // Three ways to lose the key. The last one changes a single byte and keeps the file's length,
    // so the size alone cannot give it away.
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(keyFile); }},
        {"truncated", [&] { std::ofstream(keyFile, std::fstream::binary | std::fstream::trunc) << original.substr(0, 20); }},
        {"another key", [&] {
             auto other = original;
             other[20] ^= 0x5a;
             std::ofstream(keyFile, std::fstream::binary | std::fstream::trunc) << other;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        ::chmod(keyFile.c_str(), 0600);
        // The mode was set back to 0600 just before, so the contents of the key file are what this
        // open has to object to. With the file missing, the chmod simply fails.
        auto v = Vaultring::open({dir.path(), true});
        ASSERT_FALSE(v);
        EXPECT_TRUE(v.error().is(kErrorDomain, static_cast<int>(ErrorCode::KeyUnavailable)));
        // The original bytes go back after each case, so the next one starts from a good key. The
        // failed opens must not have touched the items, which the read after the loop confirms.
        std::ofstream(keyFile, std::fstream::binary | std::fstream::trunc) << original;
    }
    ::chmod(keyFile.c_str(), 0644);
    // The key file was just made readable for everyone. The open succeeds all the same and narrows
    // the mode, as the second stat() shows.
    auto v = open();
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->find(me, {})->front().data), "p");
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An unusable database file does not make the open fail: the store starts afresh, and the old file
// is kept under another name and described in a report.
TEST_F(VaultringTest, DamagedOrForeignFilesAreSetAsideAndReported) {
    struct Case {
        const char* name;
        // Puts an unusable file at the database path it is given. It runs before the open under
        // test, in a directory of its own.
        std::function<void(const std::filesystem::path&)> make;
    };
    // The rows differ in kind: bytes that are no database at all, a sound SQLite database with
    // somebody else's table, and a real store that lost its second half.
    const Case cases[] = {
        {"garbage", [](const std::filesystem::path& p) { std::ofstream(p, std::fstream::binary) << std::string(5000, 'x'); }},
        {"foreign database", [](const std::filesystem::path& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('keep me');", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"truncated store", [](const std::filesystem::path& p) {
             auto v = Vaultring::open({p.parent_path(), true});
             // 200 secrets of 300 bytes come to at least 60,000 bytes, so the store spans many
             // pages and cutting the file in half takes away pages that are in use.
             for (int i = 0; i < 200; ++i) (void)(*v)->add(caller({"group.a"}), item("s" + std::to_string(i), "a", std::string(300, 'p')));
             (*v)->checkpoint();
             // Assigning an error drops the store pointer and with it the connection. The file
             // must be closed before it is cut, or SQLite could still write to it.
             v = Error();
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory d;
        const auto db = d / Vaultring::kDatabaseFileName;
        c.make(db);
        // The copy is taken before the open, which is the step that moves the file, and serves as
        // the measure for what was set aside.
        const auto before = fileContents(db);
        auto v = Vaultring::open({d.path(), true});
        ASSERT_TRUE(v) << v.error().debugDescription();
        ASSERT_TRUE((*v)->setAsideReport().has_value());
        const auto& report = *(*v)->setAsideReport();
        EXPECT_TRUE(report.is(kErrorDomain, static_cast<int>(ErrorCode::DamagedStore)));
        const auto* moved = report.userInfo.at("setAsidePath").asString();
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(fileContents(*moved), before) << "the set-aside file keeps every byte";
        // The fresh store works.
        EXPECT_TRUE((*v)->add(caller({"group.a"}), item("s", "a", "p")));
        EXPECT_EQ((*v)->find(caller({"group.a"}), {})->size(), 1u);
    }
}

// An item whose box fails to open is left out of the results; the search itself still succeeds and
// returns the other items.
TEST_F(VaultringTest, TamperedOrMovedBoxesDoNotOpen) {
    auto v = open();
    auto a = v->add(me, item("a", "a", "secret-a"));
    auto b = v->add(me, item("b", "b", "secret-b"));
    ASSERT_TRUE(a && b);
    // Releases the connection, so the raw edit works on a closed store and the next open reads the
    // changed row from the file.
    v = nullptr;
    // Row b gets row a's box: bound to a's identifier, it must not open as b.
    ASSERT_TRUE(copyBoxOfRow(dir / Vaultring::kDatabaseFileName, 1, 2));
    v = open();
    auto found = v->find(me, {});
    ASSERT_TRUE(found);
    // Row 2 now holds the box of row 1. Two results would mean the moved box opened, and none
    // would mean one bad box spoils the whole search.
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(text(found->front().data), "secret-a");
}

// The status returned by the block decides: an error undoes everything done inside it, success
// commits.
TEST_F(VaultringTest, TransactionsCommitOrRollBackAsAWhole) {
    auto v = open();
    // Both adds succeed inside the block, so the empty store afterwards is the work of the
    // rollback and not of failed adds.
    auto failed = v->performTransaction([&]() -> Status {
        EXPECT_TRUE(v->add(me, item("one", "a", "p")));
        EXPECT_TRUE(v->add(me, item("two", "a", "p")));
        return makeError(ErrorCode::InvalidArgument, "stop");
    });
    EXPECT_FALSE(failed);
    EXPECT_TRUE(v->find(me, {})->empty());
    // The outer block adds "one", fails on its duplicate, and then adds "two" in a transaction
    // within the transaction. Both items must be there at the end, so the failed add in between
    // must not have undone the outer work.
    auto nested = v->performTransaction([&]() -> Status {
        EXPECT_TRUE(v->add(me, item("one", "a", "p")));
        // A failing inner step undoes only itself.
        EXPECT_FALSE(v->add(me, item("one", "a", "duplicate")));
        // Turns the result of add(), which carries an item, into the plain status a transaction
        // block returns.
        return v->performTransaction([&]() -> Status { return v->add(me, item("two", "a", "p")).ok() ? Status{} : Status{Error()}; });
    });
    EXPECT_TRUE(nested);
    EXPECT_EQ(v->find(me, {})->size(), 2u);
}

TEST_F(VaultringTest, ExternalChangeCountMovesOnlyForOtherConnections) {
    auto first = open();
    auto second = open();
    // Values are compared for being equal or different and never for size, so a caller may rely on
    // the count having moved but not on by how much.
    auto start = first->externalChangeCount();
    ASSERT_TRUE(start);
    ASSERT_TRUE(first->add(me, item("own", "a", "p")));
    EXPECT_EQ(*first->externalChangeCount(), *start);
    ASSERT_TRUE(second->add(me, item("other", "a", "p")));
    EXPECT_NE(*first->externalChangeCount(), *start);
}

namespace {

// Runs the other process on the store in `directory` (VaultringTestPeer: adds an item of
// `service` when one is named, then closes the store) and returns what it printed: the number
// of items it saw, or how it failed. It gets a minute to end.
std::string inAnotherProcess(const std::filesystem::path& directory, std::string service = {}) {
    int out[2];
    // With O_CLOEXEC neither pipe end survives into the new program. The copy made onto standard
    // output does not inherit the flag, so it is the one descriptor through which the peer can
    // write.
    if (::pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
    // The argument list takes pointers to writable characters, so the strings are local variables
    // and have to stay alive until the spawn call returns.
    std::string program = VAULTRING_TEST_PEER, where = directory.string();
    std::vector<char*> argv{program.data(), where.data()};
    if (!service.empty()) argv.push_back(service.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawn() returns the error number itself, and 0 means that the process was started.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed = spawned == 0 ? "" : "<not started>";
    if (spawned == 0) {
        // A pidfd becomes readable when its process ends, which lets poll() wait with a time
        // limit; waitpid() alone has none.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd ended{pidfd, POLLIN, 0};
        int status = 0;
        // The order matters: waitpid() is reached only once poll() has seen the process end, so it
        // cannot block. If any of the three steps fails, the process is handed to the helper that
        // kills it.
        if (pidfd < 0 || ::poll(&ended, 1, 60000) != 1 || ::waitpid(pid, &status, 0) != pid) {
            outside::testing::killAndWaitForProcess(pid);
            printed = "<did not end>";
        } else {
            // It has ended: what it wrote is all in the pipe.
            char chunk[64];
            // The write end in this process is already closed, so read() returns 0 once the pipe
            // is drained. Because reading starts after the peer has ended, its output has to fit
            // into the pipe's buffer.
            for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<std::size_t>(n));
            // An abnormal end is added to the text, so a comparison with "3\n" fails even if the
            // peer printed the right number before it went wrong.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printed += "<status " + std::to_string(status) + ">";
        }
        if (pidfd >= 0) ::close(pidfd);
    }
    ::close(out[0]);
    return printed;
}

}  // namespace

// Stores opened one after the other in this process (a program's other stores on the same
// file) keep their hold on the file: another process that writes and closes then leaves the
// journal they write into, and what they write next reaches every other process.
TEST_F(VaultringTest, AnotherProcessClosingKeepsTheJournalThisProcessWritesInto) {
    auto first = open();
    ASSERT_TRUE(first->add(me, item("own", "a", "p")));
    const auto before = first->externalChangeCount();
    ASSERT_TRUE(before);
    // SQLite tells from locks on the files whether others still use them. On POSIX a process loses
    // its record locks on a file when it closes any descriptor of that file, so opening a second
    // store must not cost the first one its hold.
    auto second = open();  // stays open, as a program's other stores do
    ASSERT_TRUE(second->add(me, item("second", "a", "p")));
    // The peer sees "own", "second" and the "other" it adds itself, hence 3.
    ASSERT_EQ(inAnotherProcess(dir.path(), "other"), "3\n");
    // SQLite names the journal by appending to the full file name. It deletes the journal when the
    // last connection closes, so its presence shows that the peer did not take itself for the last
    // one.
    auto wal = dir.path() / Vaultring::kDatabaseFileName;
    wal += "-wal";
    EXPECT_TRUE(std::filesystem::exists(wal)) << "the other process deleted the journal this process writes into";
    EXPECT_NE(*first->externalChangeCount(), *before) << "the other process's change is not seen";
    ASSERT_TRUE(first->add(me, item("after", "a", "p")));
    // One item was added since the peer reported 3. A 3 here would mean the write went into a
    // journal that other processes no longer see.
    EXPECT_EQ(inAnotherProcess(dir.path()), "4\n") << "a write after the other process closed went nowhere";
    auto again = open();  // and in this process
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find(me, {})->size(), 4u);
}

// Runs a writer in a child process that commits `committed` items named "<prefix>-<n>", then
// starts a batch and is killed in the middle of it. Returns false when the child did not get
// that far.
bool killWriterMidBatch(const std::filesystem::path& directory, const std::string& prefix, int committed) {
    // The child reports over the first pipe that it is in the middle of the batch. Nothing is
    // written to the second one; it exists to keep the child waiting there.
    int progress[2], hold[2];
    if (::pipe(progress) != 0) return false;
    if (::pipe(hold) != 0) return false;
    // The tests that call this have no store open at that moment. SQLite connections must not be
    // carried across a fork, so the child opens its own.
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(progress[0]);
        ::close(hold[1]);
        auto v = Vaultring::open({directory, true});
        // _exit() leaves without running the parent's exit handlers or the rest of the test
        // program. The child's end of the pipe closes with it, and the parent then reads no byte
        // instead of waiting on.
        if (!v) ::_exit(2);
        auto who = caller({"group.a"});
        for (int i = 0; i < committed; ++i) {
            if (!(*v)->add(who, item(prefix + "-" + std::to_string(i), "a", "p" + std::to_string(i)))) ::_exit(3);
        }
        (void)(*v)->performTransaction([&]() -> Status {
            for (int i = 0; i < 50; ++i) {
                (void)(*v)->add(who, item(prefix + "-batch-" + std::to_string(i), "a", "p"));
                // Item 25 is the twenty-sixth of the batch, so 26 adds have been made and none is
                // committed when the child reports.
                if (i == 25) {
                    (void)!::write(progress[1], "B", 1);
                    // The parent keeps the other end of this pipe open until after the kill, so
                    // the read blocks and the transaction cannot reach its end.
                    char c;
                    (void)!::read(hold[0], &c, 1);  // killed while waiting here, mid-batch
                }
            }
            return {};
        });
        ::_exit(0);
    }
    ::close(progress[1]);
    ::close(hold[0]);
    char c = 0;
    // The parent has closed its own write end, so a child that ended early makes read() return 0
    // and counts as not having got there.
    const bool reached = ::read(progress[0], &c, 1) == 1 && c == 'B';
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);
    ::close(hold[1]);
    // Both are needed: the child was in the batch, and it was the signal that ended it. A child
    // that left through _exit() is not a killed writer.
    return reached && WIFSIGNALED(status);
}

// A second connection that holds the store locked until it goes away: the whole file (while
// no other connection has it open), or its write lock.
class StoreLocker {
public:
    // Holding the whole store keeps readers out too and needs a file nobody else has open. Holding
    // the writes works beside an open store and stops other writers.
    enum class Hold { wholeStore, writes };
    explicit StoreLocker(const std::filesystem::path& database, Hold hold = Hold::wholeStore) {
        sqlite3_open(database.c_str(), &db_);
        // With a write-ahead log, BEGIN EXCLUSIVE still lets other connections read. The exclusive
        // locking mode, set first, is what shuts them out.
        const char* sql = hold == Hold::wholeStore ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM items;"
                                                   : "BEGIN IMMEDIATE";
        // Execution stops at the first statement that fails, so true means that all of them went
        // through. A test must check locked() first, or it may run against a store that is free.
        locked_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool locked() const { return locked_; }
    ~StoreLocker() {
        // In exclusive locking mode the file locks outlast the transaction, so it takes the close
        // that follows, not just the rollback, to free the store.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

// A file counts as set aside when its name contains ".corrupt-". Names are returned rather than a
// count, so a failed comparison shows which files turned up.
std::vector<std::string> setAsideFilesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        auto name = entry.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST_F(VaultringTest, AKilledWriterLosesNothingCommittedAndLeavesNoHalfBatch) {
    constexpr int kCommitted = 20;
    // Must come before the first open(): the child creates the store, and this process has no
    // connection to it when it forks.
    ASSERT_TRUE(killWriterMidBatch(dir.path(), "committed", kCommitted));

    auto v = open();
    EXPECT_FALSE(v->setAsideReport().has_value());
    auto found = v->find(me, {});
    ASSERT_TRUE(found);
    // 20 items were committed one by one and 26 more were added in the open batch. Exactly 20
    // means that nothing committed was lost and nothing of the batch was kept.
    ASSERT_EQ(found->size(), static_cast<std::size_t>(kCommitted));
    for (int i = 0; i < kCommitted; ++i) {
        EXPECT_EQ((*found)[static_cast<std::size_t>(i)].service, "committed-" + std::to_string(i));
        EXPECT_EQ(text((*found)[static_cast<std::size_t>(i)].data), "p" + std::to_string(i));
    }
}

// A store left behind by a killed writer, or held by another program, must not be mistaken for a
// damaged one, even when this happens again and again to the same file.
TEST_F(VaultringTest, KilledWritersAndALockedStoreLeaveEveryCommittedItemAndSetNothingAside) {
    constexpr int kRounds = 10;
    // Each round leaves two committed items, so round 0 ends with 2 and round 9 with 20. The
    // service names contain the round, so the rounds do not collide as duplicates.
    constexpr int kPerRound = 2;
    const auto database = dir / Vaultring::kDatabaseFileName;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(killWriterMidBatch(dir.path(), "round" + std::to_string(round), kPerRound));
        {
            // Held by another program past the busy timeout: an error that says so.
            StoreLocker locker(database);
            ASSERT_TRUE(locker.locked());
            // The third option is the busy timeout. It is kept at 20 milliseconds because the lock
            // is held for the whole attempt and a longer wait would only slow the rounds down.
            auto busy = Vaultring::open({dir.path(), true, std::chrono::milliseconds(20)});
            ASSERT_FALSE(busy);
            EXPECT_TRUE(busy.error().is(kErrorDomain, static_cast<int>(ErrorCode::StoreBusy))) << busy.error().debugDescription();
            EXPECT_NE(busy.error().localizedDescription().find("locked"), std::string::npos);
        }
        EXPECT_EQ(setAsideFilesIn(dir.path()), std::vector<std::string>{});
        // Opened after the locker's scope has ended, and closed at the end of the round, so that
        // the next fork and the next exclusive lock find no connection in this process.
        auto v = open();
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->setAsideReport().has_value());
        EXPECT_EQ(v->find(me, {})->size(), static_cast<std::size_t>((round + 1) * kPerRound));
    }
    // The loop counted the items; this pass looks up each one by name and checks that its secret
    // belongs to it.
    auto v = open();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            auto found = v->find(me, {.service = "round" + std::to_string(round) + "-" + std::to_string(i)});
            ASSERT_TRUE(found && found->size() == 1u);
            EXPECT_EQ(text(found->front().data), "p" + std::to_string(i));
        }
    }
}

TEST_F(VaultringTest, AWriteAgainstALockedStoreFailsAsBusy) {
    auto v = Vaultring::open({dir.path(), true, std::chrono::milliseconds(20)});
    ASSERT_TRUE(v);
    ASSERT_TRUE((*v)->add(me, item("kept", "a", "p")));
    {
        // The store is already open here, so the lock on writes is the one that can be had. It
        // leaves the open store intact and makes its next write wait.
        StoreLocker locker(dir / Vaultring::kDatabaseFileName, StoreLocker::Hold::writes);
        ASSERT_TRUE(locker.locked());
        auto added = (*v)->add(me, item("blocked", "a", "p"));
        ASSERT_FALSE(added);
        EXPECT_TRUE(added.error().is(kErrorDomain, static_cast<int>(ErrorCode::StoreBusy)));
    }
    // The lock is gone by now. The refused item is not there, and the next add on the same store
    // object works without opening it again.
    EXPECT_EQ((*v)->find(me, {})->size(), 1u);
    EXPECT_TRUE((*v)->add(me, item("after", "a", "p")));
}

TEST_F(VaultringTest, ASetAsideFileIsReportedOnEveryOpenUntilItIsMoved) {
    std::ofstream(dir / Vaultring::kDatabaseFileName, std::fstream::binary) << std::string(5000, 'x');
    std::string movedPath;
    {
        auto v = open();
        ASSERT_TRUE(v->setAsideReport());
        // The flag separates the open that moved the file from later ones that merely find it
        // still lying there.
        EXPECT_EQ(v->setAsideReport()->userInfo.at("setAsideDuringThisOpen"), Value(true));
        movedPath = *v->setAsideReport()->userInfo.at("setAsidePath").asString();
        ASSERT_TRUE(v->add(me, item("new", "a", "p")));
    }
    // The new store is sound in both runs, and the report still comes back with the path of the
    // first move. Two runs show that reporting it once does not use it up.
    for (int run = 0; run < 2; ++run) {
        auto v = open();
        ASSERT_TRUE(v->setAsideReport()) << "a later run is not silent";
        EXPECT_EQ(v->setAsideReport()->userInfo.at("setAsideDuringThisOpen"), Value(false));
        EXPECT_EQ(*v->setAsideReport()->userInfo.at("setAsidePath").asString(), movedPath);
        EXPECT_NE(v->setAsideReport()->localizedDescription().find(movedPath), std::string::npos);
        EXPECT_EQ(v->find(me, {})->size(), 1u);
    }
    // The file stays in the same directory and only loses its special name. That is enough to end
    // the reports, so a user can keep the damaged file for recovery.
    std::filesystem::rename(movedPath, dir / "kept-for-recovery.db");
    EXPECT_FALSE(open()->setAsideReport().has_value());
}

// The store records a check value for its key in a row of its own. Losing that row must not make a
// populated store look like a new one that is free to take any key.
TEST_F(VaultringTest, NoKeyIsMadeWhileTheStoreHoldsItemsSealedUnderAnother) {
    const auto keyFile = dir / Vaultring::kKeyFileName;
    const auto database = dir / Vaultring::kDatabaseFileName;
    {
        auto v = open();
        ASSERT_TRUE(v->add(me, item("s", "a", "sealed-secret")));
    }
    const auto originalKey = fileContents(keyFile);
    // Works on the file through its own connection, and is called while no store is open.
    auto deleteKeyCheck = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        sqlite3_exec(db, "DELETE FROM meta WHERE key = 'keycheck'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // Changes one byte and keeps the length, then sets the mode the store uses, so the contents
    // are the one thing wrong with the file.
    auto otherKey = [&] {
        auto other = originalKey;
        other[20] ^= 0x5a;
        std::ofstream(keyFile, std::fstream::binary | std::fstream::trunc) << other;
        ::chmod(keyFile.c_str(), 0600);
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        // Whether the open must succeed. Only the row in which the original key file stays in
        // place expects it to.
        bool opens;
    };
    const Case cases[] = {
        {"key file removed", [&] { std::filesystem::remove(keyFile); }, false},
        {"key check row deleted and key file removed", [&] { deleteKeyCheck(); std::filesystem::remove(keyFile); }, false},
        {"key check row deleted, another key", [&] { deleteKeyCheck(); otherKey(); }, false},
        // The key that sealed the items is still there: the check is recorded again.
        {"key check row deleted, the right key", [&] { deleteKeyCheck(); }, true},
    };
    // The cases share one store. Each starts sound because the previous one put the original key
    // back where needed and opened the store once more.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        auto v = Vaultring::open({dir.path(), true});
        ASSERT_EQ(v.ok(), c.opens) << (v ? "" : v.error().debugDescription());
        if (!c.opens) {
            EXPECT_TRUE(v.error().is(kErrorDomain, static_cast<int>(ErrorCode::KeyUnavailable)));
            EXPECT_NE(v.error().localizedDescription().find("key"), std::string::npos);
            // After a refused open there may be no key file. If there is one, it must differ from
            // the original, which confirms that the damage was in place during the attempt.
            if (std::filesystem::exists(keyFile)) {
                EXPECT_NE(fileContents(keyFile), originalKey);
            }
            std::ofstream(keyFile, std::fstream::binary | std::fstream::trunc) << originalKey;
            ::chmod(keyFile.c_str(), 0600);
        }
        // With the original key back, the item must open again, so neither the damage nor the
        // refused open may have changed what was sealed.
        auto reopened = open();
        ASSERT_TRUE(reopened);
        auto found = reopened->find(me, {});
        ASSERT_TRUE(found && found->size() == 1u);
        EXPECT_EQ(text(found->front().data), "sealed-secret");
    }
}

TEST_F(VaultringTest, StoreFilesAreOwnerOnly) {
    const auto database = dir / Vaultring::kDatabaseFileName;
    auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        // A missing file counts as mode 0, which differs from 0600, so the checks below also fail
        // when one of the files is not there.
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
    };
    auto suffixed = [&](const char* suffix) {
        auto p = database;
        // Appending with += extends the file name itself; the / operator would make the suffix a
        // name inside a directory.
        p += suffix;
        return p;
    };
    {
        auto v = open();
        ASSERT_TRUE(v->add(me, item("s", "a", "p")));
        // Checked while the store is open and has written, because the log and its shared memory
        // file normally disappear with the last connection.
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(suffixed(suffix)), 0600u) << suffix;
    }
    // Files left readable by an earlier version are tightened on the next open.
    for (const char* suffix : {"", "-wal", "-shm"}) ::chmod(suffixed(suffix).c_str(), 0644);
    auto v = open();
    ASSERT_TRUE(v->add(me, item("t", "a", "p")));
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(suffixed(suffix)), 0600u) << suffix;
}

// The secret of each item is "service/account", so the results name the items they came from and
// no further lookup is needed.
TEST_F(VaultringTest, AnAccountPrefixFindsItsItemsIgnoringCase) {
    auto v = open();
    for (const auto& [service, account] : std::vector<std::pair<std::string, std::string>>{
             {"s", "ABCDEF-1"}, {"s", "abcdxx"}, {"s", "abz"}, {"s", "other"}, {"t", "abcdef-2"}}) {
        ASSERT_TRUE(v->add(me, item(service, account, service + "/" + account)));
    }
    struct Case {
        VaultringQuery query;
        std::vector<std::string> secrets;
    };
    // "AbCdE" drops "abcdxx" at its fifth character, so characters beyond the first four still
    // count. "abcdef-2" exists only under "t" and is not found under "s". An empty prefix matches
    // the whole service.
    const Case cases[] = {
        {{.service = "s", .accountPrefix = "abcd"}, {"s/ABCDEF-1", "s/abcdxx"}},
        {{.service = "s", .accountPrefix = "AbCdE"}, {"s/ABCDEF-1"}},
        {{.service = "s", .accountPrefix = "abcdef-2"}, {}},
        // Shorter than the indexed characters: every item of the service is opened and filtered.
        {{.service = "s", .accountPrefix = "ab"}, {"s/ABCDEF-1", "s/abcdxx", "s/abz"}},
        {{.service = "s", .accountPrefix = ""}, {"s/ABCDEF-1", "s/abcdxx", "s/abz", "s/other"}},
        // Without a service there is no prefix tag to look for; the prefix still filters.
        {{.accountPrefix = "abcdef"}, {"s/ABCDEF-1", "t/abcdef-2"}},
        {{.service = "s", .accountPrefix = "zzzz"}, {}},
    };
    for (const auto& c : cases) {
        auto found = v->find(me, c.query);
        ASSERT_TRUE(found);
        std::vector<std::string> secrets;
        for (auto& i : *found) secrets.push_back(text(i.data));
        EXPECT_EQ(secrets, c.secrets) << c.query.accountPrefix.value_or("");
    }
    // A renamed account is found under its new first characters only.
    ASSERT_TRUE(v->update(me, {.service = "s", .account = "other"}, {.account = "abcdzz"}));
    // "ABCDEF-1", "abcdxx" and the renamed "abcdzz" share the first four characters, hence 3.
    EXPECT_EQ(v->find(me, {.service = "s", .accountPrefix = "abcd"})->size(), 3u);
    EXPECT_EQ(v->find(me, {.service = "s", .accountPrefix = "othe"})->size(), 0u);
    // Removal honours the prefix too: "abcde" fits only "ABCDEF-1", which leaves "abcdxx", "abz"
    // and "abcdzz".
    EXPECT_EQ(*v->remove(me, {.service = "s", .accountPrefix = "abcde"}), 1u);
    EXPECT_EQ(v->find(me, {.service = "s"})->size(), 3u);
}

TEST_F(VaultringTest, ALabelAndAMatchLimitSelectAndCountTheOpenedItems) {
    auto v = open();
    for (const auto& [account, label] : std::vector<std::pair<std::string, std::string>>{
             {"a1", "example.com"}, {"a2", "other.example"}, {"a3", "example.com"}, {"a4", "example.com.evil"}}) {
        auto i = item("s", account, account);
        i.label = label;
        ASSERT_TRUE(v->add(me, std::move(i)));
    }
    struct Case {
        VaultringQuery query;
        std::vector<std::string> secrets;
    };
    // A label has to match as a whole and in the same case: neither "example" nor "EXAMPLE.COM"
    // finds "example.com", and "example.com.evil" is not taken for it. A limit of 0 returns
    // nothing; it does not mean unlimited.
    const Case cases[] = {
        {{.service = "s", .label = "example.com"}, {"a1", "a3"}},
        {{.service = "s", .label = "example"}, {}},
        {{.service = "s", .label = "EXAMPLE.COM"}, {}},
        {{.service = "s", .matchLimit = 2}, {"a1", "a2"}},
        {{.service = "s", .label = "example.com", .matchLimit = 1}, {"a1"}},
        {{.service = "s", .matchLimit = 0}, {}},
    };
    for (const auto& c : cases) {
        auto found = v->find(me, c.query);
        ASSERT_TRUE(found);
        std::vector<std::string> secrets;
        for (auto& i : *found) secrets.push_back(text(i.data));
        // The 99 stands for a missing limit in the failure message and takes no part in the
        // search.
        EXPECT_EQ(secrets, c.secrets) << c.query.label.value_or("") << " " << c.query.matchLimit.value_or(99);
    }
    // The copy-matching query answers a status beside the items: not found when none matches.
    auto matched = v->copyMatching(me, {.service = "s", .label = "example.com"});
    EXPECT_EQ(matched.status, 0);
    ASSERT_TRUE(matched.items);
    EXPECT_EQ(matched.items->size(), 2u);
    auto none = v->copyMatching(me, {.service = "s", .label = "nobody.example"});
    // The status is the error code as a number. Without a match there is no list at all, unlike
    // find(), which returns an empty one.
    EXPECT_EQ(none.status, static_cast<std::int64_t>(ErrorCode::ItemNotFound));
    EXPECT_FALSE(none.items);
    auto forbidden = v->copyMatching(me, {.service = "s", .accessGroup = "group.b"});
    EXPECT_EQ(forbidden.status, static_cast<std::int64_t>(ErrorCode::MissingEntitlement));
    // Removing by label takes only the items whose opened label matches.
    EXPECT_EQ(*v->remove(me, {.service = "s", .label = "example.com"}), 2u);
    // "a2" and "a4" remain. The label of "a4" merely begins with the removed one.
    EXPECT_EQ(v->find(me, {.service = "s"})->size(), 2u);
}

namespace {

const std::filesystem::path kVersion1Fixture = std::filesystem::path(LUMORA_SOURCE_DIR) / "Outside/Vaultring/Tests/Fixtures/SchemaVersion1";

// Tests work on a copy, because opening a version 1 store rewrites it and would use up the fixture
// in the source tree. The key file gets owner-only access whatever mode it has there.
void copyFixture(const std::filesystem::path& to) {
    std::filesystem::copy(kVersion1Fixture, to,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    std::filesystem::permissions(to / Vaultring::kKeyFileName, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::int64_t userVersion(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    // Opened for reading only and apart from Vaultring, whose own open would upgrade the very
    // version that is to be read.
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    // -1 stands for a query that returned no row, and no test expects that value.
    std::int64_t version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    // The statement goes first: sqlite3_close() refuses to close a connection that still has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return version;
}

// What the items of the version 1 fixture hold, in the order they were added.
std::vector<std::string> fixtureContents(Vaultring& v) {
    std::vector<std::string> out;
    auto found = v.find(caller({"group.a", "group.b"}), {});
    if (!found) return {"error: " + found.error().debugDescription()};
    for (const auto& i : *found) {
        out.push_back(i.accessGroup + "|" + i.service + "|" + i.account + "|" + i.label + "|" + text(i.data) +
                      (i.synchronizable ? "|sync" : ""));
    }
    return out;
}

// The third to fifth fields carry label, secret and a mark for synchronizable items, so the
// comparison covers every attribute an upgrade could lose.
const std::vector<std::string> kFixtureItems = {
    "group.a|mail.example|Alice.Liddell@mail.example|Mail|first-secret",
    "group.a|mail.example|alicia@mail.example|Mail 2|second-secret",
    "group.a|bank.example|alice|Bank|third-secret",
    "group.b|mail.example|Alice.Liddell@mail.example|Shared mail|fourth-secret|sync",
    "group.b|x|ab|Short account|fifth-secret|sync",
};

}  // namespace

TEST_F(VaultringTest, AVersionOneStoreIsUpgradedKeepingEveryItem) {
    copyFixture(dir.path());
    const auto database = dir / Vaultring::kDatabaseFileName;
    // Makes sure the copy really is in the old format. With a fixture already upgraded, the rest
    // would pass without testing an upgrade.
    ASSERT_EQ(userVersion(database), 1);
    auto v = open();
    ASSERT_TRUE(v);
    EXPECT_EQ(userVersion(database), 2);
    EXPECT_EQ(fixtureContents(*v), kFixtureItems);
    auto both = caller({"group.a", "group.b"});
    // Two items belong to "Alice.Liddell", one per group. "alicia" has an i where the prefix has
    // an e. The search relies on prefix tags, so it shows that the old items were given theirs.
    EXPECT_EQ(v->find(both, {.service = "mail.example", .accountPrefix = "alice"})->size(), 2u);
    // The other way round: "ALICI" fits "alicia" but not "Alice.Liddell", whatever the case.
    EXPECT_EQ(v->find(both, {.service = "mail.example", .accountPrefix = "ALICI", .accessGroup = "group.a"})->size(), 1u);
    // Items written before and after the upgrade live side by side.
    ASSERT_TRUE(v->add(me, item("mail.example", "alice.new@mail.example", "sixth-secret")));
    EXPECT_EQ(v->find(both, {.service = "mail.example", .accountPrefix = "alice"})->size(), 3u);
    v = nullptr;
    // Reopened to see that upgraded and new items both last: five from the fixture and the one
    // just added.
    EXPECT_EQ(fixtureContents(*open()).size(), kFixtureItems.size() + 1);
}

// The upgrade has to be one transaction: a process that dies halfway must leave the old format
// whole, and the next open starts the upgrade over.
TEST_F(VaultringTest, ACrashInTheMiddleOfTheUpgradeLeavesAReadableVersionOneStore) {
    copyFixture(dir.path());
    const auto database = dir / Vaultring::kDatabaseFileName;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Vaultring::Options options{dir.path(), true};
        // Dies with half the items tagged and the upgrade not committed.
        options.afterEachMigratedItemForTesting = [](std::size_t done) {
            // The fixture has five items, so dying after the third leaves some done and some not.
            // SIGKILL cannot be caught, so no cleanup code runs.
            if (done == 3) ::raise(SIGKILL);
        };
        (void)Vaultring::open(options);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the hook never fires, the child finishes the upgrade and exits normally; this assertion
    // stops the test then, because nothing was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not die mid-upgrade";

    // Read before the store is opened again, since that open performs the upgrade.
    EXPECT_EQ(userVersion(database), 1) << "nothing of the half-done upgrade stays";
    EXPECT_EQ(setAsideFilesIn(dir.path()), std::vector<std::string>{});
    auto v = open();
    ASSERT_TRUE(v);
    EXPECT_EQ(userVersion(database), 2);
    EXPECT_FALSE(v->setAsideReport().has_value());
    EXPECT_EQ(fixtureContents(*v), kFixtureItems);
    EXPECT_EQ(v->find(caller({"group.a", "group.b"}), {.service = "mail.example", .accountPrefix = "alice"})->size(), 2u);
}

TEST_F(VaultringTest, AnOpenWithoutTheIntegrityCheckReportsDamageItReadsAndMovesNothing) {
    {
        auto v = open();
        // Enough data for the middle of the file to lie among the items. The checkpoint that
        // follows brings it from the log into the database file, where it is then overwritten.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(v->add(me, item("s" + std::to_string(i), "a", std::string(300, 'p'))));
        v->checkpoint();
    }
    // A page in the middle of the items is overwritten: only reading it, or the whole-file
    // check, finds the damage.
    const auto database = dir / Vaultring::kDatabaseFileName;
    {
        std::fstream file(database, std::fstream::binary | std::fstream::in | std::fstream::out);
        // Dividing by 4096 and multiplying again rounds down to the start of a block: a file of
        // 100,000 bytes gives 50,000, then 12 blocks, then 49,152.
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(database) / 2 / 4096 * 4096));
        file << std::string(4096, '\x5a');
    }
    const auto before = fileContents(database);

    Vaultring::Options options{dir.path(), false};
    options.checkIntegrity = false;
    auto v = Vaultring::open(options);
    // The damage may surface during the open or only in the search, and either will do. The order
    // keeps a failed open from being dereferenced.
    const bool readFailed = !v || !(*v)->find(me, {});
    EXPECT_TRUE(readFailed) << "damage met while reading is an error";
    v = Error();
    EXPECT_EQ(setAsideFilesIn(dir.path()), std::vector<std::string>{});
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not the whole binary file.
    EXPECT_TRUE(fileContents(database) == before) << "the file was changed";
    // The next open that checks sets it aside.
    auto checked = open();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(checked->setAsideReport().has_value());
}

// A visitor may keep an item's opened contents (its views stay good) and may leave out the
// attributes; it sees the same items in the same order either way.
TEST_F(VaultringTest, AVisitorMayKeepTheOpenedItemAndLeaveOutItsAttributes) {
    auto v = open();
    auto synced = item("example.com", "alice", "s3cret-one");
    synced.synchronizable = true;
    ASSERT_TRUE(v->add(me, synced));
    ASSERT_TRUE(v->add(me, item("example.com", "bob", "s3cret-two")));
    for (bool withAttributes : {true, false}) {
        // The two views point into the bytes held by "opened" beside them, so they are valid as
        // long as this member is. The flag and the date are plain copies.
        struct Kept {
            crypto::SecureBytes opened;
            std::string_view account;
            crypto::ByteView data;
            bool synchronizable;
            Date created;
        };
        std::vector<Kept> kept;
        ASSERT_TRUE(v->forEach(
            me, {.service = "example.com"},
            [&](const VaultringItemView& view) {
                ASSERT_NE(view.opened, nullptr);
                // Moving the contents out is allowed because the view hands over a pointer to
                // them. The account and data views are read after the move and must still point at
                // the same bytes.
                kept.push_back({std::move(*view.opened), view.account, view.data, view.synchronizable, view.creationDate});
            },
            withAttributes));
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].account, "alice");
        EXPECT_EQ(std::string(kept[0].data.begin(), kept[0].data.end()), "s3cret-one");
        EXPECT_EQ(kept[1].account, "bob");
        EXPECT_EQ(std::string(kept[1].data.begin(), kept[1].data.end()), "s3cret-two");
        // The first item was added as synchronizable, so a visit with attributes reports true.
        // Without them the flag stays false and the date below stays zero, although the item
        // itself has both.
        EXPECT_EQ(kept[0].synchronizable, withAttributes);
        EXPECT_EQ(kept[0].created.secondsSinceReferenceDate != 0, withAttributes);
    }
}

// A visit spread over threads sees what forEach() sees: put back together by run number, the
// same items in the same order with the same contents, a box that does not open left out
// and the others around it kept, and a prefix query as narrow. Under a TestScheduler every
// run is visited on the calling thread.
TEST_F(VaultringTest, AVisitInRunsSeesWhatAVisitOneAtATimeSees) {
    auto v = open();
    constexpr int kItems = 1000;
    // One transaction holds all 1000 adds, and the first that fails returns its error and undoes
    // the rest.
    ASSERT_TRUE(v->performTransaction([&]() -> Status {
        for (int i = 0; i < kItems; ++i) {
            if (auto added = v->add(me, item("site", "user" + std::to_string(i), "secret-" + std::to_string(i))); !added) {
                return added.error();
            }
        }
        return {};
    }));
    ASSERT_TRUE(v->add(me, item("other", "user1", "not this one")));
    v = nullptr;
    // Row 500 holds "user499", as counting starts at 0. It gets the box of "user0", which does not
    // open there, so one item is missing in the middle of the visit.
    ASSERT_TRUE(copyBoxOfRow(dir / Vaultring::kDatabaseFileName, 1, 500));
    v = open();
    using Seen = std::vector<std::pair<std::string, std::string>>;  // account, secret
    auto inOrder = [&](const VaultringQuery& query) {
        Seen seen;
        EXPECT_TRUE(v->forEach(me, query, [&](const VaultringItemView& view) {
            seen.emplace_back(view.account, std::string(view.data.begin(), view.data.end()));
        }));
        return seen;
    };
    auto inRuns = [&](const VaultringQuery& query, std::size_t threads, std::set<std::thread::id>* threadsSeen) {
        std::mutex mutex;
        std::map<std::size_t, Seen> runs;
        EXPECT_TRUE(v->forEachInRuns(
            me, query,
            [&](std::size_t run) -> Vaultring::RunVisitor {
                // The lock guards the map and the set of threads, since visitors for different
                // runs may be requested at the same time.
                std::lock_guard lock(mutex);
                EXPECT_FALSE(runs.count(run)) << run;
                if (threadsSeen) threadsSeen->insert(std::this_thread::get_id());
                // Each run fills its own entry, so visiting needs no lock. Inserting into a
                // std::map does not move existing entries, so the pointer stays good while other
                // runs are added.
                auto* out = &runs[run];
                return [out](const VaultringItemView& view) {
                    out->emplace_back(view.account, std::string(view.data.begin(), view.data.end()));
                };
            },
            threads));
        Seen all;
        std::size_t expectedRun = 0;
        for (auto& [number, seen] : runs) {
            // The map goes through the run numbers in ascending order. They must count up from 0
            // without a gap, or joining the runs would not give the order of the whole visit.
            EXPECT_EQ(number, expectedRun++);
            all.insert(all.end(), seen.begin(), seen.end());
        }
        return all;
    };
    const auto expected = inOrder({.service = "site"});
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kItems - 1));
    // Up to "user498" index and number agree. The item left out shifts the rest by one, so index
    // 499 holds "user500".
    EXPECT_EQ(expected[498].first, "user498");
    EXPECT_EQ(expected[499].first, "user500");
    for (std::size_t threads : {1u, 2u, 4u, 16u}) EXPECT_EQ(inRuns({.service = "site"}, threads, nullptr), expected) << threads;
    // The prefix fits "user99" and "user990" to "user999", eleven items in all.
    EXPECT_EQ(inRuns({.service = "site", .accountPrefix = "user99"}, 4, nullptr), inOrder({.service = "site", .accountPrefix = "user99"}));
    EXPECT_EQ(inRuns({.service = "none"}, 4, nullptr), Seen{});
    {
        dispatch::TestScheduler scheduler;
        // Collects the thread on which each run's visitor is requested. While the scheduler is in
        // place, that has to be the calling thread alone, although four threads are asked for.
        std::set<std::thread::id> threadsSeen;
        EXPECT_EQ(inRuns({.service = "site"}, 4, &threadsSeen), expected);
        EXPECT_EQ(threadsSeen, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// The report of a set-aside file with the path it was moved to left out (its name holds the
// time of the move).
std::string reportWithoutPath(const Error& report) {
    auto text = report.localizedDescription();
    const auto* moved = report.userInfo.at("setAsidePath").asString();
    if (moved) {
        // Replaces each occurrence of the path, so two reports of the same damage read alike even
        // though their files were moved to different places.
        for (auto at = text.find(*moved); at != std::string::npos; at = text.find(*moved)) text.replace(at, moved->size(), "<moved>");
    }
    return text;
}

// An open may let its caller read while the whole-file check runs beside: a damaged file is
// still found and set aside, with the report an open that checks first makes, before any
// write reaches it; what is read meanwhile comes from the damaged file and is dropped.
TEST_F(VaultringTest, AnOpenReadingBesideTheCheckSetsADamagedFileAsideBeforeAnyWrite) {
    struct Case {
        const char* name;
        // Damages the database file; null leaves it sound.
        std::function<void(const std::filesystem::path&)> damage;
        // Whether reading the items may meet the damage (otherwise they all read well).
        bool readMeetsIt;
    };
    // A damaged free list is not met when items are read, so only the whole-file check can find
    // it. The overwritten last page may also be met by a read.
    const Case cases[] = {
        {"sound", nullptr, false},
        {"free list damaged", [](const std::filesystem::path& db) { ASSERT_TRUE(outside::testing::damageFreeListOf(db)); }, false},
        {"the last page damaged",
         [](const std::filesystem::path& db) {
             std::fstream file(db, std::fstream::binary | std::fstream::in | std::fstream::out);
             file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(db) - 4096));
             file << std::string(4096, '\x5a');
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory d, copy;
        const auto db = d / Vaultring::kDatabaseFileName;
        {
            // 50 items, and the pages of 150 removed ones on the free list.
            auto v = Vaultring::open({d.path(), true});
            ASSERT_TRUE(v);
            for (int i = 0; i < 200; ++i) ASSERT_TRUE((*v)->add(me, item("s" + std::to_string(i), "a", std::string(300, 'p'))));
            // Removes "s0" to "s149" and leaves "s150" to "s199". The pages set free are what the
            // second case needs to damage.
            for (int i = 0; i < 150; ++i) ASSERT_TRUE((*v)->remove(me, {.service = "s" + std::to_string(i)}));
            (*v)->checkpoint();
        }
        if (c.damage) c.damage(db);
        // The copy is made after the damage and while the store is closed, key file included, so
        // both opens start from the same state.
        std::filesystem::copy(d.path(), copy.path(), std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const auto before = fileContents(db);

        // Provides the reference: an open that finishes its check before returning, whose report
        // the open under test must match.
        auto checkedFirst = Vaultring::open({copy.path(), true});
        ASSERT_TRUE(checkedFirst) << checkedFirst.error().debugDescription();
        ASSERT_EQ((*checkedFirst)->setAsideReport().has_value(), c.damage != nullptr);

        Vaultring::Options options{d.path(), true};
        options.checkIntegrityWhileReading = true;
        auto v = Vaultring::open(options);
        ASSERT_TRUE(v) << v.error().debugDescription();
        std::size_t read = 0;
        const auto readStatus = (*v)->forEach(me, {}, [&](const VaultringItemView&) { ++read; });
        // When a read may run into the damage, neither its status nor the number of items is
        // fixed, so nothing is claimed about them.
        if (!c.readMeetsIt) {
            EXPECT_TRUE(readStatus);
            EXPECT_EQ(read, 50u);
        }
        // A write made before anyone asked for the verdict waits for it.
        ASSERT_TRUE((*v)->add(me, item("after", "a", "p")));
        auto replaced = (*v)->awaitIntegrityCheck();
        ASSERT_TRUE(replaced) << replaced.error().debugDescription();
        // The value tells whether the store was replaced by a fresh one, which must be the case
        // exactly when the file was damaged.
        EXPECT_EQ(*replaced, c.damage != nullptr);
        if (!c.damage) {
            EXPECT_FALSE((*v)->setAsideReport().has_value());
            // A sound store keeps its 50 items and gains the one added while the check was
            // running.
            EXPECT_EQ((*v)->find(me, {})->size(), 51u);
            continue;
        }
        ASSERT_TRUE((*v)->setAsideReport().has_value());
        const auto& report = *(*v)->setAsideReport();
        EXPECT_TRUE(report.is(kErrorDomain, static_cast<int>(ErrorCode::DamagedStore)));
        EXPECT_EQ(reportWithoutPath(report), reportWithoutPath(*(*checkedFirst)->setAsideReport()));
        EXPECT_EQ(report.userInfo.at("setAsideDuringThisOpen").asBool(), std::optional<bool>(true));
        const auto* moved = report.userInfo.at("setAsidePath").asString();
        ASSERT_NE(moved, nullptr);
        // The bytes were recorded before the open. If they are unchanged, the add made above did
        // not go into the damaged file before it was moved.
        EXPECT_TRUE(fileContents(*moved) == before) << "a write reached the damaged file";
        // The write went to the fresh store, which holds nothing else.
        auto items = (*v)->find(me, {});
        ASSERT_TRUE(items);
        // A single item means that those read earlier from the damaged file were not carried over
        // into the new store.
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front().service, "after");
    }
}
