// CTAP2 commands for cross-device requests. Expected bytes were produced once by
// python-fido2's canonical CTAP2 encoder (an outside encoder); whole commands made here are
// also handed to it at run time to confirm their canonical form and members.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Keyminder/_CTAPCommandEncoding.h"
#include "Keyminder/PRFSecrets.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorGetAssertionCommand.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorMakeCredentialCommand.h"

using namespace keyminder_test;
namespace ctap = outside::keyminder::ctap;
using outside::Value;

namespace {

// The text must be well-formed hex, since the decoder's result is dereferenced unchecked; the
// callers here pass the literals of this file.
Data fromHex(std::string_view text) { return *outside::hexDecode(text); }

// The whole commands, as the credential manager encodes them for a device over the hybrid
// transport (it keeps no state for them).
std::pair<Data, Data> makeCredentialCommand(const JWXPublicKeyCredentialCreationOptions& options, std::uint64_t availability) {
    // The pair holds the client data JSON first and the command bytes second. The empty last
    // argument is the device's list of supported extensions, which a later test varies to show
    // that the output does not depend on it.
    return outside::keyminder::PublicKeyCredentialManager(false, nullptr).encodeMakeCredentialCommandWithOptions(options, availability, {});
}

std::pair<Data, Data> getAssertionCommand(const JWXPublicKeyCredentialAssertionOptions& options, std::uint64_t availability) {
    return outside::keyminder::PublicKeyCredentialManager(false, nullptr).encodeGetAssertionCommandWithOptions(options, availability, {});
}

// {"largeBlob": {"read": true}, "prf": {"eval": {"first": h'61', "second": h'62'}}}
constexpr std::string_view kAssertionExtensions =
    "a263707266a1646576616ca26566697273744161667365636f6e644162696c61726765426c6f62a16472656164f5";
// {"largeBlob": {"support": "required"}, "prf": {}}
constexpr std::string_view kRegistrationExtensions = "a263707266a0696c61726765426c6f62a167737570706f7274687265717569726564";
// authenticatorGetAssertion with its map written out of order: {4: "old", 2: h'00', 1: "example.com"}
constexpr std::string_view kUnorderedCommand = "02a304636f6c64024100016b6578616d706c652e636f6d";
// The same command after the extensions step: still a3, a map of three, but with its keys in the
// order 1, 2, 4, and with the text "old" under 4 replaced by the bytes of kAssertionExtensions.
constexpr std::string_view kUnorderedCommandWithExtensions =
    "02a3016b6578616d706c652e636f6d02410004a263707266a1646576616ca26566697273744161667365636f6e644162696c61726765426c6f62a16472656164f5";

// The inputs whose encoding is kAssertionExtensions: 'a' and 'b' are the bytes 61 and 62 there,
// and Read{} becomes "read": true. Changing a value here means producing that constant, and
// kUnorderedCommandWithExtensions, anew.
JWXPublicKeyCredentialAssertionExtensionInputs assertionInputs() {
    JWXPublicKeyCredentialAssertionExtensionInputs inputs;
    inputs.largeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read{}};
    inputs.prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{};
    inputs.prf->inputValues = outside::keyminder::PRFInputValues{Data{'a'}, Data{'b'}};
    return inputs;
}

// The command's map (after the command byte), decoded.
outside::crypto::cbor::Item commandMap(const Data& command) {
    // The command must hold at least its command byte, because subspan(1) steps over it.
    std::size_t consumed = 0;
    auto map = outside::crypto::cbor::loadPrefix(std::span(command).subspan(1), consumed);
    // consumed counts the map's bytes alone, so adding the command byte must give the whole
    // length; a byte left over after the map fails here. This is an EXPECT because a fatal
    // assertion cannot be used in a function that returns a value, so callers have to check for a
    // null map themselves.
    EXPECT_TRUE(map && cbor_isa_map(map.get()) && consumed + 1 == command.size());
    return map;
}

// Gives nothing when the map does not decode, the key is missing or the value is not a byte
// string, so a comparison with an expected hash fails in each of those cases. The value belongs to
// the decoded map, which goes away on return, hence the copy into a Data.
std::optional<Data> bytesMember(const Data& command, std::int64_t key) {
    auto map = commandMap(command);
    if (!map) return std::nullopt;
    bool duplicate = false;
    const cbor_item_t* value = outside::crypto::cbor::mapValue(map.get(), key, duplicate);
    auto bytes = value ? outside::crypto::cbor::byteValue(value) : std::nullopt;
    if (!bytes) return std::nullopt;
    return Data(bytes->begin(), bytes->end());
}

// The Boolean options of authenticatorMakeCredential (member 7) that are set: "rk", "uv".
std::optional<std::string> setOptions(const Data& command) {
    auto map = commandMap(command);
    if (!map) return std::nullopt;
    bool duplicate = false;
    const cbor_item_t* options = outside::crypto::cbor::mapValue(map.get(), 7, duplicate);
    // Nothing means that member 7 is absent. A member that is present with neither flag true gives
    // an empty string instead, so a test can tell a command without options from one with an empty
    // options map.
    if (!options) return std::nullopt;
    std::string out;
    for (std::string_view name : {"rk", "uv"}) {
        const cbor_item_t* flag = outside::crypto::cbor::mapValue(options, name, duplicate);
        // A flag written as false counts the same as one left out. The names are tried in a fixed
        // order, so both flags set always reads "rk uv", whatever their order in the map.
        if (flag && cbor_is_bool(flag) && cbor_get_bool(flag)) out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
}

}  // namespace

TEST(CTAPCommandEncoding, ExtensionInputsMatchTheOutsideEncoder) {
    // The expected bytes put "prf" before "largeBlob" although the latter was set first: canonical
    // CTAP2 order places the shorter text key ahead, and its head byte 63 sorts before 69.
    EXPECT_EQ(assertionInputs().cborForHybrid(), fromHex(kAssertionExtensions));
    JWXPublicKeyCredentialRegistrationExtensionInputs registration;
    registration.largeBlob = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob{
        JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement::required};
    // A PRF without input values still has to be sent, as an empty map: the a0 after "prf" in the
    // expected bytes.
    registration.prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    EXPECT_EQ(registration.cborForHybrid(), fromHex(kRegistrationExtensions));
    // With no input set the result is no bytes at all, not an empty map (a0). The extensions step
    // relies on that difference to leave a command alone.
    EXPECT_FALSE(JWXPublicKeyCredentialAssertionExtensionInputs{}.cborForHybrid());
}

TEST(CTAPCommandEncoding, InsertingExtensionsReplacesTheMemberAndOrdersTheMap) {
    // The command holds the keys 4, 2, 1 with "old" under 4, so one call shows both effects: the
    // old value is dropped rather than merged, and the members come out sorted.
    const Data inserted = ctap::insertExtensionsCBOR(fromHex(kAssertionExtensions), fromHex(kUnorderedCommand),
                                                    static_cast<std::uint64_t>(HZCTAPAuthenticatorGetAssertionCommand::CodingKeys::extensions));
    EXPECT_EQ(inserted, fromHex(kUnorderedCommandWithExtensions));
    // Commands that are not one command byte and one map come back byte for byte.
    for (const Data& bad : {Data{}, Data{0x02}, Data{0x02, 0x83, 0x01}, Data{0x02, 0xa1, 0x01}, fromHex("0201"), fromHex("02a2016161016162")}) {
        // In turn these are: nothing, a command byte without a map, a cut-off array of three, a
        // map whose key 1 has no value, an integer in place of the map, and a map holding key 1
        // twice ("a", then "b"). The duplicate is well-formed CBOR but still has to be turned
        // down, since picking either value would change the command's meaning.
        EXPECT_EQ(ctap::insertExtensionsCBOR(fromHex(kAssertionExtensions), bad, 4), bad);
    }
    // A lone ff is a CBOR break code and no item, so there is nothing to insert. The command then
    // keeps even its unsorted order and its "old" member.
    EXPECT_EQ(ctap::insertExtensionsCBOR(Data{0xff}, fromHex(kUnorderedCommand), 4), fromHex(kUnorderedCommand));
}

TEST(CTAPCommandEncoding, WholeCommandsAreCanonicalForAnOutsideDecoder) {
    outside::testing::TemporaryDirectory dir;
    auto creation = creationOptions("example.com", Data{1, 2});
    // The hash is unrelated to any JSON, so finding these bytes under key 1 shows that the given
    // value was used and not one computed from the client data.
    creation->clientDataHash = Data(32, 0x33);
    creation->userVerificationPreference = "required";
    // This input is what brings member 6 into the command, just as the required user verification
    // above brings member 7. Both are in the expected keys below.
    creation->extensions->prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    auto [createJSON, makeCredential] = makeCredentialCommand(*creation, 2);
    EXPECT_FALSE(createJSON.empty());  // built from the challenge even though a hash was given

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data(32, 9), std::string("preferred"),
        JWXPublicKeyCredentialDescriptorList{std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{5, 5})});
    assertion->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>(assertionInputs());
    auto [getJSON, getAssertion] = getAssertionCommand(*assertion, 7);  // 7 counts as none: no uv
    // No hash was given for the assertion, so the command has to carry the SHA-256 of exactly the
    // JSON returned beside it. Computing it here from that JSON ties the two halves of the pair
    // together.
    auto digest = outside::crypto::Sha256::hash(getJSON);

    auto key = outside::crypto::P256PrivateKey::generate();
    ASSERT_TRUE(key);
    Value::Dictionary make;
    make["bytes"] = Value(hex(makeCredential));
    make["command"] = Value(std::int64_t(1));
    // The list skips 5, the member for excluded credentials, because these options are expected to
    // produce none.
    make["expectedKeys"] = Value(Value::Array{Value(std::int64_t(1)), Value(std::int64_t(2)), Value(std::int64_t(3)),
                                              Value(std::int64_t(4)), Value(std::int64_t(6)), Value(std::int64_t(7))});
    make["clientDataHash"] = Value(hex(Data(32, 0x33)));
    make["clientDataHashKey"] = Value(std::int64_t(1));
    Value::Dictionary get;
    get["bytes"] = Value(hex(getAssertion));
    get["command"] = Value(std::int64_t(2));
    // Member 3 comes from the one credential descriptor {5, 5} and member 4 from the extension
    // inputs. There is no options member 5, because "preferred" with availability 7 asks for no
    // user verification.
    get["expectedKeys"] = Value(Value::Array{Value(std::int64_t(1)), Value(std::int64_t(2)), Value(std::int64_t(3)), Value(std::int64_t(4))});
    get["extensionsKey"] = Value(std::int64_t(4));
    get["extensions"] = Value(std::string(kAssertionExtensions));
    get["clientDataHash"] = Value(hex(Data(digest.begin(), digest.end())));
    get["clientDataHashKey"] = Value(std::int64_t(2));
    Value::Dictionary input;
    input["commands"] = Value(Value::Array{Value(std::move(make)), Value(std::move(get))});
    // An encoded COSE key is a bare CBOR item without a command byte, so it goes in a list of its
    // own. The key is generated on each run, so its coordinates differ from run to run.
    input["canonical"] = Value(Value::Array{Value(hex(outside::crypto::CoseKey::fromP256(key->publicKey()).encoded()))});
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

// Runs all four combinations of given and missing JSON and hash. A given hash wins and is not
// compared with the JSON: with both set, the command carries 32 bytes of 44 although that is not
// the hash of "{}". With JSON alone, it carries the SHA-256 of those two bytes.
TEST(CTAPCommandEncoding, CommandsSignTheClientDataHashTheCallerGave) {
    const Data givenJSON{'{', '}'};
    const Data givenHash(32, 0x44);
    struct Case {
        bool json;
        bool hash;
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "json " << c.json << ", hash " << c.hash);
        // Both option objects are built anew in each round, so JSON or a hash set for one case
        // cannot leak into the next.
        auto creation = creationOptions("example.com", Data{1, 2});
        auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                               "example.com", Data(32, 9), std::nullopt, std::nullopt);
        if (c.json) creation->clientDataJSON = assertion->clientDataJSON = givenJSON;
        if (c.hash) creation->clientDataHash = assertion->clientDataHash = givenHash;

        auto [createJSON, makeCredential] = makeCredentialCommand(*creation, 2);
        auto [getJSON, getAssertion] = getAssertionCommand(*assertion, 2);
        // Without given JSON, the JSON is built from the challenge even when a hash was given.
        for (const Data* json : {&createJSON, &getJSON}) {
            if (c.json) EXPECT_EQ(*json, givenJSON);
            else EXPECT_NE(std::string(json->begin(), json->end()).find("\"origin\":\"https://example.com\""), std::string::npos);
        }
        // The hash sits under key 1 when registering but under key 2 in an assertion, where key 1
        // holds the relying party's identifier.
        EXPECT_EQ(bytesMember(makeCredential, 1), c.hash ? givenHash : sha256(createJSON));
        EXPECT_EQ(bytesMember(getAssertion, 2), c.hash ? givenHash : sha256(getJSON));
    }
}

TEST(CTAPCommandEncoding, RegistrationsAskForADiscoverableCredentialOnlyWhenThePreferenceDoes) {
    using Options = JWXPublicKeyCredentialCreationOptions;
    struct Case {
        // A plain integer and not an enumeration, so the table can also hold a number such as 9,
        // which has to be treated like an unspecified preference.
        std::int64_t residentKey;
        const char* userVerification;
        std::optional<std::string> setOptions;  // nothing: no options member at all
    };
    // Preferred and required both ask for "rk"; unspecified, discouraged and 9 do not. The last
    // case asks for neither flag, and then the whole options member must be missing, not present
    // and empty.
    for (const Case& c : {Case{Options::kResidentKeyUnspecified, "required", "uv"}, Case{Options::kResidentKeyDiscouraged, "required", "uv"},
                         Case{Options::kResidentKeyPreferred, "required", "rk uv"}, Case{Options::kResidentKeyRequired, "required", "rk uv"},
                         Case{Options::kResidentKeyRequired, "discouraged", "rk"}, Case{9, "required", "uv"},
                         Case{Options::kResidentKeyUnspecified, "discouraged", std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << "resident key " << c.residentKey << ", user verification " << c.userVerification);
        auto creation = creationOptions("example.com", Data{1, 2});
        creation->residentKeyPreference = c.residentKey;
        creation->userVerificationPreference = c.userVerification;
        // Availability stays at 2 throughout, so whether "uv" appears depends on the user
        // verification preference alone.
        EXPECT_EQ(setOptions(makeCredentialCommand(*creation, 2).second), c.setOptions);
    }
}

TEST(CTAPCommandEncoding, TheExtensionStepPutsTheInputsUnderTheCommandsExtensionsMember) {
    JWXPublicKeyCredentialRegistrationExtensionInputs registrationInputs;
    registrationInputs.largeBlob = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob{
        JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement::required};
    registrationInputs.prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    // authenticatorMakeCredential {1: h'00', 6: {}}: member 6 is replaced, not merged.
    const std::string makeCredential = "01a2014100" "06a0";
    struct Case {
        const char* name;
        // At most one of the two pointers is set in a case, and null stands for options that carry
        // no extension inputs object.
        std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs> registration;
        std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> assertion;
        std::string command;
        std::string expected;
    };
    const Case cases[] = {
        {"registration inputs", std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>(registrationInputs), nullptr,
         makeCredential, "01a2014100" "06" + std::string(kRegistrationExtensions)},
        {"empty registration inputs", std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>(), nullptr, makeCredential,
         makeCredential},
        {"no registration inputs", nullptr, nullptr, makeCredential, makeCredential},
        {"assertion inputs", nullptr, std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>(assertionInputs()),
         std::string(kUnorderedCommand), std::string(kUnorderedCommandWithExtensions)},
        // Left exactly as given, even with its map out of order.
        {"empty assertion inputs", nullptr, std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>(),
         std::string(kUnorderedCommand), std::string(kUnorderedCommand)},
        {"no assertion inputs", nullptr, nullptr, std::string(kUnorderedCommand), std::string(kUnorderedCommand)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first command byte picks the kind of options: 01 for a registration, 02 for an
        // assertion. The pointers could not decide this, because both are null in the two cases
        // without inputs.
        const bool isRegistration = c.command.starts_with("01");
        if (isRegistration) {
            auto options = creationOptions("example.com", Data{1, 2});
            // Assigned even when null, so that the extensions object creationOptions supplies is
            // removed and the case really runs without one.
            options->extensions = c.registration;
            EXPECT_EQ(hex(ctap::encodeExtensionsIfNeeded(fromHex(c.command), *options)), c.expected);
        } else {
            auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                                 "example.com", Data(32, 9), std::nullopt, std::nullopt);
            options->extensions = c.assertion;
            EXPECT_EQ(hex(ctap::encodeExtensionsIfNeeded(fromHex(c.command), *options)), c.expected);
        }
    }
}

// Checks the manager's whole encoding twice over: first that the inputs land under the extensions
// key, then that the device's list of supported extensions changes nothing.
TEST(CTAPCommandEncoding, TheManagersCommandsCarryTheInputsWhateverTheDeviceSupports) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // The store keeps its data under the temporary directory. That directory is declared earlier,
    // so it is destroyed only after the store and the manager.
    auto store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    outside::keyminder::PublicKeyCredentialManager manager(false, store);
    // The source returns null, so no provider identities come into play.
    manager.setProviderIdentitySourceForTesting([] { return std::shared_ptr<XJProviderIdentitySource>(); });

    auto creation = creationOptions("example.com", Data{1, 2});
    creation->extensions->prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                           "example.com", Data(32, 9), std::nullopt, std::nullopt);
    assertion->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>(assertionInputs());
    const auto makeKey = static_cast<std::int64_t>(HZCTAPAuthenticatorMakeCredentialCommand::CodingKeys::extensions);
    const auto getKey = static_cast<std::int64_t>(HZCTAPAuthenticatorGetAssertionCommand::CodingKeys::extensions);

    const auto [createJSON, makeCredential] = manager.encodeMakeCredentialCommandWithOptions(*creation, 2, {});
    const auto [getJSON, getAssertion] = manager.encodeGetAssertionCommandWithOptions(*assertion, 2, {});
    auto member = [](const Data& command, std::int64_t key) -> std::optional<std::string> {
        auto map = commandMap(command);
        bool duplicate = false;
        const cbor_item_t* value = map ? outside::crypto::cbor::mapValue(map.get(), key, duplicate) : nullptr;
        if (!value) return std::nullopt;
        // The member is serialized again by itself, so it can be compared as hex with the encoded
        // inputs without regard to the rest of the command.
        return hex(outside::crypto::cbor::serialize(value));
    };
    // Here the expected bytes come from the inputs themselves, which must not be empty or the
    // dereference would have no value; the PRF set above sees to that. The assertion below is held
    // to the outside encoder's bytes instead.
    EXPECT_EQ(member(makeCredential, makeKey), hex(*creation->extensions->cborForHybrid()));
    EXPECT_EQ(member(getAssertion, getKey), std::string(kAssertionExtensions));

    // One list names both extensions in use, one names only an extension that is not sent, and one
    // holds an integer where a name belongs. None of them may filter the inputs or make the
    // encoding fail.
    const Value::Array supportedLists[] = {Value::Array{Value(std::string("largeBlob")), Value(std::string("prf"))},
                                           Value::Array{Value(std::string("credProtect"))}, Value::Array{Value(std::int64_t(3))}};
    for (std::size_t i = 0; i < std::size(supportedLists); ++i) {
        SCOPED_TRACE(testing::Message() << "supported extensions " << i);
        // The whole pair is compared, so this also requires that encoding the same options twice
        // gives the same JSON and the same command bytes.
        EXPECT_EQ(manager.encodeMakeCredentialCommandWithOptions(*creation, 2, supportedLists[i]), std::make_pair(createJSON, makeCredential));
        EXPECT_EQ(manager.encodeGetAssertionCommandWithOptions(*assertion, 2, supportedLists[i]), std::make_pair(getJSON, getAssertion));
    }
}

TEST(CTAPCommandEncoding, TheManagersExtensionStepsWorkOnTheirOwn) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    auto store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    outside::keyminder::PublicKeyCredentialManager manager(false, store);
    manager.setProviderIdentitySourceForTesting([] { return std::shared_ptr<XJProviderIdentitySource>(); });

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                           "example.com", Data(32, 9), std::nullopt, std::nullopt);
    // No inputs are set yet, so the step must return the command untouched, with its map still out
    // of order. The same options object gets its inputs next, which makes them the only difference
    // between the two calls.
    EXPECT_EQ(manager.encodeExtensionsIfNeededForCTAPAssertionCommand(fromHex(kUnorderedCommand), *assertion), fromHex(kUnorderedCommand));
    assertion->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>(assertionInputs());
    EXPECT_EQ(hex(manager.encodeExtensionsIfNeededForCTAPAssertionCommand(fromHex(kUnorderedCommand), *assertion)),
              std::string(kUnorderedCommandWithExtensions));

    auto creation = creationOptions("example.com", Data{1, 2});
    creation->extensions->prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    // This command has no extensions member, so one is added where the other tests replace one:
    // the map head grows from a1 to a2 and key 06 follows the existing member.
    const Data makeCredential = fromHex("01a1014100");
    EXPECT_EQ(hex(manager.encodeExtensionsIfNeededForCTAPRegistrationCommand(makeCredential, *creation)),
              "01a2014100" "06" + hex(*creation->extensions->cborForHybrid()));
}

TEST(PRFSalt, FollowsTheWebAuthnDerivation) {
    // SHA-256("WebAuthn PRF" || 0x00 || "a"), from Python's hashlib.
    const JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues values{Data{'a'}, Data{'a'}};
    EXPECT_EQ(hex(values.salt1()), "7ed3ff8154ac1d512b4fb23fb7e3c115a089a82356db175b85381b6f7a3f67f3");
    // Equal inputs must give equal salts: which of the two places a value stands in has no part in
    // the hash.
    EXPECT_EQ(values.salt2(), values.salt1());
    const JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues firstOnly{Data{'a'}, std::nullopt};
    // A missing second input gives no second salt, as opposed to a salt derived from empty data.
    EXPECT_EQ(firstOnly.salt2(), std::nullopt);
}
