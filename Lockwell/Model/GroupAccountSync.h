// Keeps the accounts of this person's shared groups in step between the saved-account store and
// the groups' sealed records on the record server.
//
// Each account of a group is one record "account.<identifier>" named after the account of the
// person who first shared it; its fields (user name, password, sites, title, notes) and its
// contributor's address travel sealed, with a revision number that the writer raises. A pass:
//   - brings every record whose revision moved into the store: a new one as an account of the
//     group marked with its contributor (none when that is this person), a changed one as a
//     change of the account it came to;
//   - takes away a copy whose record is gone;
//   - seals the group's accounts changed here since the last pass (a member who may only read
//     writes nothing), and the accounts moved into the group since;
//   - takes away the record of an account deleted here or moved out of the group;
//   - for a group this person is no longer in (removed, left, deleted), removes the copies of
//     other people's accounts and moves this person's own back to the own passwords.
// When both sides changed one account since the last pass, the server's version wins. A pass
// first has the store load what other programs wrote since its last look, and takes a copy of
// a record already in the group (same contributor, user name and a site) as that record's
// when the state names none.
//
// What was exchanged (record name, account identifier, revisions; never a field) is kept in
// one file per profile, replaced atomically, and read again at every pass: a pass holds the
// file's lock ("<state file>.lock"), so the programs of one profile take turns (a pass that
// cannot have it within the timeout fails). Blocking, every wait bounded; call it off the main
// queue and off the store's queue, one caller at a time per object.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/SealedRecords/SharedGroups.h"

class KRTSavedAccountStore;

namespace outside::lockwell {

class GroupAccountSync {
public:
    struct Options {
        std::shared_ptr<KRTSavedAccountStore> store;
        std::shared_ptr<sealedrecords::SharedGroups> groups;
        // This account's address on the server (the contributor of what it shares).
        std::string handle;
        std::filesystem::path stateFile;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        // Accounts brought into the store in one transaction (each commit waits for the disk).
        std::size_t accountsPerStoreWrite = 1000;
    };

    explicit GroupAccountSync(Options options);

    // The state file of the saved-account store in `storeDirectory`: beside it, so that the
    // password manager and the command line of one profile share it.
    static std::filesystem::path stateFileFor(const std::filesystem::path& storeDirectory);

    // One pass over every group on the server and every group left since the last pass.
    Status synchronize();

    struct Entry {
        std::string account;
        std::uint64_t accountRevision = 0;
        std::uint64_t recordRevision = 0;
    };
    // Record name to entry, per group.
    using State = std::map<std::string, std::map<std::string, Entry>>;

private:
    Status synchronizeGroup(const sealedrecords::SharedGroups::Group& group, std::map<std::string, Entry>& entries);
    Status forgetGroup(const std::string& groupID);
    Status loadState();
    Status saveState() const;

    Options options_;
    State state_;
    bool loaded_ = false;
};

}  // namespace outside::lockwell
