// An invitation to a group, signed by the member who made it.
//
// The inviter signs (ECDSA P-256, SHA-256) the group's identity, the inviter's address, the
// invited address and a random nonce. The invited person accepts only an invitation that
// names this account's address, whose signature checks against the key the record server
// lists for the inviter, and whose nonce this account has not used before (UsedNonces), so a
// forged invitation, one made for someone else, or one played again is refused.
//
// Wire form: a JSON object {"group", "inviter", "invitee", "nonce", "signature"}, the last two
// in lower-case hex; read as outside input (parse never aborts).
//
// Plain values; UsedNonces is thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/P256PrivateKey.h"

namespace outside::sealedrecords {

struct GroupInvitation {
    std::string groupID;
    // Addresses, compared as given (callers normalise them first).
    std::string inviterHandle;
    std::string inviteeHandle;
    // 16 random bytes in hex.
    std::string nonce;
    Data signature;

    // A new invitation with a fresh nonce, signed with `inviterKey`.
    static Result<GroupInvitation> make(std::string groupID, std::string inviterHandle, std::string inviteeHandle,
                                        const crypto::P256PrivateKey& inviterKey);
    static Result<GroupInvitation> parse(std::string_view wire);
    std::string encode() const;
    // The bytes the signature covers.
    Data signedBytes() const;
    // Whether the signature is `inviterKey`'s over signedBytes().
    bool isSignedBy(const crypto::P256PublicKey& inviterKey) const;
};

// The nonces of the invitations this account has accepted, kept in one file (0600, replaced
// atomically). A file that does not read is an error, never overwritten.
class UsedNonces {
public:
    explicit UsedNonces(std::filesystem::path file) : file_(std::move(file)) {}
    // Records `nonce`; replayedInvitation when it was recorded before.
    Status claim(const std::string& nonce);
    Result<bool> contains(const std::string& nonce) const;

private:
    Result<std::vector<std::string>> load() const;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

// The checks an invited account makes before it accepts: the address, then the signature,
// then (only when both pass) the nonce, which is then used up.
Status checkInvitation(const GroupInvitation& invitation, std::string_view myHandle, const crypto::P256PublicKey& inviterKey,
                       UsedNonces& usedNonces);

}  // namespace outside::sealedrecords
