// The platform authenticator from request to credential: beginning operations, login choices,
// assertions, registrations with their extension outputs, user verification and the AutoFill
// handshake. Credentials are checked by an independent verifier (python-fido2).
#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <mutex>

#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

using namespace keyminder_test;
using outside::Value;
using outside::keyminder::isError;
using E = outside::keyminder::WebAuthenticationManagerError;

namespace {

// Adds to the shared manager fixture what the relying party checks need: two builders that turn a
// result into a record of hex strings, and one authentication context. A test that passes the
// context offers user verification. A test that leaves it out shows what happens when nobody
// authenticated.
class WebAuthenticationManagerTest : public ManagerFixture {
protected:
    // The flags argument is the complete flags byte expected, not a minimum, so a caller adds up
    // each bit: 0x41 is user present (0x01) plus attested credential data (0x40). A registration
    // made from a hash alone has no client data, and value_or then sends empty data instead of
    // reading an absent value.
    Value registrationRecord(const WebAuthenticationManager::Registration& r, int flags) {
        Value::Dictionary d;
        d["attestationObject"] = Value(hex(r->attestationObject));
        d["clientDataJSON"] = Value(hex(r->rawClientDataJSON.value_or(Data{})));
        d["credentialID"] = Value(hex(r->credentialID));
        d["expectedFlags"] = Value(std::int64_t(flags));
        return Value(std::move(d));
    }
    // Unlike a registration, an assertion holds its client data directly, with nothing optional to
    // unwrap. The credential ID is not part of the record, so the checker is given no identifier
    // with which to tell several assertions apart.
    Value assertionRecord(const WebAuthenticationManager::Assertion& a, int flags) {
        Value::Dictionary d;
        d["authenticatorData"] = Value(hex(a->authenticatorData));
        d["signature"] = Value(hex(a->signature));
        d["clientDataJSON"] = Value(hex(a->rawClientDataJSON));
        d["expectedFlags"] = Value(std::int64_t(flags));
        return Value(std::move(d));
    }
    std::shared_ptr<JWXLocalAuthenticationContext> context = std::make_shared<JWXLocalAuthenticationContext>(Data{'p', 'w'});
};

}  // namespace

TEST_F(WebAuthenticationManagerTest, RegistrationAndAssertionPassAnIndependentRelyingPartyCheck) {
    // The two equal bytes are the user handle. They are followed through the store: the login
    // choice shows them as Base64 text, and the assertion returns them as raw bytes again.
    auto registration = registerPasskey(creationOptions("example.com", Data{7, 7}));
    ASSERT_TRUE(registration) << registration.error().debugDescription();
    EXPECT_EQ((*registration)->transports, (std::vector<std::string>{"internal", "hybrid"}));
    EXPECT_EQ((*registration)->attachment, "platform");
    EXPECT_FALSE((*registration)->extensions);

    auto operation = begin(assertionContext("example.com"));
    ASSERT_TRUE(operation);
    auto offered = choices(*operation);
    ASSERT_TRUE(offered);
    ASSERT_EQ(offered->size(), 1u);
    EXPECT_EQ((*offered)[0].userHandle(), outside::base64Encode(Data{7, 7}));
    auto plain = assertWith((*offered)[0]);
    ASSERT_TRUE(plain) << plain.error().debugDescription();
    // The same choice is used a second time, now with a context. An ordinary operation therefore
    // survives its first assertion, and the two results differ in user verification alone.
    auto verified = assertWith((*offered)[0], context);
    ASSERT_TRUE(verified);
    // The counter covers the whole test, so one call means that neither the registration nor the
    // plain assertion went to the verifier. Both ran without a context.
    EXPECT_EQ(verifier->calls, 1);
    EXPECT_EQ((*verified)->userHandle, (Data{7, 7}));
    EXPECT_EQ((*verified)->credentialID, (*registration)->credentialID);

    // The store keeps keys on this device only: no backup flags, UP (and UV when verified),
    // AT at registration, counter 0.
    Value::Dictionary input;
    input["rp"] = Value("example.com");
    // 0x41 is 0x40 for attested credential data plus 0x01 for user present. The verified bit 0x04
    // is missing because this registration was given no context.
    input["registration"] = registrationRecord(*registration, 0x41);
    // The flags differ by the verification alone: 0x01 is user present, and 0x05 adds user
    // verified (0x04). Neither has 0x40, because an assertion carries no attested credential data,
    // and neither has the backup bits 0x08 and 0x10.
    input["assertions"] = Value(Value::Array{assertionRecord(*plain, 0x01), assertionRecord(*verified, 0x05)});
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(WebAuthenticationManagerTest, NoneAttestationCarriesAnEmptyStatement) {
    auto registration = registerPasskey(creationOptions("example.com", Data{1}));
    ASSERT_TRUE(registration);
    auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode((*registration)->attestationObject);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format(), "none");
    // The byte 0xa0 is an empty CBOR map, major type 5 with length zero. The statement has to be
    // present as a map even with nothing to state, so an absent or zero-length statement would not
    // do.
    EXPECT_EQ(decoded->attestationStatement(), (Data{0xa0}));
    auto authData = JWXTAPAuthData::decode(decoded->authenticatorData());
    ASSERT_TRUE(authData);
    ASSERT_TRUE(authData->attestedCredentialData());
    EXPECT_EQ(authData->attestedCredentialData()->aaguid, KRTPasskeyStore::zanticAAGUID());
    EXPECT_FALSE(authData->flags().contains(JWXTAPAuthData::Flags::backupEligible));
}

TEST_F(WebAuthenticationManagerTest, PRFAtRegistrationPutsOnlyTheEnabledFlagInTheAuthenticatorData) {
    auto options = creationOptions("example.com", Data{1});
    // An engaged PRF input is already a request for the extension, whether or not salts follow.
    // Here one salt comes with it, so exactly one secret is expected back at creation.
    options->extensions->prf = JWXPublicKeyCredentialRegistrationExtensionInputs::PRF{};
    options->extensions->prf->inputValues = outside::keyminder::PRFInputValues{Data{'s', '1'}, std::nullopt};
    options->extensions->largeBlob = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob{};
    auto registration = registerPasskey(options);
    ASSERT_TRUE(registration);
    // Client outputs and authenticator data are checked separately on purpose. The secret and the
    // large blob's support are answers for the client and appear here, whereas the signed
    // structure further down holds the enabled flag alone.
    const auto& outputs = (*registration)->extensions;
    ASSERT_TRUE(outputs && outputs->prf && outputs->largeBlob);
    EXPECT_TRUE(outputs->prf->isSupported);
    EXPECT_TRUE(outputs->largeBlob->isSupported);
    ASSERT_TRUE(outputs->prf->secret1);
    EXPECT_FALSE(outputs->prf->secret2);

    auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode((*registration)->attestationObject);
    ASSERT_TRUE(decoded);
    auto authData = JWXTAPAuthData::decode(decoded->authenticatorData());
    ASSERT_TRUE(authData);
    // Comparing the complete extension bytes, not looking for one key, is what shows that neither
    // the PRF secret nor anything about the large blob got into the authenticator data, which goes
    // on to the relying party.
    EXPECT_EQ(authData->extensionBytes(), outside::keyminder::hmacSecretEnabledExtensionMap());

    // The credential's stored random value is fetched so that the outside checker can derive the
    // secret itself from that value and the salt. Comparing with a secret derived by the same
    // library would not reveal a wrong derivation.
    auto random = manager->passkeyStore()->getCredRandomValue((*registration)->credentialID, "", false, false);
    ASSERT_TRUE(random && random->has_value());
    Value::Dictionary prf;
    prf["credRandom"] = Value(hex(Data((*random)->begin(), (*random)->end())));
    prf["input"] = Value(hex(Data{'s', '1'}));
    prf["secret"] = Value(hex(Data(outputs->prf->secret1->begin(), outputs->prf->secret1->end())));
    Value::Dictionary input;
    input["rp"] = Value("example.com");
    // 0xC1 is 0x80 for extension data, 0x40 for attested credential data and 0x01 for user
    // present. Compared with a registration without extensions (0x41) only the top bit is new.
    Value reg = registrationRecord(*registration, 0xC1);
    Value::Dictionary extensions;
    extensions["hmac-secret"] = Value(true);
    // The record builder knows nothing of extensions, so the expectation is added to the finished
    // record through its dictionary. The map expected is the decoded form of the bytes compared
    // above.
    reg.asDictionary()->emplace("expectedExtensions", Value(std::move(extensions)));
    input["registration"] = std::move(reg);
    input["prf"] = Value(Value::Array{Value(std::move(prf))});
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(WebAuthenticationManagerTest, AssertionExtensionsKeepTheLargeBlobAndDerivePRFSecrets) {
    // The passkey is registered without asking for any extension, and still takes a large blob and
    // answers PRF later. Both have to work for a passkey whose creation request never mentioned
    // them.
    auto registration = registerPasskey(creationOptions("example.com", Data{1}));
    ASSERT_TRUE(registration);
    auto write = assertionContext("example.com");
    write->platformKeyCredentialAssertionOptions->extensions->largeBlob =
        JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write{Data{1, 2, 3}}};
    // Extension inputs belong to the request, so the write and the read that follows each need an
    // operation of their own. The blob can pass from one to the other only by way of the stored
    // passkey.
    auto op = begin(write);
    auto written = assertWith(choices(*op)->front());
    ASSERT_TRUE(written && (*written)->extensions && (*written)->extensions->largeBlob);
    EXPECT_TRUE(std::get<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Write>((*written)->extensions->largeBlob->result).success);

    auto read = assertionContext("example.com");
    auto& inputs = *read->platformKeyCredentialAssertionOptions->extensions;
    inputs.largeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read{}};
    inputs.prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{};
    // The general salts are two and the entry for this credential has one. The difference in
    // number makes it visible which set was used, even before the secret itself is checked.
    inputs.prf->inputValues = outside::keyminder::PRFInputValues{Data{'a'}, Data{'b'}};
    // A per-credential entry for this passkey wins over the general salts.
    inputs.prf->perCredentialInputValues = std::map<Data, outside::keyminder::PRFInputValues>{
        {(*registration)->credentialID, outside::keyminder::PRFInputValues{Data{'c'}, std::nullopt}}};
    op = begin(read);
    auto asserted = assertWith(choices(*op)->front());
    ASSERT_TRUE(asserted && (*asserted)->extensions);
    const auto& outputs = *(*asserted)->extensions;
    // std::get throws if the result holds the other alternative, so this line also demands that a
    // read request is answered with a read result and not with a write result.
    EXPECT_EQ(std::get<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Read>(outputs.largeBlob->result).data, (Data{1, 2, 3}));
    ASSERT_TRUE(outputs.prf);
    // The entry for the credential replaces the general salts as a whole. It has no second salt,
    // and the general second salt 'b' is not brought in to fill the gap, so there is no second
    // secret.
    EXPECT_FALSE(outputs.prf->secret2);

    auto random = manager->passkeyStore()->getCredRandomValue((*registration)->credentialID, "", false, false);
    ASSERT_TRUE(random && random->has_value());
    Value::Dictionary prf;
    prf["credRandom"] = Value(hex(Data((*random)->begin(), (*random)->end())));
    // The checker derives from 'c', the salt of the per-credential entry. Had the library used the
    // general salt 'a', the secret would differ and the check below would fail.
    prf["input"] = Value(hex(Data{'c'}));
    prf["secret"] = Value(hex(Data(outputs.prf->secret1.begin(), outputs.prf->secret1.end())));
    Value::Dictionary input;
    // The input holds neither a registration nor a relying party this time: the checker is asked
    // about the PRF derivation alone.
    input["prf"] = Value(Value::Array{Value(std::move(prf))});
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(WebAuthenticationManagerTest, TheLargeBlobOfASharedPasskeyStaysOnItsGroupsItem) {
    // The passkey is made directly in the store because a group is wanted, and the registration
    // helper used elsewhere in these tests is given none. The group identifier must then travel
    // with the login choice, or the assertion could not find the right item.
    auto shared = manager->passkeyStore()->createPasskey("bob", "Bob", "example.com", Data{2}, "group-1");
    ASSERT_TRUE(shared) << shared.error().debugDescription();
    using Blob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob;
    using Out = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    // Runs one complete request with the given blob input and returns the assertion or the first
    // error. It hands errors back as results because a fatal ASSERT needs a function returning
    // void, which this lambda is not.
    auto assertWithBlob = [&](Blob blob) -> outside::Result<WebAuthenticationManager::Assertion> {
        auto request = assertionContext("example.com");
        request->platformKeyCredentialAssertionOptions->extensions->largeBlob = std::move(blob);
        auto op = begin(request);
        if (!op) return op.error();
        auto offered = choices(*op);
        if (!offered) return offered.error();
        EXPECT_EQ(offered->size(), 1u);
        // EXPECT_EQ reports a wrong count and carries on, so the empty case has to leave here.
        // Calling front() on an empty vector is undefined behaviour.
        if (offered->empty()) return outside::Error("test", 0);
        EXPECT_EQ(offered->front().groupID(), "group-1");
        return assertWith(offered->front());
    };
    auto written = assertWithBlob(Blob{Blob::Write{Data{4, 5, 6}}});
    ASSERT_TRUE(written) << written.error().debugDescription();
    ASSERT_TRUE((*written)->extensions && (*written)->extensions->largeBlob);
    EXPECT_TRUE(std::get<Out::Write>((*written)->extensions->largeBlob->result).success);
    // The stored item is read back under its group, not through another assertion. That pins down
    // where the blob was written: a write that went to an item outside the group would leave this
    // one without it.
    auto stored = manager->passkeyStore()->passkey(shared->credentialID, "group-1", false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->metadata.data(KRTVaultringPasskey::Metadata::DataKeys::largeBlob), (Data{4, 5, 6}));

    auto read = assertWithBlob(Blob{Blob::Read{}});
    ASSERT_TRUE(read) << read.error().debugDescription();
    ASSERT_TRUE((*read)->extensions && (*read)->extensions->largeBlob);
    EXPECT_EQ(std::get<Out::Read>((*read)->extensions->largeBlob->result).data, (Data{4, 5, 6}));
}

TEST_F(WebAuthenticationManagerTest, UserVerificationRules) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto required = assertionContext("example.com");
    // The preference is set on the request and read back from the choice below, so the choice
    // carries the requirement on to the assertion.
    required->platformKeyCredentialAssertionOptions->userVerificationPreference = "required";
    auto op = begin(required);
    auto choice = choices(*op)->front();
    EXPECT_EQ(choice.userVerificationPreference(), "required");
    // Without a context nobody can be verified. A requirement then ends in an error and is not
    // lowered to an assertion with the verified bit clear.
    auto refused = assertWith(choice);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isError(refused.error(), E::invalidUserVerification));

    // From here on the verifier turns the person down. Its own error reaches the caller unchanged,
    // recognisable by its domain, so a failed verification can be told from one that was never
    // possible (invalidUserVerification).
    verifier->accept = false;
    auto failed = assertWith(choice, context);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain, "StandInVerifier");

    // The same rule for creation: a registration that requires verification and comes without a
    // context is refused with the same case as the assertion above.
    auto options = creationOptions("example.com", Data{2});
    options->userVerificationPreference = "required";
    auto notVerified = registerPasskey(options);
    ASSERT_FALSE(notVerified);
    EXPECT_TRUE(isError(notVerified.error(), E::invalidUserVerification));
}

TEST_F(WebAuthenticationManagerTest, RequestsThatCannotBeServedFailWithTheirCase) {
    auto noRP = assertionContext("example.com");
    noRP->relyingPartyIdentifier.reset();
    auto begun = begin(noRP);
    ASSERT_FALSE(begun);
    EXPECT_TRUE(isError(begun.error(), E::invalidRequestContext));
    EXPECT_EQ(begun.error().domain, "Keyminder_LFX.WebAuthenticationManager.Error");
    // The error is the bare case: callers can go by domain and code, and find no further details
    // in the user info.
    EXPECT_TRUE(begun.error().userInfo.empty());

    auto noChallenge = assertionContext("example.com");
    noChallenge->platformKeyCredentialAssertionOptions->challenge.reset();
    EXPECT_TRUE(isError(begin(noChallenge).error(), E::invalidRequestContext));

    // A registration can be begun as an operation but has no login choices to list. Asking for
    // them gives invalidRequestContext, because the operation is known and of the wrong kind,
    // while a random identifier gives unknownOperation.
    auto registrationContext = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformRegistration);
    registrationContext->relyingPartyIdentifier = "example.com";
    auto registrationOp = begin(registrationContext);
    ASSERT_TRUE(registrationOp);
    EXPECT_TRUE(isError(choices(*registrationOp).error(), E::invalidRequestContext));
    EXPECT_TRUE(isError(choices(outside::UUID::random()).error(), E::unknownOperation));

    // The choice names the operation it was offered for, and the assertion looks the operation up
    // by it. A choice naming an operation that was never begun is therefore refused, whatever
    // credential it holds.
    EXPECT_TRUE(isError(assertWith(keyminder_test::storedChoice("a", outside::UUID::random())).error(), E::unknownOperation));

    // A production manager refuses test options outright.
    auto testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
    // The helper for registrations is bypassed because test options have to be passed. Their mere
    // presence is refused here, as the object is left as constructed. Beginning an assertion
    // operation differs: there a production manager accepts test options and takes no notice of
    // their result.
    auto refused = await<WebAuthenticationManager::Registration>(
        [&](auto done) { manager->createPasskey(creationOptions("example.com", Data{1}), nullptr, false, testOptions, done); });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isError(refused.error(), E::invalidState));
}

TEST_F(WebAuthenticationManagerTest, ANewRegistrationReplacesTheUsersEarlierPasskeyOnly) {
    // Three registrations at one relying party, with handles 1, 2 and 1 again. The third shares
    // user and relying party with the first and takes its place, which leaves two passkeys: the
    // one for handle 2 and the newer one for handle 1.
    auto first = registerPasskey(creationOptions("example.com", Data{1}, "alice"));
    auto other = registerPasskey(creationOptions("example.com", Data{2}, "bob"));
    auto second = registerPasskey(creationOptions("example.com", Data{1}, "alice"));
    ASSERT_TRUE(first && other && second);
    auto stored = manager->passkeyStore()->passkeys("example.com", false);
    ASSERT_TRUE(stored);
    std::vector<Data> ids;
    for (const auto& p : *stored) ids.push_back(p.credentialID);
    EXPECT_EQ(ids.size(), 2u);
    // The count alone would also be right if the new passkey had been dropped in favour of the old
    // one, so both identifiers are looked for.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), (*first)->credentialID), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), (*second)->credentialID), 1);
}

TEST_F(WebAuthenticationManagerTest, TheAllowListAdmitsOnlyPasskeyTransports) {
    auto choice = [](std::string id) { return keyminder_test::storedChoice(id, outside::UUID::random()); };
    auto descriptor = [](std::string id, std::optional<std::vector<std::string>> transports) {
        return std::make_shared<JWXPublicKeyCredentialDescriptor>(Data(id.begin(), id.end()), std::move(transports));
    };
    // A descriptor without transports, or with an empty list, sets no limit. Otherwise one
    // acceptable transport is enough: "carrier-pigeon" with "hybrid" is admitted because the
    // unknown name is passed over, but "carrier-pigeon" alone is refused, since a list of unknown
    // names does not count as no list.
    struct Case {
        std::optional<std::vector<std::string>> transports;
        bool admitted;
    } cases[] = {
        {std::nullopt, true},
        {std::vector<std::string>{}, true},
        {std::vector<std::string>{"usb"}, false},
        {std::vector<std::string>{"carrier-pigeon"}, false},
        {std::vector<std::string>{"carrier-pigeon", "hybrid"}, true},
        {std::vector<std::string>{"internal"}, true},
    };
    for (const auto& c : cases) {
        // Choice "b" is in no descriptor and must go in each case. The result is therefore one
        // when "a" is admitted and zero when it is not, never two.
        auto kept = WebAuthenticationManager::filterLoginChoices({choice("a"), choice("b")}, {descriptor("a", c.transports)});
        EXPECT_EQ(kept.size(), c.admitted ? 1u : 0u);
    }
    // Credential identifiers are compared as standard Base64 text, exactly.
    const Data bytes{0xfb, 0xff, 'a'};
    // The bytes fb ff 61 are "+/9h" in standard Base64. "-_9h" writes the same bytes in the URL
    // alphabet and is still refused, since text is compared and not bytes. "+/9H" differs in case
    // alone, which in Base64 means another last byte (0x47), so ignoring case would admit a
    // different credential.
    struct Spelling {
        std::string credentialID;
        bool admitted;
    } spellings[] = {{"+/9h", true}, {"-_9h", false}, {"+/9H", false}};
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.credentialID);
        auto spelled = *JWXPlatformPublicKeyCredentialLoginChoice::initWithName("n", "n", std::nullopt, {spelling.credentialID, ""}, "AQ==",
                                                                                 "example.com", outside::UUID::random(), "", std::nullopt);
        auto admitting = std::make_shared<JWXPublicKeyCredentialDescriptor>(bytes, std::nullopt);
        EXPECT_EQ(WebAuthenticationManager::filterLoginChoices({spelled}, {admitting}).size(), spelling.admitted ? 1u : 0u);
    }
    // A provider's choice is matched by its credential identity; a choice with no credential
    // identifier at all is dropped.
    JWXPlatformPublicKeyCredentialLoginChoice::CredentialIdentity identity;
    identity.credentialID = outside::base64Encode(Data{'b'});
    auto external = JWXPlatformPublicKeyCredentialLoginChoice::initWithCredentialIdentity(identity, outside::UUID::random(), Data{}, "preferred");
    // Made from empty fields, this choice has neither an identifier of its own nor a provider's
    // identity, so there is nothing to match with the list.
    const JWXPlatformPublicKeyCredentialLoginChoice noCredentialID(JWXPlatformPublicKeyCredentialLoginChoice::Fields{});
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    auto kept = WebAuthenticationManager::filterLoginChoices({external, noCredentialID}, {descriptor("b", std::nullopt)});
    // The sink refers to the local vector, so it must be taken out before that vector goes out of
    // scope. A sink left in place would write to a dead object on the next log line.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].credentialIdentity());
    // The whole log is compared: one line for the choice without an identifier, and none for the
    // provider's choice that matched.
    EXPECT_EQ(logged, std::vector<std::string>{"Found login choice with no credential ID"});
}

// The sorting function is static and needs no manager, so this test does without the fixture and
// builds its passkeys by hand.
TEST(WebAuthenticationManagerRules, StoredPasskeysAreOfferedNewestFirstInAStableOrder) {
    // Modified at 10:00, 12:00, 11:00 and 12:00 again (seconds of the day).
    std::vector<KRTVaultringPasskey> passkeys(4);
    // 10:00 is 10 × 3600 = 36000, 12:00 is 43200 and 11:00 is 39600. Each credential ID is the
    // index in this list, so newest first gives 1, 3, 2, 0. Passkeys 1 and 3 are equally old and
    // keep the order they came in, which an unstable sort would not promise.
    const double modified[] = {36000, 43200, 39600, 43200};
    for (std::size_t i = 0; i < passkeys.size(); ++i) {
        passkeys[i].credentialID = Data{static_cast<std::uint8_t>(i)};
        passkeys[i].lastModifiedDate.secondsSinceReferenceDate = modified[i];
    }
    std::vector<Data> order;
    for (const auto& passkey : WebAuthenticationManager::sortedNewestFirst(passkeys)) order.push_back(passkey.credentialID);
    EXPECT_EQ(order, (std::vector<Data>{Data{1}, Data{3}, Data{2}, Data{0}}));
}

// A stored passkey that cannot be offered is dropped with one line in the authorization log;
// one the core library refuses to make a choice of (an empty user handle) is dropped silently.
TEST_F(WebAuthenticationManagerTest, StoredPasskeysThatCannotBeOfferedAreDroppedAndLogged) {
    using Keys = KRTVaultringPasskey::Metadata;
    // Each case damages one stored passkey in its own way and names the log lines expected for it.
    // The two keep flags say whether a field stays, and the optional handle can put another value
    // in its place.
    struct Case {
        const char* name;
        bool keepUserHandle;
        bool keepName;
        std::optional<Data> userHandle;  // replaces the stored one when kept
        std::vector<std::string> logged;
    };
    // With both fields gone only the missing user handle is logged. The handle is looked at first,
    // and a passkey already dropped is not reported a second time for its name.
    const Case cases[] = {
        {"no user handle", false, true, std::nullopt, {"Found passkey without user handle"}},
        {"no name", true, false, std::nullopt, {"Found passkey without name"}},
        {"neither", false, false, std::nullopt, {"Found passkey without user handle"}},
        {"an empty user handle", true, true, Data{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store lives on through the loop, so each case gets a relying party of its own, such
        // as "drop-2.example" for the third. The index comes from the address of c, which works
        // only because the loop takes its element by reference.
        const std::string relyingParty = std::string("drop-") + std::to_string(&c - cases) + ".example";
        // An intact passkey beside the damaged one: dropping one must not end the listing or take
        // others with it.
        ASSERT_TRUE(registerPasskey(creationOptions(relyingParty, Data{1}, "alice")));
        auto broken = registerPasskey(creationOptions(relyingParty, Data{2}, "bob"));
        ASSERT_TRUE(broken);
        // A registration through the manager gives a complete passkey, so the damage is done
        // afterwards: the item is read, its metadata changed, and saved again under the same
        // credential ID.
        auto stored = manager->passkeyStore()->passkey((*broken)->credentialID, "", false);
        ASSERT_TRUE(stored) << stored.error().debugDescription();
        if (!c.keepUserHandle) stored->metadata.setData(Keys::DataKeys::userHandle, std::nullopt);
        else if (c.userHandle) stored->metadata.setData(Keys::DataKeys::userHandle, c.userHandle);
        if (!c.keepName) stored->metadata.setString(Keys::StringKeys::name, std::nullopt);
        ASSERT_TRUE(manager->passkeyStore()->save(*stored));

        std::mutex mutex;
        std::vector<std::string> logged;
        // The sink can be called from whichever thread logs, hence the lock around the vector. The
        // prefix filter leaves out unrelated messages, because the list is later compared as a
        // whole and any other line would break the match.
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            std::lock_guard lock(mutex);
            if (record.message.rfind("Found ", 0) == 0) logged.push_back(record.message);
        });
        auto operation = begin(assertionContext(relyingParty));
        ASSERT_TRUE(operation);
        auto listed = choices(*operation);
        // Taken out as soon as the listing is done, since the sink refers to the mutex and vector
        // of this round of the loop.
        outside::log::setSinkForTesting(nullptr);
        ASSERT_TRUE(listed) << listed.error().debugDescription();
        std::vector<std::string> names;
        for (const auto& choice : *listed) names.push_back(choice.name());
        EXPECT_EQ(names, std::vector<std::string>{"alice"});
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(WebAuthenticationManagerTest, ClearingAnOperationCancelsTheWaitingAutoFillCaller) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto op = begin(assertionContext("example.com", /*AutoFill*/ 1));
    // The login choices have to be listed before anybody can wait for a pick: listing them is what
    // sets up the operation's AutoFill state.
    auto offered = choices(*op);
    ASSERT_TRUE(offered && offered->size() == 1);

    std::optional<outside::Result<WebAuthenticationManager::Assertion>> waited;
    // Started without the await helper because no answer is expected yet. The optional stays empty
    // until the callback runs, so the test can tell a caller still waiting from one that was
    // answered with an error.
    manager->getAutoFillAssertionResult(*op, [&](auto r) { waited.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    EXPECT_FALSE(waited);
    manager->clearOperation(*op, nullptr);
    scheduler.runUntilIdle();
    ASSERT_TRUE(waited);
    ASSERT_FALSE(*waited);
    // The waiting caller is answered with a cancellation in the authorization domain. A caller
    // that comes after the clearing gets unknownOperation from the manager's own errors instead,
    // as checked below.
    EXPECT_TRUE(waited->error().is(JWXAuthorizationErrorDomain, 2));

    // Starts as true so that the test also fails if the callback never runs. The expected answer
    // is false, and starting from it would hide a missing call.
    bool present = true;
    manager->hasOperation(*op, [&](bool has) { present = has; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(present);
    EXPECT_TRUE(isError(await<WebAuthenticationManager::Assertion>([&](auto done) { manager->getAutoFillAssertionResult(*op, done); }).error(),
                        E::unknownOperation));
}

TEST_F(WebAuthenticationManagerTest, AnAutoFillPickAnswersTheWaitingCallerOnce) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto op = begin(assertionContext("example.com", 1));
    auto offered = choices(*op);
    ASSERT_TRUE(offered && offered->size() == 1);
    int answers = 0;
    std::optional<outside::Result<WebAuthenticationManager::Assertion>> waited;
    manager->getAutoFillAssertionResult(*op, [&](auto r) {
        ++answers;
        waited.emplace(std::move(r));
    });
    // A passkey that was not offered leaves the caller waiting.
    manager->performAssertionUsingAutoFillPasskey(KRTPublicKeyCredentialIdentifier{"AAAA", ""}, *op, nullptr, nullptr, nullptr);
    scheduler.runUntilIdle();
    EXPECT_FALSE(waited);
    manager->performAssertionUsingAutoFillPasskey(*(*offered)[0].identifier(), *op, nullptr, nullptr, nullptr);
    scheduler.runUntilIdle();
    ASSERT_TRUE(waited && *waited);
    // The pick has already answered the caller. Clearing the operation afterwards would cancel a
    // waiter still registered, so the count of one shows that the waiter was removed when it was
    // answered.
    manager->clearOperation(*op, nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 1);
}

TEST_F(WebAuthenticationManagerTest, ASecondAutoFillWaiterTakesThePlaceOfTheFirst) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto op = begin(assertionContext("example.com", 1));
    auto offered = choices(*op);
    ASSERT_TRUE(offered && offered->size() == 1);
    // Vectors, not optionals, because the number of answers matters: each waiter must be called
    // exactly once, and a second call would show as a second element.
    std::vector<outside::Result<WebAuthenticationManager::Assertion>> first, second;
    manager->getAutoFillAssertionResult(*op, [&](auto r) { first.push_back(std::move(r)); });
    manager->getAutoFillAssertionResult(*op, [&](auto r) { second.push_back(std::move(r)); });
    // Run before any pick is made, so the first waiter's answer can only come from being replaced.
    // At this point the second must still be waiting.
    scheduler.runUntilIdle();
    // The replaced waiter ends with the plain cancellation, as a cleared operation's would.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_FALSE(first[0]);
    EXPECT_TRUE(first[0].error().is(JWXAuthorizationErrorDomain, 2));
    EXPECT_TRUE(first[0].error().userInfo.empty());
    EXPECT_TRUE(second.empty());
    manager->performAssertionUsingAutoFillPasskey(*(*offered)[0].identifier(), *op, nullptr, nullptr, nullptr);
    scheduler.runUntilIdle();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0]);
    // The first waiter was already told of its cancellation. The pick goes to the second alone and
    // does not call the first again.
    EXPECT_EQ(first.size(), 1u);
}

TEST_F(WebAuthenticationManagerTest, AutoFillOffersOnlyToPagesOfTheRequestsOrigin) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto context = assertionContext("example.com", 1);
    // Pages are held against the request's origin, not against the relying party identifier alone.
    // That is why a subdomain such as login.example.com gets nothing here, although it lies under
    // the relying party's domain.
    context->platformKeyCredentialAssertionOptions->origin = "https://example.com";
    auto op = begin(context, "browser");
    ASSERT_TRUE(choices(*op));
    struct Case {
        const char* page;
        std::size_t offers;
    } cases[] = {
        {"https://example.com/login", 1},   {"https://www.example.com/", 1}, {"http://example.com/", 0},
        {"https://example.com:8443/", 0},   {"https://evilexample.com/", 0}, {"https://login.example.com/", 0},
    };
    for (const auto& c : cases) {
        // Three offers and a true flag are values that no case expects, so a callback that never
        // runs fails the test instead of passing by leftover values.
        std::vector<KRTAutoFillPasskey> offers{KRTAutoFillPasskey{}, KRTAutoFillPasskey{}, KRTAutoFillPasskey{}};
        bool nearby = true;
        manager->autoFillPasskeysForRunningOperation("browser", outside::URL::parse(c.page), [&](auto o) {
            offers = std::move(o.first);
            nearby = o.second.has_value();
        });
        scheduler.runUntilIdle();
        EXPECT_FALSE(nearby) << c.page;
        EXPECT_EQ(offers.size(), c.offers) << c.page;
    }
    std::vector<KRTAutoFillPasskey> none{KRTAutoFillPasskey{}};
    // An operation is offered only to the application that began it. This caller names no page, so
    // it is the application's name and not the page that turns it away.
    manager->autoFillPasskeysForRunningOperation("another app", std::nullopt, [&](auto o) { none = std::move(o.first); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(none.empty());
}

TEST_F(WebAuthenticationManagerTest, APageWithoutAHostMatchesAnOriginWithoutOne) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    // An origin string that does not parse has no host, as one that parses without a host.
    for (const char* origin : {"not a URL", "about:blank"}) {
        auto context = assertionContext("example.com", 1);
        context->platformKeyCredentialAssertionOptions->origin = origin;
        // The operation of the first origin is not cleared before the second begins. A name for
        // each origin keeps them apart, so a lookup cannot find the operation of the other round.
        const std::string app = std::string("browser ") + origin;
        auto op = begin(context, app);
        ASSERT_TRUE(op && choices(*op));
        struct Case {
            const char* page;
            std::size_t offers;
        } cases[] = {{"about:blank", 1}, {"https://example.com/", 0}};
        for (const auto& c : cases) {
            // Checked first because a page that failed to parse would be passed on as no page at
            // all, and the case would then test something else.
            auto page = outside::URL::parse(c.page);
            ASSERT_TRUE(page) << c.page;
            std::vector<KRTAutoFillPasskey> offers{KRTAutoFillPasskey{}, KRTAutoFillPasskey{}};
            manager->autoFillPasskeysForRunningOperation(app, page, [&](auto o) { offers = std::move(o.first); });
            scheduler.runUntilIdle();
            EXPECT_EQ(offers.size(), c.offers) << origin << " / " << c.page;
        }
    }
}

// A cancellation that clears an AutoFill operation while the providers' passkeys are still
// being gathered must not leave a state behind that waits for a pick for ever.
TEST_F(ManagerFixture, AnAutoFillOperationClearedWhileGatheringPasskeysLeavesNothingWaiting) {
    auto source = std::make_shared<keyminder_test::FakeIdentitySource>();
    // The source keeps the callback it is given and does not answer, which holds the listing at
    // the point where it waits for the providers.
    source->holdAnswer = true;
    WebAuthenticationManager::Dependencies deps;
    deps.passkeyStore = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    deps.userVerifier = verifier;
    // The lambda holds the source by shared pointer and returns the same object at each call, so
    // the test can look into the very source the manager talks to.
    deps.providerIdentitySource = [source] { return source; };
    manager = managerWithDependencies(false, std::move(deps));
    auto op = begin(assertionContext("example.com", 1));
    ASSERT_TRUE(op);

    std::optional<outside::Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>>> listed;
    // Called directly, because the listing cannot finish while the source holds its answer and the
    // test has to act in between.
    manager->passkeyAssertionLoginChoices(*op, [&](auto r) { listed.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    // Makes sure that the listing has reached the providers. Cleared any earlier, the operation
    // would be gone before there was anything to gather, and the case meant here would not occur.
    ASSERT_TRUE(source->held);
    manager->clearOperation(*op, nullptr);
    scheduler.runUntilIdle();
    auto held = std::move(source->held);  // a late answer, after which the service keeps nothing
    held({});
    scheduler.runUntilIdle();
    // The caller of the listing still gets an answer, and it is an error: passkeys gathered for an
    // operation that has been cleared are not handed out.
    ASSERT_TRUE(listed);
    EXPECT_FALSE(*listed);

    // A caller that comes now must get an error at once. If the late answer had set up AutoFill
    // state for the dead operation, this caller would be kept waiting for a pick that cannot come.
    auto waited = await<WebAuthenticationManager::Assertion>([&](auto done) { manager->getAutoFillAssertionResult(*op, done); });
    EXPECT_FALSE(waited);
}

// The providers are asked while the store is read, not after it: a store that cannot be read
// ends the listing with its own error, the providers' answer notwithstanding.
TEST_F(ManagerFixture, TheProvidersAreAskedWhileTheStoreIsReadAndAStoreErrorWins) {
    // An ordinary file is put where the store's path needs a directory, so that opening anything
    // below it fails. The stream is a temporary and is closed at the end of the statement, before
    // the store is made.
    std::ofstream(dir.path() / "not-a-directory") << "x";
    auto source = std::make_shared<keyminder_test::FakeIdentitySource>();
    source->identities = {keyminder_test::providerPasskey("carol", outside::base64Encode(Data{'c'}), 0, "Vault")};
    WebAuthenticationManager::Dependencies deps;
    deps.passkeyStore = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "not-a-directory" / "vaultring");
    deps.userVerifier = verifier;
    deps.providerIdentitySource = [source] { return source; };
    manager = managerWithDependencies(false, std::move(deps));
    auto op = begin(assertionContext("example.com", 1));
    ASSERT_TRUE(op);
    auto listed = choices(*op);
    ASSERT_FALSE(listed);
    // The expected domain is taken from reading the store directly, so the test asks for the
    // store's own error to come through without fixing which one it is.
    EXPECT_EQ(listed.error().domain, manager->passkeyStore()->passkeys("example.com", false).error().domain);
    // Although the store failed, the source was asked, once and for this relying party. Had it
    // been asked only after a successful read, this list would be empty.
    EXPECT_EQ(source->askedDomains, std::vector<std::string>{"example.com"});
    auto waited = await<WebAuthenticationManager::Assertion>([&](auto done) { manager->getAutoFillAssertionResult(*op, done); });
    EXPECT_FALSE(waited);  // a failed listing leaves no AutoFill state
}

// What a new passkey answers at creation for each extension it was asked for, in the
// authenticator data (extension data whenever there are outputs) and in the client outputs.
TEST_F(WebAuthenticationManagerTest, CreationTimeExtensionOutputs) {
    using Inputs = JWXPublicKeyCredentialRegistrationExtensionInputs;
    // The expectations are split by where they appear. Three flags describe the client outputs and
    // the last field the authenticator data, which can differ: a first and a second secret change
    // the outputs and leave the extension map as it was.
    struct Case {
        const char* name;
        bool largeBlob;
        std::optional<Inputs::PRF> prf;
        bool expectOutputs;
        bool expectFirstSecret;
        bool expectSecondSecret;
        std::optional<Data> expectExtensionMap;  // none: extension data flag clear
    };
    Inputs::PRF noSalts;
    Inputs::PRF firstSaltOnly;
    firstSaltOnly.inputValues = outside::keyminder::PRFInputValues{Data{'s', '1'}, std::nullopt};
    Inputs::PRF bothSalts;
    bothSalts.inputValues = outside::keyminder::PRFInputValues{Data{'s', '1'}, Data{'s', '2'}};
    const Data hmacSecret = outside::keyminder::hmacSecretEnabledExtensionMap();
    // The large blob alone gives the byte 0xa0, an empty CBOR map, because it has outputs for the
    // client but no entry of its own in the authenticator data. The three PRF cases share one map,
    // whatever salts they bring and with or without the large blob.
    const Case cases[] = {
        {"nothing asked for", false, std::nullopt, false, false, false, std::nullopt},
        {"the large blob alone", true, std::nullopt, true, false, false, Data{0xa0}},
        {"PRF without salts", false, noSalts, true, false, false, hmacSecret},
        {"PRF with a first salt", false, firstSaltOnly, true, true, false, hmacSecret},
        {"PRF with both salts and the large blob", true, bothSalts, true, true, true, hmacSecret},
    };
    std::uint8_t user = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised before use, so the cases run as users 1 to 5. With a single user each
        // registration would replace the passkey of the case before it.
        ++user;
        auto options = creationOptions("example.com", Data{user}, "user" + std::to_string(user));
        if (c.largeBlob) options->extensions->largeBlob = Inputs::LargeBlob{};
        options->extensions->prf = c.prf;
        auto registration = registerPasskey(options);
        ASSERT_TRUE(registration) << registration.error().debugDescription();

        const auto& outputs = (*registration)->extensions;
        // Fatal, unlike the checks below it: with nothing asked for, the outputs must be absent as
        // a whole, not present and empty.
        ASSERT_EQ(bool(outputs), c.expectOutputs);
        if (outputs) {
            EXPECT_EQ(bool(outputs->largeBlob), c.largeBlob);
            if (outputs->largeBlob) {
                EXPECT_TRUE(outputs->largeBlob->isSupported);
            }
            EXPECT_EQ(bool(outputs->prf), bool(c.prf));
            if (outputs->prf) {
                EXPECT_TRUE(outputs->prf->isSupported);
                EXPECT_EQ(bool(outputs->prf->secret1), c.expectFirstSecret);
                EXPECT_EQ(bool(outputs->prf->secret2), c.expectSecondSecret);
            }
        }

        auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode((*registration)->attestationObject);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format(), "none");
        auto authData = JWXTAPAuthData::decode(decoded->authenticatorData());
        ASSERT_TRUE(authData);
        // The flag must agree with the map in both directions. An empty map still sets it, and
        // only the complete absence of outputs leaves it clear. A parser goes by this flag to
        // decide whether bytes follow the credential data.
        EXPECT_EQ(authData->flags().contains(JWXTAPAuthData::Flags::extensionDataIncluded), bool(c.expectExtensionMap));
        if (c.expectExtensionMap) {
            EXPECT_EQ(authData->extensionBytes(), *c.expectExtensionMap);
        }
    }

    // Asked directly: the large blob's answer carries no blob and no written flag.
    auto options = creationOptions("example.com", Data{1});
    options->extensions->largeBlob = Inputs::LargeBlob{};
    // The result is unwrapped in three steps: the call succeeded, it has outputs, and the outputs
    // answer for the large blob. PRF and appID stay absent because nobody asked for them.
    auto direct = manager->registrationExtensionOutputs(*options, Data{9, 9});
    ASSERT_TRUE(direct && *direct && (*direct)->largeBlob);
    EXPECT_EQ((*direct)->largeBlob->supported, true);
    EXPECT_FALSE((*direct)->largeBlob->uncompressedBlob);
    EXPECT_FALSE((*direct)->largeBlob->written);
    EXPECT_FALSE((*direct)->prf);
    EXPECT_FALSE((*direct)->appID);
}

// A registration that answers for the large blob alone still parses for a relying party, its
// empty extension map included.
TEST_F(WebAuthenticationManagerTest, ALargeBlobRegistrationPassesAnIndependentRelyingPartyCheck) {
    auto options = creationOptions("example.com", Data{4});
    options->extensions->largeBlob = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob{};
    auto registration = registerPasskey(options);
    ASSERT_TRUE(registration);
    Value::Dictionary input;
    input["rp"] = Value("example.com");
    // 0xC1 has the extension bit 0x80 set although the map is empty. The map still takes up its
    // one byte, and a parser not told of it would find an unexplained byte at the end.
    Value reg = registrationRecord(*registration, 0xC1);
    // An empty dictionary is expected explicitly. That is a stronger demand than leaving the key
    // out, as was done for a registration without extensions.
    reg.asDictionary()->emplace("expectedExtensions", Value(Value::Dictionary{}));
    input["registration"] = std::move(reg);
    EXPECT_TRUE(independentlyVerified(Value(std::move(input)), dir.path()));
}

TEST_F(WebAuthenticationManagerTest, AssertionRefusesARegistrationsLoginChoiceBeforeAskingTheUser) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto assertion = begin(assertionContext("example.com"));
    ASSERT_TRUE(assertion);
    // A provider's choice offered with algorithms to create a passkey with is a registration's.
    JWXPlatformPublicKeyCredentialLoginChoice::CredentialIdentity identity;
    identity.credentialID = outside::base64Encode(Data{'x'});
    const auto marked = JWXPlatformPublicKeyCredentialLoginChoice::initWithCredentialIdentity(identity, *assertion, Data{}, "preferred", {-7});

    auto registrationContext = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformRegistration);
    registrationContext->relyingPartyIdentifier = "example.com";
    auto registration = begin(registrationContext);
    ASSERT_TRUE(registration);
    const auto ofARegistration = keyminder_test::offeredFor(choices(*assertion)->front(), *registration);

    struct Case {
        const char* name;
        JWXPlatformPublicKeyCredentialLoginChoice choice;
    };
    const Case cases[] = {{"a choice marked as a registration's", marked}, {"a choice of a registration operation", ofARegistration}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the difference is of interest. The context is passed on purpose, so verification
        // would have been possible, and an unchanged count shows that the person was not troubled
        // for a choice that cannot be used.
        const int callsBefore = verifier->calls;
        auto refused = assertWith(c.choice, context);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isError(refused.error(), E::invalidState));
        EXPECT_EQ(verifier->calls, callsBefore) << "refused before user verification";
    }
}

TEST_F(WebAuthenticationManagerTest, AssertionRefusesIdentifiersThatAreNotStandardBase64) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto operation = begin(assertionContext("example.com"));
    ASSERT_TRUE(operation);
    const auto valid = choices(*operation)->front();
    // The untouched choice works, so the refusals below come from the altered text and not from
    // the passkey or the operation.
    ASSERT_TRUE(assertWith(valid));
    struct Case {
        const char* name;
        std::optional<std::string> credentialID;
        std::optional<std::string> userHandle;
    };
    // "-_8A" would be "+/8A" in the standard alphabet, and "AQ" lacks the padding of "AQ==". A
    // lenient decoder would accept both forms, so these cases fail if decoding is ever relaxed.
    // Each changes one field and leaves the other valid.
    const Case cases[] = {
        {"a credential ID in the URL alphabet", "-_8A", std::nullopt},
        {"a credential ID without padding", "AQ", std::nullopt},
        {"a user handle in the URL alphabet", std::nullopt, "-_8A"},
        {"a user handle without padding", std::nullopt, "AQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the valid identifier, so that a replaced credential ID does not carry over
        // into the next case.
        auto identifier = *valid.identifier();
        if (c.credentialID) identifier.credentialID = *c.credentialID;
        auto choice = *JWXPlatformPublicKeyCredentialLoginChoice::initWithName(
            valid.name(), valid.displayName(), valid.customTitle(), identifier, c.userHandle.value_or(valid.userHandle()),
            "example.com", *operation, valid.groupID(), valid.groupName());
        const int callsBefore = verifier->calls;
        auto refused = assertWith(choice, context);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isError(refused.error(), E::invalidState));
        // These texts are decoded only once the person has been verified, so one verifier call is
        // expected. A choice of the wrong kind is different and is refused before that step.
        EXPECT_EQ(verifier->calls, callsBefore + 1) << "refused after user verification ran";
    }
}

// What an operation signs for each way a request brings its client data, seen through a
// provider's choice (which carries the operation's hash) and the assertion of a stored
// passkey (which carries the client data the operation kept).
TEST_F(ManagerFixture, AnOperationSignsTheHashOfTheClientDataItWasGiven) {
    WebAuthenticationManager::Dependencies deps;
    deps.passkeyStore = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    deps.userVerifier = verifier;
    auto source = std::make_shared<keyminder_test::FakeIdentitySource>();
    source->identities = {keyminder_test::providerPasskey("provided", outside::base64Encode(Data{'p'}), 0, "Vault")};
    deps.providerIdentitySource = [source] { return source; };
    manager = managerWithDependencies(false, std::move(deps));
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));

    // Computes the expected hash straight from the bytes with SHA-256, so the expectation does not
    // depend on what the operation kept.
    auto hashOf = [](const Data& bytes) {
        auto digest = outside::crypto::Sha256::hash(bytes);
        return Data(digest.begin(), digest.end());
    };
    // Builds the JSON that the manager should make from a challenge. The 32 bytes of 0x22 must be
    // the challenge that the request carries, since a difference in any field changes the hash and
    // with it each expectation made from it.
    auto built = [](const std::string& origin) {
        return JWXPublicKeyCredentialClientData(JWXPublicKeyCredentialClientData::OperationType::get, Data(32, 0x22), origin,
                                                std::nullopt, false)
            .toWebAuthnJSON();
    };
    const Data json{'{', '"', 'x', '"', ':', '1', '}'};
    const Data hash(32, 0x5A);
    struct Case {
        const char* name;
        bool challenge;
        std::optional<Data> clientDataJSON;
        std::optional<Data> clientDataHash;
        std::optional<std::string> origin;
        Data expectHash;
        Data expectClientData;  // empty: none kept
    };
    const Case cases[] = {
        {"a hash beside client data", false, json, hash, std::nullopt, hash, Data{}},
        {"a hash alone", false, std::nullopt, hash, std::nullopt, hash, Data{}},
        {"a hash beside a challenge", true, std::nullopt, hash, std::nullopt, hash, Data{}},
        {"client data alone", false, json, std::nullopt, std::nullopt, hashOf(json), json},
        {"a challenge without origin", true, std::nullopt, std::nullopt, std::nullopt, hashOf(built("https://example.com")),
         built("https://example.com")},
        {"a challenge with an origin", true, std::nullopt, std::nullopt, "https://login.example.com",
         hashOf(built("https://login.example.com")), built("https://login.example.com")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = assertionContext("example.com");
        auto& options = *context->platformKeyCredentialAssertionOptions;
        // The request comes with a challenge, so the cases without one must take it out. The other
        // three fields are assigned in each case, also when that sets them to nothing.
        if (!c.challenge) options.challenge.reset();
        options.clientDataJSON = c.clientDataJSON;
        options.clientDataHash = c.clientDataHash;
        options.origin = c.origin;
        auto operation = begin(context);
        ASSERT_TRUE(operation) << operation.error().debugDescription();
        auto listed = choices(*operation);
        // The two choices come from different places and in a fixed order: the stored passkey
        // first, the provider's last. The lines below rely on this when they use front() and
        // back().
        ASSERT_TRUE(listed && listed->size() == 2);
        const auto& provided = listed->back();
        ASSERT_TRUE(provided.credentialIdentity());
        EXPECT_EQ(provided.providerRequest().clientDataHash, c.expectHash);
        auto assertion = assertWith(listed->front());
        ASSERT_TRUE(assertion) << assertion.error().debugDescription();
        EXPECT_EQ((*assertion)->rawClientDataJSON, c.expectClientData);
        // The signature covers the authenticator data and exactly that hash.
        Data signedBytes = (*assertion)->authenticatorData;
        // The signed message is the authenticator data followed by the 32 bytes of the hash, as
        // WebAuthn lays down. Checking with the stored public key shows which hash was signed,
        // which cannot be seen from the client data when a hash alone was given.
        signedBytes.insert(signedBytes.end(), c.expectHash.begin(), c.expectHash.end());
        auto publicKey = manager->passkeyStore()->getPublicKey((*assertion)->credentialID);
        ASSERT_TRUE(publicKey);
        EXPECT_TRUE(publicKey->verify(signedBytes, (*assertion)->signature));
    }
}

// Whether an assertion without a requirement of verification is verified, refused or signed
// without verification, for each manager mode, device rule, test result and context.
TEST_F(ManagerFixture, WhoDecidesUserVerificationOfAnAssertion) {
    using Result = JWXCredentialRequestTestOptions::LocalAuthenticationResult;
    // Three outcomes, because signing without verification is a success of its own kind: the
    // assertion is made and its verified bit stays clear.
    enum class Expect { unverified, verified, refused };
    struct Case {
        const char* name;
        bool testManager;
        bool deviceRequiresLocalAuthentication;
        std::optional<Result> testResult;  // none: no test options
        bool withContext;
        Expect expect;
        int verifierCalls;
    };
    // A test manager goes by the test result and then by the context, and takes no notice of the
    // device's rule. A production manager does the reverse. A test result of failure does not
    // refuse by itself: with a context the verifier is asked, and without one the assertion is
    // signed unverified.
    const Case cases[] = {
        {"nothing demands it", false, false, std::nullopt, false, Expect::unverified, 0},
        {"the device demands it and nobody authenticated", false, true, std::nullopt, false, Expect::refused, 0},
        {"the device demands it and a context comes", false, true, std::nullopt, true, Expect::verified, 1},
        {"a production manager ignores test results", false, false, Result::success, false, Expect::unverified, 0},
        {"a test result of success stands without the context", true, false, Result::success, true, Expect::verified, 0},
        {"a test result of failure goes on to the context", true, false, Result::failure, true, Expect::verified, 1},
        {"a test result of failure without context", true, false, Result::failure, false, Expect::unverified, 0},
        {"a test manager ignores the device", true, true, std::nullopt, false, Expect::unverified, 0},
    };
    const auto context = std::make_shared<JWXLocalAuthenticationContext>(Data{'p', 'w'});
    std::uint8_t user = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++user;
        WebAuthenticationManager::Dependencies deps;
        // The store is opened in the same mode as the manager, and in a directory of its own for
        // each case. One passkey per store is what lets the listing below expect exactly one
        // choice.
        deps.passkeyStore = std::make_shared<KRTPasskeyStore>(c.testManager, nullptr, dir.path() / ("vaultring" + std::to_string(user)));
        deps.userVerifier = verifier;
        deps.deviceRequiresLocalAuthentication = c.deviceRequiresLocalAuthentication;
        manager = managerWithDependencies(c.testManager, std::move(deps));
        // Registered with the password given: the device's rule holds for registrations too.
        ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{user}, "user" + std::to_string(user)), context));
        std::shared_ptr<JWXCredentialRequestTestOptions> testOptions;
        if (c.testResult) {
            testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
            testOptions->localAuthenticationResult = *c.testResult;
        }
        auto operation = await<outside::UUID>(
            [&](auto done) { manager->beginOperation("app", assertionContext("example.com"), testOptions, done); });
        ASSERT_TRUE(operation);
        auto listed = choices(*operation);
        ASSERT_TRUE(listed && listed->size() == 1);
        const int callsBefore = verifier->calls;
        auto assertion = assertWith(listed->front(), c.withContext ? context : nullptr);
        // Counted from after the registration, which was itself given the context and may have
        // called the verifier.
        EXPECT_EQ(verifier->calls - callsBefore, c.verifierCalls);
        if (c.expect == Expect::refused) {
            ASSERT_FALSE(assertion);
            EXPECT_TRUE(isError(assertion.error(), E::invalidUserVerification));
            // A refused case has no assertion to look into, so the checks on the authenticator
            // data are skipped.
            continue;
        }
        ASSERT_TRUE(assertion) << assertion.error().debugDescription();
        // 37 bytes are the 32 of the relying party hash, one flags byte and four for the counter.
        // The exact size also rules out attested credential data and extensions, and makes reading
        // index 32, the flags, valid.
        ASSERT_EQ((*assertion)->authenticatorData.size(), 37u);
        EXPECT_EQ(bool((*assertion)->authenticatorData[32] & outside::keyminder::AuthenticatorFlags::userVerified),
                  c.expect == Expect::verified);
    }
}

// The production manager follows the device's rule: on this system a passkey picked by the
// person is used without asking for the password when the request does not require it.
TEST_F(ManagerFixture, TheDeviceRuleReachesTheProductionManager) {
    // Compared with the device's own answer and not with a fixed value, so the test holds on
    // systems with either rule.
    EXPECT_EQ(WebAuthenticationManager::standardDependencies(false).deviceRequiresLocalAuthentication,
              _HZDevice::shouldRequireLocalAuthenticationForPlatformCredentials());
}

// A test manager never asks the provider extensions: its stand-in choices take their place,
// and without them that source adds nothing.
TEST_F(ManagerFixture, ATestManagerTakesItsProviderChoicesFromTheTest) {
    int asked = 0;
    WebAuthenticationManager::Dependencies deps;
    deps.passkeyStore = std::make_shared<KRTPasskeyStore>(true, nullptr, dir.path() / "vaultring");
    deps.userVerifier = verifier;
    // Counts each request for a source, so the final zero shows that a test manager does not even
    // fetch one, let alone ask it.
    deps.providerIdentitySource = [&] {
        ++asked;
        return std::make_shared<keyminder_test::FakeIdentitySource>();
    };
    manager = managerWithDependencies(true, std::move(deps));
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    JWXPlatformPublicKeyCredentialLoginChoice::CredentialIdentity identity;
    identity.userName = "stand-in";
    identity.credentialID = outside::base64Encode(Data{'s'});
    const auto standIn = JWXPlatformPublicKeyCredentialLoginChoice::initWithCredentialIdentity(identity, outside::UUID::random(), Data{}, "preferred");
    struct Case {
        const char* name;
        std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> testChoices;
        std::vector<std::string> expectNames;
    };
    const Case cases[] = {
        {"with stand-in choices", std::vector<JWXPlatformPublicKeyCredentialLoginChoice>{standIn}, {"alice", "stand-in"}},
        {"without", std::nullopt, {"alice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->setTestCredentialProviderLoginChoices(c.testChoices);
        auto operation = begin(assertionContext("example.com"));
        ASSERT_TRUE(operation);
        auto listed = choices(*operation);
        ASSERT_TRUE(listed);
        std::vector<std::string> names;
        for (const auto& choice : *listed) names.push_back(choice.name());
        EXPECT_EQ(names, c.expectNames);
    }
    EXPECT_EQ(asked, 0);
}

namespace {

// A registration's flags and client data: conditional registrations verify nobody and mark
// nobody present; a hash alone gives no client data back; a test manager's test result
// stands in for the person's verification.
TEST_F(ManagerFixture, PasskeyCreationFlagsClientDataAndTestResults) {
    using Result = JWXCredentialRequestTestOptions::LocalAuthenticationResult;
    using Flags = outside::keyminder::AuthenticatorFlags;
    enum class ClientData { challenge, hashOnly };
    struct Case {
        const char* name;
        bool testManager;
        bool conditional;
        std::optional<Result> testResult;  // none: no test options
        bool withContext;
        ClientData clientData;
        // Holds the two bits compared and not the complete byte. The value is masked below, so
        // attested credential data (0x40) does not have to be written into each row.
        std::uint8_t expectedFlags;  // of user present and user verified
        int verifierCalls;
    };
    // User present 0x01 and user verified 0x04 together give 0x05. It serves both as an expected
    // value and as the mask.
    const std::uint8_t both = Flags::userPresent | Flags::userVerified;
    // Being conditional outweighs everything else: the verifier is not called even with a context
    // and a requirement, and a test result of success does not set the bits. In an ordinary test
    // registration success needs no context, and failure falls back to the verifier.
    const Case cases[] = {
        {"a conditional registration that requires verification asks nobody", false, true, std::nullopt, true, ClientData::challenge, 0, 0},
        {"an ordinary one with the password given", false, false, std::nullopt, true, ClientData::challenge, both, 1},
        {"a hash alone", false, false, std::nullopt, true, ClientData::hashOnly, both, 1},
        {"a test result of success needs no context", true, false, Result::success, false, ClientData::challenge, both, 0},
        {"a test result of failure goes on to the context", true, false, Result::failure, true, ClientData::challenge, both, 1},
        {"a conditional test registration", true, true, Result::success, false, ClientData::challenge, 0, 0},
    };
    const auto context = std::make_shared<JWXLocalAuthenticationContext>(Data{'p', 'w'});
    std::uint8_t user = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++user;
        manager = makeManager(c.testManager);
        auto options = creationOptions("example.com", Data{user});
        // Required in each case, so that an ordinary registration could not succeed without
        // verification. For the conditional ones it shows that the requirement does not make them
        // fail.
        options->userVerificationPreference = "required";
        if (c.clientData == ClientData::hashOnly) {
            // The challenge is removed as well, so there is nothing left from which client data
            // could be built. The result can then only report that it has none.
            options->challenge.reset();
            options->clientDataHash = Data(32, 0x33);
        }
        std::shared_ptr<JWXCredentialRequestTestOptions> testOptions;
        if (c.testResult) {
            testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
            testOptions->localAuthenticationResult = *c.testResult;
        }
        const int callsBefore = verifier->calls;
        auto registration = await<WebAuthenticationManager::Registration>([&](auto done) {
            manager->createPasskey(options, c.withContext ? context : nullptr, c.conditional, testOptions, done);
        });
        ASSERT_TRUE(registration) << registration.error().debugDescription();
        EXPECT_EQ(verifier->calls - callsBefore, c.verifierCalls);
        auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode((*registration)->attestationObject);
        ASSERT_TRUE(decoded);
        // Fatal, because the next line reads index 32, the flags byte right after the 32 bytes of
        // the relying party hash.
        ASSERT_GT(decoded->authenticatorData().size(), 32u);
        EXPECT_EQ(decoded->authenticatorData()[32] & both, c.expectedFlags);
        if (c.clientData == ClientData::hashOnly) {
            EXPECT_FALSE((*registration)->rawClientDataJSON);  // none to hand back
        } else {
            ASSERT_TRUE((*registration)->rawClientDataJSON);
            const std::string json((*registration)->rawClientDataJSON->begin(), (*registration)->rawClientDataJSON->end());
            // Looks for the one field and not the whole text, so the order of the members and the
            // rest of the JSON are left open. The origin is the relying party's identifier with
            // https in front.
            EXPECT_NE(json.find("\"origin\":\"https://example.com\""), std::string::npos) << json;
        }
        EXPECT_EQ((*registration)->transports, (std::vector<std::string>{"internal", "hybrid"}));
        EXPECT_EQ((*registration)->attachment, std::optional<std::string>("platform"));
        EXPECT_FALSE((*registration)->isExternal);
    }
}

}  // namespace
