// The panel's CTAP2 command encoder for devices reached over the hybrid transport. Member
// numbers are CTAP2's; maps are written canonically (definite lengths, shortest heads, keys by
// encoded length, then bytewise).
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

#include "Outside/Crypto/CborItem.h"

namespace outside::wev {
namespace {

namespace cbor = crypto::cbor;
using cbor::Item;

constexpr std::uint8_t kMakeCredentialCommand = 0x01;
constexpr std::uint8_t kGetAssertionCommand = 0x02;

namespace MakeCredential {
// The same member has different numbers in the two commands: clientDataHash is 1 here and 2 in
// GetAssertion, options 7 here and 5 there. The namespaces keep them from being swapped.
constexpr std::int64_t clientDataHash = 1, rp = 2, user = 3, pubKeyCredParams = 4, excludeList = 5, options = 7;
}
namespace GetAssertion {
constexpr std::int64_t rpId = 1, clientDataHash = 2, allowList = 3, options = 5;
}

Item boolean(bool value) { return Item(cbor_build_bool(value)); }

// Puts the keys in canonical order, so callers may add pairs in any order but must not repeat a
// key.
Item map(std::vector<std::pair<Item, Item>> pairs) { return cbor::canonicalMap(std::move(pairs)); }

Item descriptorList(const std::vector<WevCredentialDescriptor>& list) {
    // The array's capacity is fixed here, so the loop has to push exactly one entry per
    // descriptor.
    Item array(cbor_new_definite_array(list.size()));
    for (const auto& descriptor : list) {
        std::vector<std::pair<Item, Item>> pairs;
        pairs.emplace_back(cbor::text("id"), cbor::bytes(descriptor.identifier));
        pairs.emplace_back(cbor::text("type"), cbor::text("public-key"));
        Item entry = map(std::move(pairs));
        // The array takes its own reference to the entry, so the local one can go at the end of
        // each pass.
        cbor_array_push(array.get(), entry.get());
    }
    return array;
}

// `members` has unique keys, so its canonical map always exists.
Data withCommandByte(std::uint8_t command, std::vector<std::pair<Item, Item>> members) {
    // The command byte stands before the CBOR and is not part of it. An assertion with only its
    // two mandatory members starts 02 a2: the command, then the head of a map of two.
    Data out{command};
    Item body = map(std::move(members));
    Data encoded = cbor::serialize(body.get());
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

bool asksForVerification(const std::optional<std::int64_t>& userVerification, std::int64_t availability) {
    // An unset preference counts as preferred. With availability 2, unset, preferred and required
    // all ask for verification; with any other availability none of them does.
    return availability == 2 && userVerification.value_or(kWevUserVerificationPreferred) != kWevUserVerificationDiscouraged;
}

}  // namespace

// Members 1 to 4 are always written, while 5 and 7 appear only when they have content. The list of
// supported extensions has no effect on the result.
Data WevWebAuthenticationPanel::encodeMakeCredentialCommand(const Data& clientDataHash, const WevCreationOptions& options,
                                                            std::int64_t userVerificationAvailability,
                                                            const Value::Array& /*authenticatorSupportedExtensions*/) {
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(cbor::integer(MakeCredential::clientDataHash), cbor::bytes(clientDataHash));
    {
        std::vector<std::pair<Item, Item>> rp;
        rp.emplace_back(cbor::text("id"), cbor::text(options.relyingPartyIdentifier));
        members.emplace_back(cbor::integer(MakeCredential::rp), map(std::move(rp)));
    }
    {
        std::vector<std::pair<Item, Item>> user;
        user.emplace_back(cbor::text("id"), cbor::bytes(options.userHandle));
        user.emplace_back(cbor::text("name"), cbor::text(options.userName));
        // Without a display name the user name is sent twice, so the other device always gets both
        // keys.
        user.emplace_back(cbor::text("displayName"), cbor::text(options.userDisplayName.empty() ? options.userName : options.userDisplayName));
        members.emplace_back(cbor::integer(MakeCredential::user), map(std::move(user)));
    }
    {
        // A copy, because the options are const and a default may have to be added.
        std::vector<std::int64_t> algorithms = options.algorithms;
        if (algorithms.empty()) algorithms.push_back(-7);  // ES256, what every authenticator takes
        Item params(cbor_new_definite_array(algorithms.size()));
        for (auto algorithm : algorithms) {
            std::vector<std::pair<Item, Item>> entry;
            entry.emplace_back(cbor::text("alg"), cbor::integer(algorithm));
            entry.emplace_back(cbor::text("type"), cbor::text("public-key"));
            Item e = map(std::move(entry));
            cbor_array_push(params.get(), e.get());
        }
        members.emplace_back(cbor::integer(MakeCredential::pubKeyCredParams), std::move(params));
    }
    // An empty list leaves the member out instead of sending an empty array.
    if (!options.excludeCredentials.empty())
        members.emplace_back(cbor::integer(MakeCredential::excludeList), descriptorList(options.excludeCredentials));
    {
        // The other device keeps discoverable credentials, so a preferred resident key is made
        // one, as a required one is; discouraged or unset leaves rk out (false).
        std::vector<std::pair<Item, Item>> flags;
        if (options.residentKey == kWevResidentKeyRequired || options.residentKey == kWevResidentKeyPreferred)
            flags.emplace_back(cbor::text("rk"), boolean(true));
        if (asksForVerification(options.userVerification, userVerificationAvailability)) flags.emplace_back(cbor::text("uv"), boolean(true));
        // With neither flag set there is no options member at all. When both are set, "rk" comes
        // before "uv", since keys of equal length sort bytewise.
        if (!flags.empty()) members.emplace_back(cbor::integer(MakeCredential::options), map(std::move(flags)));
    }
    return withCommandByte(kMakeCredentialCommand, std::move(members));
}

// Follows the same pattern as the registration command, with the relying party given as a bare
// text and not as a map.
Data WevWebAuthenticationPanel::encodeGetAssertionCommand(const Data& clientDataHash, const WevRequestOptions& options,
                                                          std::int64_t userVerificationAvailability,
                                                          const Value::Array& /*authenticatorSupportedExtensions*/) {
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(cbor::integer(GetAssertion::rpId), cbor::text(options.relyingPartyIdentifier));
    members.emplace_back(cbor::integer(GetAssertion::clientDataHash), cbor::bytes(clientDataHash));
    // An unset list and a set but empty one encode alike, with no allowList member.
    if (options.allowCredentials && !options.allowCredentials->empty())
        members.emplace_back(cbor::integer(GetAssertion::allowList), descriptorList(*options.allowCredentials));
    if (asksForVerification(options.userVerification, userVerificationAvailability)) {
        std::vector<std::pair<Item, Item>> flags;
        flags.emplace_back(cbor::text("uv"), boolean(true));
        // "uv" is the only option written for an assertion, so the map is built only when it is
        // wanted and is never empty.
        members.emplace_back(cbor::integer(GetAssertion::options), map(std::move(flags)));
    }
    return withCommandByte(kGetAssertionCommand, std::move(members));
}

}  // namespace outside::wev
