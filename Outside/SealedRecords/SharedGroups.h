// Shared groups of one account on the record server, end to end sealed.
//
// A group is a zone of its owner's private database ("group.<random>"), shared as a whole with
// its members by a zone-wide share that lists them by e-mail address. In the zone:
//
//   qs.zoneShare          the share (owner only): title = the group's name; the owner's address
//                         and public key; the members' permissions; one signed invitation per
//                         person invited
//   member.<user>         a member's address and P-256 public key, written by that member
//                         (trusted only when the server says that member saved it)
//   groupkey.<user>       the group key wrapped to that member's key, written by the owner
//   departure.<user>      a member's notice that it left, for the owner to act on
//   account.<id>          one shared account: its fields sealed under the group key
//
// The owner delivers the key (refresh) to every accepted member who published a key, and on
// removing someone (or seeing a departure) rotates it: a new key, every account sealed again,
// the removed person's entries and wrapped key deleted and the share no longer listing them.
// The owner keeps the generation before wrapped to itself, so a rotation stopped between its
// batches loses nothing: the owner's next refresh seals what was left over again.
// The private key never leaves the device (MemberKeyStore); the server holds only public
// keys, wrapped keys and sealed records.
//
// Every call blocks until the server answers (each wait bounded); call it off the main queue.
// Not thread-safe (but for canInvite): one caller at a time (the group manager's serial queue).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/SealedRecords/GroupInvitation.h"
#include "Outside/SealedRecords/MemberKeyStore.h"

namespace outside::sealedrecords {

class SharedGroups {
public:
    enum class Permission : std::int64_t { readOnly = 0, readWrite = 1, owner = 2 };
    enum class InviteState : std::int64_t { unknown = 0, pending = 1, accepted = 2, declined = 3 };

    struct Member {
        std::string handle;
        Permission permission = Permission::readOnly;
        InviteState state = InviteState::unknown;
        // The server's participant identifier; empty while there is none.
        std::string participantID;
        friend bool operator==(const Member&, const Member&) = default;
    };

    struct Group {
        // The zone's name: the group's identifier on every member's device.
        std::string id;
        std::string name;
        std::string ownerHandle;
        bool isOwner = false;
        // The owner first, then the people invited in the order they were added.
        std::vector<Member> members;
    };

    struct Record {
        std::string name;
        crypto::SecureBytes plaintext;
    };

    struct Options {
        std::shared_ptr<QSContainer> container;
        // This account's address (normalised), as the server knows it (`nimbrad set-email`).
        std::string handle;
        std::shared_ptr<MemberKeyStore> keys;
        // The used invitation nonces of this profile.
        std::filesystem::path usedNoncesFile;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        // Called before each batch of accounts after the first of a rotation (tests stop a
        // rotation there).
        std::function<void()> beforeEachLaterBatchForTesting = {};
    };

    explicit SharedGroups(Options options);

    // The groups this account owns or has accepted.
    Result<std::vector<Group>> groups();
    // The invitations to this account that it has neither accepted nor declined.
    Result<std::vector<Group>> invitations();

    // Whether an invitation to `address` would be taken: the server has an account other than
    // this one with that address (members publish their key when they accept, so an invitee
    // needs nothing more). Uses only the container: safe beside any other call.
    Result<bool> canInvite(const std::string& address);

    Result<Group> createGroup(const std::string& name, const std::vector<Member>& invitees);
    // The owner renames the group and sets its people: new ones are invited, those left out
    // removed (the group key then rotates), the others' permissions changed.
    Result<Group> updateGroup(const std::string& groupID, const std::string& name, const std::vector<Member>& members);
    // Checks the invitation (made for this address, signed by the owner's listed key, not used
    // before) and only then joins and publishes this member's key.
    Status acceptInvitation(const std::string& groupID);
    Status declineInvitation(const std::string& groupID);
    // A member leaves (the owner deletes instead).
    Status leaveGroup(const std::string& groupID);
    Status deleteGroup(const std::string& groupID);
    // The owner delivers the key to members who joined since and acts on departures.
    Status refresh(const std::string& groupID);

    // The group's accounts, opened.
    Result<std::vector<Record>> fetchRecords(const std::string& groupID);
    Status saveRecords(const std::string& groupID, const std::vector<Record>& records);
    Status deleteRecords(const std::string& groupID, const std::vector<std::string>& names);

    // The record name of an account in a group's zone.
    static std::string accountRecordName(const std::string& accountID) { return "account." + accountID; }

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::sealedrecords
