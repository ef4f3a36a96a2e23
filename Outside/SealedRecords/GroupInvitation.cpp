/*
 * Makes, encodes, reads and checks signed group invitations, and remembers the nonces this account
 * has used up. make() fills the fields, signs signedBytes() and adds the signature; encode() and
 * parse() carry the result over the wire as JSON. On the receiving side checkInvitation() compares
 * the address, has isSignedBy() rebuild the same signed bytes, and then hands the nonce to
 * UsedNonces. The nonce file is the one lasting state here: it is read anew at each call and
 * rewritten whole by claim(), under the object's mutex.
 */
#include "Outside/SealedRecords/GroupInvitation.h"

#include <algorithm>
#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Crypto/Random.h"
#include "Outside/SealedRecords/SealedRecordsError.h"
#include "Outside/SealedRecords/_Bytes.h"

namespace outside::sealedrecords {

using namespace detail;

namespace {

// Goes first into the signed bytes, so a signature the same key makes over other data does not
// pass as an invitation. Changing it makes the signatures of invitations already sent fail.
constexpr std::string_view kInvitationLabel = "lumora.group-invitation.v1";
// 16 bytes are 32 hex digits; with the newline that is the 33 bytes an entry takes in the nonce
// file.
constexpr std::size_t kNonceSize = 16;
// An invitation is a few short texts; anything much larger is not one.
constexpr std::size_t kMaximumWireSize = 8 * 1024;
// Each accepted invitation adds 33 bytes; a file beyond this is not ours.
constexpr std::size_t kMaximumNoncesFileSize = 16u << 20;

Error malformed(std::string what) { return makeError(SealedRecordsErrorCode::malformed, std::move(what)); }

// Null both when the key is missing and when its value is not text, so parse() refuses the two
// cases alike.
const std::string* text(const Value& object, std::string_view key) {
    const Value* member = object.find(key);
    return member ? member->asString() : nullptr;
}

}  // namespace

Result<GroupInvitation> GroupInvitation::make(std::string groupID, std::string inviterHandle, std::string inviteeHandle,
                                              const crypto::P256PrivateKey& inviterKey) {
    auto nonce = crypto::randomBytes(kNonceSize);
    if (!nonce) return nonce.error();
    GroupInvitation invitation{std::move(groupID), std::move(inviterHandle), std::move(inviteeHandle), hexEncode(*nonce), {}};
    // signedBytes() does not cover the signature field, so it can be computed while that field is
    // still empty. The other fields must not change after this point.
    auto signature = inviterKey.sign(invitation.signedBytes());
    if (!signature) return signature.error();
    invitation.signature = std::move(*signature);
    return invitation;
}

// The signer and the verifier both build their bytes here. The order of the fields is part of the
// format: moving one breaks the invitations already signed.
Data GroupInvitation::signedBytes() const {
    Data out;
    appendField(out, kInvitationLabel);
    appendField(out, groupID);
    appendField(out, inviterHandle);
    appendField(out, inviteeHandle);
    appendField(out, nonce);
    return out;
}

bool GroupInvitation::isSignedBy(const crypto::P256PublicKey& inviterKey) const {
    return inviterKey.verify(signedBytes(), signature);
}

std::string GroupInvitation::encode() const {
    Value::Dictionary object{{"group", Value(groupID)},
                             {"inviter", Value(inviterHandle)},
                             {"invitee", Value(inviteeHandle)},
                             {"nonce", Value(nonce)},
                             {"signature", Value(hexEncode(signature))}};
    auto text = json::encode(Value(std::move(object)));
    // A failed JSON encoding gives an empty string, which parse() refuses.
    return text ? *text : std::string{};
}

Result<GroupInvitation> GroupInvitation::parse(std::string_view wire) {
    // Checked before decoding, so oversized input costs no parsing work.
    if (wire.size() > kMaximumWireSize) return malformed("The invitation is too large");
    auto value = json::decode(wire, DecodeLimits{.maxDepth = 2, .maxInputBytes = kMaximumWireSize, .maxElements = 16});
    if (!value || !value->asDictionary()) return malformed("The invitation is not a JSON object");
    const auto* group = text(*value, "group");
    const auto* inviter = text(*value, "inviter");
    const auto* invitee = text(*value, "invitee");
    const auto* nonce = text(*value, "nonce");
    const auto* signature = text(*value, "signature");
    // The group and the invitee must not be empty. An empty inviter passes here and is left to the
    // comparison with the owner's handle in acceptInvitation().
    if (!group || !inviter || !invitee || !nonce || !signature || group->empty() || invitee->empty())
        return malformed("The invitation lacks a field");
    auto nonceBytes = hexDecode(*nonce);
    auto signatureBytes = hexDecode(*signature);
    if (!nonceBytes || nonceBytes->size() != kNonceSize || !signatureBytes) return malformed("The invitation's nonce or signature is not hex");
    // Hex in either case decodes alike; the signature covers the nonce as written, so keep
    // one spelling.
    return GroupInvitation{*group, *inviter, *invitee, hexEncode(*nonceBytes), std::move(*signatureBytes)};
}

// Takes no lock itself: contains() and claim() already hold mutex_ when they call it. A missing
// file means that no nonce was used yet; other read errors go to the caller.
Result<std::vector<std::string>> UsedNonces::load() const {
    auto bytes = readFile(file_, kMaximumNoncesFileSize);
    if (!bytes) {
        if (bytes.error().is(kPOSIXErrorDomain, ENOENT)) return std::vector<std::string>{};
        return bytes.error();
    }
    std::vector<std::string> nonces;
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!rest.empty()) {
        auto end = rest.find('\n');
        // claim() ends each entry with a newline, so text without one is a partial entry. For
        // "aa\nbb" the loop takes "aa" and then fails on "bb" instead of returning a list that may
        // lack nonces.
        if (end == std::string_view::npos) return malformed("The used invitations file is cut short");
        nonces.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return nonces;
}

Result<bool> UsedNonces::contains(const std::string& nonce) const {
    std::lock_guard lock(mutex_);
    auto nonces = load();
    if (!nonces) return nonces.error();
    return std::find(nonces->begin(), nonces->end(), nonce) != nonces->end();
}

Status UsedNonces::claim(const std::string& nonce) {
    // A newline inside a nonce would split it into two entries when the file is read back.
    if (nonce.empty() || nonce.find('\n') != std::string::npos) return malformed("Not an invitation nonce");
    // The lock spans the search and the write, so of two threads claiming the same nonce through
    // this object one gets replayedInvitation.
    std::lock_guard lock(mutex_);
    auto nonces = load();
    if (!nonces) return nonces.error();
    if (std::find(nonces->begin(), nonces->end(), nonce) != nonces->end())
        return makeError(SealedRecordsErrorCode::replayedInvitation, "This invitation was used before");
    std::string contents;
    for (const auto& used : *nonces) contents += used + '\n';
    contents += nonce + '\n';
    if (auto made = createDirectories(file_.parent_path()); !made) return made.error();
    return writeFileAtomically(file_, crypto::asBytes(contents));
}

// The nonce is claimed last because claiming uses it up: a forged copy carrying a genuine
// invitation's nonce fails at the signature and leaves the genuine one usable.
Status checkInvitation(const GroupInvitation& invitation, std::string_view myHandle, const crypto::P256PublicKey& inviterKey,
                       UsedNonces& usedNonces) {
    if (invitation.inviteeHandle != myHandle)
        return makeError(SealedRecordsErrorCode::notForThisAccount, "This invitation was made for another address");
    if (!invitation.isSignedBy(inviterKey))
        return makeError(SealedRecordsErrorCode::forgedInvitation, "This invitation was not signed by a member of the group");
    return usedNonces.claim(invitation.nonce);
}

}  // namespace outside::sealedrecords
