/*
 * Converts request options with PublicKeyCredentialManager and compares the results with expected
 * Wev values, covering creation, assertion, client data, errors and extension inputs. The creation
 * tests start from the options built by creation() and change the one field under test, while
 * assertion options come from withChallenge(). Several tests walk a table of cases and stream the
 * case into the failure message, since a bare mismatch would not tell which row broke. Some
 * methods return a new value, others complete or rewrite the options passed to them, so those
 * tests read the result back from their own objects. The log sink is the one piece of global state
 * touched, and the test that installs it also has to remove it.
 */
#include <gtest/gtest.h>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Log/Log.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"

namespace {

using namespace outside::keyminder;
using namespace outside::wev;
using outside::Data;
using M = outside::keyminder::PublicKeyCredentialManager;

// Resident key, user verification, challenge, timeout and excluded credentials are left at their
// defaults, so a test that depends on one of them must set it on the returned copy.
JWXPublicKeyCredentialCreationOptions creation(std::optional<std::string> attestation) {
    JWXPublicKeyCredentialCreationOptions options;
    options.relyingPartyIdentifier = "example.com";
    options.userName = "alice";
    options.userIdentifier = Data{1, 2};
    options.userDisplayName = "Alice";
    options.supportedAlgorithmIdentifiers = {-7, -257};
    options.attestationPreference = std::move(attestation);
    return options;
}

// The attestation word is read differently for each credential kind. With a platform credential
// "direct" yields no value and "enterprise" is passed on; with a security key "direct" is passed
// on and an unknown word such as "fancy" becomes none. Kind 7 is neither, so both attestation and
// attachment stay without a value even though "direct" was asked for.
TEST(WevOptionConversion, AttestationByCredentialKind) {
    struct Case { std::int64_t kind; std::optional<std::string> preference; std::optional<std::int64_t> expected; std::optional<std::int64_t> attachment; };
    for (const auto& c : {Case{kCredentialKindPlatform, "direct", std::nullopt, kWevAttachmentPlatform},
                          Case{kCredentialKindPlatform, "enterprise", kWevAttestationEnterprise, kWevAttachmentPlatform},
                          Case{kCredentialKindSecurityKey, "", std::nullopt, kWevAttachmentCrossPlatform},
                          Case{kCredentialKindSecurityKey, "direct", kWevAttestationDirect, kWevAttachmentCrossPlatform},
                          Case{kCredentialKindSecurityKey, "fancy", kWevAttestationNone, kWevAttachmentCrossPlatform},
                          Case{7, "direct", std::nullopt, std::nullopt}}) {
        auto out = M::hzToWevCredentialCreationOptions(creation(c.preference), c.kind);
        EXPECT_EQ(out.attestation, c.expected) << c.kind << " " << c.preference.value_or("-");
        EXPECT_EQ(out.attachment, c.attachment);
        // Comparing vectors also fixes the order: the algorithms must come out in the sequence the
        // caller gave.
        EXPECT_EQ(out.algorithms, (std::vector<std::int64_t>{-7, -257}));
        // creation() sets no name for the relying party, so its identifier has to appear here.
        EXPECT_EQ(out.relyingPartyName, "example.com");
        EXPECT_EQ(out.userDisplayName, "Alice");
    }
}

TEST(WevOptionConversion, ResidentKeyAndUserVerification) {
    struct Case { std::int64_t residentKey; std::int64_t expected; };
    // Values 0 to 3 each have their own counterpart. The 9 lies outside that range and must fall
    // back to unset, the same result as 0.
    for (const auto& c : {Case{0, kWevResidentKeyUnset}, Case{1, kWevResidentKeyDiscouraged}, Case{2, kWevResidentKeyPreferred},
                          Case{3, kWevResidentKeyRequired}, Case{9, kWevResidentKeyUnset}}) {
        auto options = creation(std::nullopt);
        options.residentKeyPreference = c.residentKey;
        EXPECT_EQ(M::hzToWevCredentialCreationOptions(options, kCredentialKindPlatform).residentKey, c.expected) << c.residentKey;
    }
    auto options = creation(std::nullopt);
    EXPECT_FALSE(M::hzToWevCredentialCreationOptions(options, 1).userVerification);
    // An unknown word counts as preferred: "whatever" gives 1, just as "preferred" does.
    for (auto [text, value] : std::vector<std::pair<std::string, std::int64_t>>{
             {"required", 0}, {"preferred", 1}, {"discouraged", 2}, {"whatever", 1}}) {
        options.userVerificationPreference = text;
        EXPECT_EQ(M::hzToWevCredentialCreationOptions(options, 1).userVerification, value) << text;
    }
}

TEST(WevOptionConversion, DescriptorsCarryTheRightTransports) {
    auto options = creation(std::nullopt);
    // The first descriptor mixes usable transports with "hybrid" and an unknown word, the second
    // names none. The list is used again below as the allow list of an assertion.
    options.excludedCredentials = JWXPublicKeyCredentialDescriptorList{
        std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{1}, std::vector<std::string>{"usb", "hybrid", "bogus", "nfc"}),
        std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{2})};
    // For a platform credential the given transports are not translated at all: usb, hybrid, bogus
    // and nfc are replaced by the single value internal.
    auto platform = M::hzToWevCredentialCreationOptions(options, kCredentialKindPlatform);
    // Has to be an ASSERT, because the next line indexes the list and would read past its end if
    // it were empty.
    ASSERT_EQ(platform.excludeCredentials.size(), 2u);
    EXPECT_EQ(platform.excludeCredentials[0].transports, std::vector<std::int64_t>{kWevTransportInternal});
    // For a security key the list is filtered, not replaced. Usb and nfc survive in their order,
    // "hybrid" and "bogus" are dropped, and a descriptor without transports keeps an empty list
    // instead of receiving defaults.
    auto key = M::hzToWevCredentialCreationOptions(options, kCredentialKindSecurityKey);
    EXPECT_EQ(key.excludeCredentials[0].transports, (std::vector<std::int64_t>{kWevTransportUSB, kWevTransportNFC}));
    EXPECT_TRUE(key.excludeCredentials[1].transports.empty());

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", Data(32, 1), "required", options.excludedCredentials);
    auto request = M::hzToWevCredentialAssertionOptions(*assertion);
    EXPECT_EQ(request.attachment, kWevAttachmentCrossPlatform);
    EXPECT_EQ(request.userVerification, kWevUserVerificationRequired);
    ASSERT_TRUE(request.allowCredentials);
    EXPECT_EQ(request.allowCredentials->size(), 2u);
    // The options still hold two descriptors, so it is the unknown kind alone that empties the
    // allowed credentials. The attachment becomes "any" here, whereas creation with an unknown
    // kind leaves it without a value.
    assertion->kind = 5;
    EXPECT_TRUE(M::allowedCredentialsForAssertionOptions(*assertion).empty());
    EXPECT_EQ(M::hzToWevCredentialAssertionOptions(*assertion).attachment, kWevAttachmentAny);

    // In the opposite direction order and duplicates are kept and unknown numbers are skipped: 3
    // gives internal, each 0 gives usb, and 42 gives nothing, so four inputs yield three strings.
    EXPECT_EQ(M::hzTransportsFromWevTransports({3, 0, 0, 42}), (std::vector<std::string>{"internal", "usb", "usb"}));
}

// An empty list must reach the request as no list at all, exactly like an absent one.
TEST(WevOptionConversion, AnAllowListGoesToTheRequestOnlyWhenItNamesACredential) {
    struct Case { const char* name; std::optional<JWXPublicKeyCredentialDescriptorList> list; std::optional<std::size_t> expected; };
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"empty", JWXPublicKeyCredentialDescriptorList{}, std::nullopt},
        {"one", JWXPublicKeyCredentialDescriptorList{std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{4})}, 1u},
    };
    for (const auto& c : cases) {
        for (auto kind : {JWXPublicKeyCredentialAssertionOptions::kKindPlatform, JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey}) {
            auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(kind, "example.com", Data(32, 1), std::nullopt, c.list);
            auto request = M::hzToWevCredentialAssertionOptions(*options);
            // Turning the list into an optional size keeps two outcomes apart: a list that is
            // present but empty would give 0, which differs from the nullopt expected for a
            // missing list.
            EXPECT_EQ(request.allowCredentials ? std::optional<std::size_t>(request.allowCredentials->size()) : std::nullopt, c.expected)
                << c.name << " " << kind;
        }
    }
}

TEST(WevOptionConversion, ClientDataIsCompletedOnlyWhenMissing) {
    auto options = creation(std::nullopt);
    // These two bytes show which base64 alphabet is used. Their bits split into 62, 63 and 60,
    // which standard base64 writes as "+/8=" and the URL-safe form without padding as "-_8".
    options.challenge = Data{0xfb, 0xff};
    M::computeClientDataIfNeededForCreationOptions(options);
    ASSERT_TRUE(options.clientDataJSON && options.clientDataHash);
    // The text is compared byte for byte, member order and absence of spaces included, because the
    // hash is taken over exactly these bytes.
    EXPECT_EQ(std::string(options.clientDataJSON->begin(), options.clientDataJSON->end()),
              R"({"type":"webauthn.create","challenge":"-_8","origin":"https://example.com","crossOrigin":false})");
    auto digest = outside::crypto::Sha256::hash(*options.clientDataJSON);
    EXPECT_EQ(*options.clientDataHash, Data(digest.begin(), digest.end()));

    // A caller that supplies only a hash keeps it, and no JSON is generated beside it: a generated
    // text would not match a hash made from other client data.
    auto hashOnly = creation(std::nullopt);
    hashOnly.clientDataHash = Data(32, 9);
    M::computeClientDataIfNeededForCreationOptions(hashOnly);
    EXPECT_FALSE(hashOnly.clientDataJSON);
    EXPECT_EQ(*hashOnly.clientDataHash, Data(32, 9));

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(1, "example.com", Data{1}, std::nullopt, std::nullopt);
    M::computeClientDataIfNeededForAssertionOptions(*assertion);
    const auto hash = assertion->clientDataHash;
    ASSERT_TRUE(hash && assertion->clientDataJSON);
    EXPECT_NE(std::string(assertion->clientDataJSON->begin(), assertion->clientDataJSON->end()).find("\"webauthn.get\""), std::string::npos);
    // Despite its name, json holds the digest of the JSON text, to be compared with the stored
    // hash.
    auto json = outside::crypto::Sha256::hash(*assertion->clientDataJSON);
    EXPECT_EQ(*hash, Data(json.begin(), json.end()));

    auto assertionHashOnly = JWXPublicKeyCredentialAssertionOptions::withChallenge(1, "example.com", Data{1}, std::nullopt, std::nullopt);
    assertionHashOnly->clientDataHash = Data(32, 9);
    M::computeClientDataIfNeededForAssertionOptions(*assertionHashOnly);
    // The optional is compared without being dereferenced, so a hash that had been cleared would
    // show up as a failed expectation.
    EXPECT_EQ(assertionHashOnly->clientDataHash, Data(32, 9));
    EXPECT_FALSE(assertionHashOnly->clientDataJSON);
}

// Code 7 in the authorization domain changes both domain and code. The neighbouring code 6 must
// come back equal to what went in, which shows that the domain alone does not trigger the mapping.
TEST(WevOptionConversion, OnlyTheExcludeMatchIsPresentedAsInvalidState) {
    auto mapped = M::internalErrorToWevErrorIfApplicable(outside::Error(std::string(JWXAuthorizationErrorDomain), 7));
    EXPECT_TRUE(mapped.is(kWevErrorDomain, kWevErrorInvalidState));
    auto other = outside::Error(std::string(JWXAuthorizationErrorDomain), 6);
    EXPECT_EQ(M::internalErrorToWevErrorIfApplicable(other), other);
}

TEST(WevOptionConversion, ExtensionInputsCarryLargeBlobAndPRF) {
    using Assertion = JWXPublicKeyCredentialAssertionExtensionInputs;
    using Registration = JWXPublicKeyCredentialRegistrationExtensionInputs;
    const Data credentialA{0xA}, credentialB{0xB};
    // Begins with default outputs and lets the case fill in what should differ, so a field the
    // conversion sets by mistake makes the comparison fail.
    auto expected = [](auto fill) {
        WevExtensionInputs out;
        fill(out);
        return out;
    };
    // The inputs are local to the lambda and passed by pointer, so the converted value must not
    // depend on them after the return.
    auto assertion = [](auto fill) {
        Assertion inputs;
        fill(inputs);
        return M::wevExtensionInputsFromJWXAssertionExtensions(&inputs);
    };
    auto registration = [](auto fill) {
        Registration inputs;
        fill(inputs);
        return M::wevExtensionInputsFromJWXRegistrationExtensions(&inputs);
    };
    struct Case {
        const char* name;
        WevExtensionInputs converted;
        WevExtensionInputs expected;
    } cases[] = {
        {"no assertion inputs", M::wevExtensionInputsFromJWXAssertionExtensions(nullptr), {}},
        {"empty assertion inputs", assertion([](Assertion&) {}), {}},
        {"empty registration inputs", registration([](Registration&) {}), {}},
        {"a largeBlob write sets only write",
         assertion([](Assertion& in) { in.largeBlob = Assertion::LargeBlob{Assertion::LargeBlob::Write{Data{1, 2}}}; }),
         expected([](WevExtensionInputs& out) { out.largeBlob = WevLargeBlobInputs{std::nullopt, false, Data{1, 2}}; })},
        {"a largeBlob read sets only read", assertion([](Assertion& in) { in.largeBlob = Assertion::LargeBlob{Assertion::LargeBlob::Read{}}; }),
         expected([](WevExtensionInputs& out) { out.largeBlob = WevLargeBlobInputs{std::nullopt, true, std::nullopt}; })},
        {"a preferred largeBlob at registration sets only its support",
         registration([](Registration& in) { in.largeBlob = Registration::LargeBlob{}; }),
         expected([](WevExtensionInputs& out) { out.largeBlob = WevLargeBlobInputs{"preferred", false, std::nullopt}; })},
        {"a required largeBlob at registration",
         registration([](Registration& in) { in.largeBlob = Registration::LargeBlob{Registration::LargeBlob::SupportRequirement::required}; }),
         expected([](WevExtensionInputs& out) { out.largeBlob = WevLargeBlobInputs{"required", false, std::nullopt}; })},
        {"a registration PRF without values asks for support and evaluates nothing",
         registration([](Registration& in) { in.prf = Registration::PRF{}; }), expected([](WevExtensionInputs& out) { out.prf = true; })},
        {"a registration PRF with one salt has no second",
         registration([](Registration& in) { in.prf = Registration::PRF{true, Registration::PRF::InputValues{Data{1}, std::nullopt}, {}}; }),
         expected([](WevExtensionInputs& out) {
             out.prf = true;
             // The absent second salt has to stay nullopt and not turn into empty data.
             out.eval = WevPRFInputValues{Data{1}, std::nullopt};
         })},
        {"an assertion PRF evaluates its salts, per credential too, without the support flag",
         assertion([&](Assertion& in) {
             // Credential A has one salt and B has two. The missing second salt of A must stay
             // missing and not be filled from the general pair 1 and 2.
             in.prf = Assertion::PRF{Assertion::PRF::InputValues{Data{1}, Data{2}},
                                     std::map<Data, Assertion::PRF::InputValues>{{credentialA, {Data{3}, std::nullopt}},
                                                                                 {credentialB, {Data{4}, Data{5}}}}};
         }),
         expected([&](WevExtensionInputs& out) {
             out.eval = WevPRFInputValues{Data{1}, Data{2}};
             out.evalByCredential = {{credentialA, {Data{3}, std::nullopt}}, {credentialB, {Data{4}, Data{5}}}};
         })},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.converted == c.expected) << c.name;
}

// All options handed over together end up with one shared preference. An unset or unknown value
// counts as preferred, but "discouraged" beside "preferred" gives required, not the milder of the
// two.
TEST(WevOptionConversion, OneUserVerificationForAllAssertionOptions) {
    auto options = [](std::optional<std::string> preference, bool prf = false) {
        auto one = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform,
                                                                         "example.com", Data(32, 1), std::move(preference), std::nullopt);
        // A default-constructed PRF input on one of the options is enough to raise the whole group
        // to required.
        if (prf) {
            one->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
            one->extensions->prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{};
        }
        return one;
    };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>> options;
        std::string expected;
    } cases[] = {
        {"preferred and unset", {options("preferred"), options(std::nullopt)}, "preferred"},
        {"discouraged beside preferred", {options("discouraged"), options("preferred")}, "required"},
        {"required beside preferred", {options("preferred"), options("required")}, "required"},
        {"a PRF input", {options("preferred", true), options("preferred")}, "required"},
        {"an unknown word", {options("sometimes")}, "preferred"},
    };
    for (const auto& c : cases) {
        // The preference is written into the options themselves. The case holds shared pointers,
        // so the loop below sees the new values although the case is const.
        M(false, nullptr).computeUserVerificationForAssertionOptions(c.options);
        for (const auto& one : c.options) EXPECT_EQ(one->userVerificationPreference, c.expected) << c.name;
    }
}

}  // namespace

namespace {

TEST(WevOptionConversion, TimeoutsAreCopiedAndTheLegacyAppIDIsLeftToTheAssertion) {
    auto options = creation(std::nullopt);
    EXPECT_FALSE(M::hzToWevCredentialCreationOptions(options, kCredentialKindSecurityKey).timeoutSeconds);
    // The fraction must survive: 42.5 may not be cut to whole seconds.
    options.timeout = 42.5;
    EXPECT_EQ(M::hzToWevCredentialCreationOptions(options, kCredentialKindSecurityKey).timeoutSeconds, 42.5);

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", Data(32, 1), std::nullopt, std::nullopt);
    assertion->timeout = 30;
    assertion->appIDForSecurityKeys = "https://example.com/app-id.json";
    const auto request = M::hzToWevCredentialAssertionOptions(*assertion);
    EXPECT_EQ(request.timeoutSeconds, 30.0);
    // Beginning the assertion replaces the extension inputs by the appid alone; the
    // conversion itself carries only largeBlob and PRF.
    EXPECT_FALSE(request.extensions.appid);
}

TEST(WevOptionConversion, AnUnknownLargeBlobRequirementIsAFaultAndSetsNothing) {
    using Registration = JWXPublicKeyCredentialRegistrationExtensionInputs;
    // Declared before the sink because the sink's lambda captures it by reference.
    std::vector<std::pair<outside::log::Level, std::string>> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.emplace_back(r.level, r.message); });
    Registration inputs;
    // The cast produces a value that matches no named requirement, to reach the branch for unknown
    // ones.
    inputs.largeBlob = Registration::LargeBlob{static_cast<Registration::LargeBlob::SupportRequirement>(7)};
    const auto converted = M::wevExtensionInputsFromJWXRegistrationExtensions(&inputs);
    // The sink is removed before the first ASSERT. A failing ASSERT returns from the test at once,
    // and a sink still installed would then refer to the destroyed vector.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(converted.largeBlob);
    // The largeBlob entry is present but equal to a default one: no support word, no read and no
    // write.
    EXPECT_EQ(*converted.largeBlob, WevLargeBlobInputs{});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::make_pair(outside::log::Level::Fault, std::string("Unknown largeBlob operation")));
}

}  // namespace
