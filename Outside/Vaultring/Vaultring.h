// The secure item store: generic password items (service, account, access group, label,
// synchronisable flag, secret data) in one SQLite file per user.
//
// Nothing identifying or secret is written in clear. Each item is one row: its access group,
// flag and dates in clear, an HMAC tag of its service and of its account (so lookups by
// attribute need no decryption), and one AES-256-GCM sealed box holding service, account,
// label and data, bound to the row's identifier and access group so that boxes cannot be
// moved between rows or groups. Keys come from the MasterKey file beside the database.
//
// Lookups by an account's first characters (VaultringQuery::accountPrefix) go through a third
// tag, of the service and the account's first kAccountPrefixIndexLength characters in lower
// case; it tells only which items of one service share those characters. Files of schema
// version 1, which lack it, get it at open in one transaction that keeps every item.
//
// Every write is one SQLite transaction in a write-ahead-logged file with full syncs: a
// process killed mid-write leaves the last committed state. performTransaction() groups
// several writes into one. A file that SQLite reports as corrupt or not a database, that fails
// its integrity check or that belongs to another program is renamed to
// "<name>.corrupt-<unix time>" (its journal files too), reported by setAsideReport() and
// logged; a fresh store takes its place. A store that is busy or locked by another program is
// an error (StoreBusy) and nothing moves. A key file that is missing or foreign while the store
// holds items is an error, never replaced. The files are created owner-only (0600).
//
// Access groups are enforced for every call by the CallerIdentity passed in.
//
// Thread-safe: every method may be called from any thread (one connection, serialised by
// the store's own lock, so SQLite's lock of the connection is not taken as well).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/VaultringItem.h"

namespace outside::vaultring {

class Vaultring {
public:
    struct Options {
        // Holds "vaultring.db" and "master.key"; created (0700) when missing.
        std::filesystem::path directory = {};
        // Create the database and key when absent.
        bool createIfNeeded = true;
        // How long a call waits for another connection's lock before failing with StoreBusy.
        std::chrono::milliseconds busyTimeout = std::chrono::seconds(10);
        // Reads the whole file through SQLite's quick check at open, so that damage is found
        // and the file set aside before anything is written. Short read-only runs turn it
        // off: damage SQLite meets while they read is still an error, and nothing moves.
        bool checkIntegrity = true;
        // With checkIntegrity: open() starts the check on a read-only connection of its own on
        // another thread and answers without waiting for it, so that the caller's first read
        // runs beside it. forEach() and externalChangeCount() read meanwhile; every other call
        // (every write among them) first waits for the check's verdict. The caller then calls
        // awaitIntegrityCheck() before it uses what it read.
        bool checkIntegrityWhileReading = false;
        // For a run that reads each item at most once (a listing, a look-up): SQLite keeps only
        // a few of the file's pages rather than every page read, as none is read again.
        bool readsEachItemOnce = false;
        // Called inside the schema upgrade after each item has its new index entries, with
        // the count so far; a test ends the process there to stand for a crash.
        std::function<void(std::size_t)> afterEachMigratedItemForTesting = {};
    };

    static constexpr const char* kDatabaseFileName = "vaultring.db";
    static constexpr const char* kKeyFileName = "master.key";

    // <dataHome>/lumora/vaultring.
    static std::filesystem::path defaultDirectory();

    static Result<std::shared_ptr<Vaultring>> open(const Options& options);
    ~Vaultring();
    Vaultring(const Vaultring&) = delete;
    Vaultring& operator=(const Vaultring&) = delete;

    const std::filesystem::path& databasePath() const;
    // Set while a damaged or foreign file set aside by this or an earlier open still sits beside
    // the store (DamagedStore, with its path under "setAsidePath" and "setAsideDuringThisOpen"
    // true when this open moved it). It keeps being reported until the file is moved or deleted.
    const std::optional<Error>& setAsideReport() const;

    // Waits for the check an open with checkIntegrityWhileReading started (nothing to wait for
    // otherwise, or once another call has waited). True when it found the file damaged: the
    // file was then set aside and a fresh store put in its place before anything was written,
    // with setAsideReport() as an open that checks first makes it, and what forEach() read
    // before came from the damaged file. An error where such an open would have failed (the
    // check could not read the file, or no fresh store could be made, or createIfNeeded is
    // off and the report is the error); every later call answers the same error.
    Result<bool> awaitIntegrityCheck();

    // Adds an item and answers it with its persistent identifier and dates. DuplicateItem when
    // an item with the same access group, service and account exists.
    Result<VaultringItem> add(const CallerIdentity& caller, VaultringItem item);
    // Items matching the query among the caller's groups, oldest first.
    Result<std::vector<VaultringItem>> find(const CallerIdentity& caller, const VaultringQuery& query);
    // Visits the items find() would answer, in the same order, one at a time and without
    // keeping them: for reading many items when only what is made of each is wanted. The view's
    // contents (the opened secret among them) are wiped and reused once `visit` returns;
    // `visit` must not call this store. Stops at a storage failure and answers it.
    // With `withAttributes` false the view's synchronizable, creationDate and modificationDate
    // are not read (they keep their defaults), for a visitor that reads none of them.
    Status forEach(const CallerIdentity& caller, const VaultringQuery& query,
                   const std::function<void(const VaultringItemView&)>& visit, bool withAttributes = true);
    // The same visit spread over up to `threads` threads (the caller's among them, and no more
    // than the processors the process may run on), for reading a whole group: the caller reads
    // the rows in forEach()'s order in runs of consecutive items, and the boxes are opened and
    // visited by whichever thread takes a run. `startRun` is called with a run's number (0, 1,
    // ... in the order read) on the thread that takes the run, and answers the visitor of its
    // items, which that thread calls in order. Runs are visited at once and in any order: what
    // a visitor makes is kept by run number, and startRun and the visitors must be safe to call
    // from several threads at once. Answers once every run read is visited; the same rules as
    // forEach() otherwise. At a storage failure the runs not yet visited are dropped.
    using RunVisitor = std::function<void(const VaultringItemView&)>;
    Status forEachInRuns(const CallerIdentity& caller, const VaultringQuery& query,
                         const std::function<RunVisitor(std::size_t run)>& startRun, std::size_t threads,
                         bool withAttributes = true);
    // The copy-matching query: the status (0 for success, else the ErrorCode of the failure,
    // ItemNotFound when nothing matches) and, on success, the matching items as find() answers
    // them, attributes and data.
    struct CopyMatchingResult {
        std::int64_t status = 0;
        std::optional<std::vector<VaultringItem>> items = {};
    };
    CopyMatchingResult copyMatching(const CallerIdentity& caller, const VaultringQuery& query);
    // Changes every matching item; ItemNotFound when none matches.
    Result<std::size_t> update(const CallerIdentity& caller, const VaultringQuery& query,
                               const VaultringItemChanges& changes);
    // Removes every matching item and answers how many went (0 is not an error).
    Result<std::size_t> remove(const CallerIdentity& caller, const VaultringQuery& query);

    // Runs `work` in one transaction: it commits when `work` succeeds and rolls back all of
    // its writes when it fails. Calls inside nest.
    Status performTransaction(const std::function<Status()>& work);

    // A number that changes whenever another connection (any process) commits to the file.
    Result<std::int64_t> externalChangeCount();
    // Folds the write-ahead log into the database file.
    void checkpoint();

    struct Impl;

private:
    explicit Vaultring(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A program's own secret (such as its device token for a server): the one item of `service`
// among this process's items in the default store, replaced whole when stored again. Loading
// answers nothing when none is stored.
Status storeProgramSecret(const std::string& service, const std::string& label, std::string_view secret);
Result<std::optional<std::string>> loadProgramSecret(const std::string& service);

}  // namespace outside::vaultring
