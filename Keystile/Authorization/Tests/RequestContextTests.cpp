// Validation and merging of requests into the agent's request context: one table for every
// accepted combination and every message.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

using outside::Data;
using Requests = HZAuthorizationController::Requests;

namespace {

using RequestPtr = std::shared_ptr<HZAuthorizationRequest>;

RequestPtr password() { return HZAuthorizationPasswordProvider().createRequest(); }
RequestPtr vendor() { return HZAuthorizationZanticIDProvider().createRequest(); }
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest> platformRegistration(std::string rp = "example.com") {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(rp)->createCredentialRegistrationRequestWithChallenge(
        Data{1}, "alice", Data{2});
}
std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest> platformAssertion(std::string rp = "example.com") {
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(rp)->createCredentialAssertionRequestWithChallenge(Data{1});
}
std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest> keyRegistration(std::string rp = "example.com") {
    auto r = std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(rp)->createCredentialRegistrationRequestWithChallenge(
        Data{1}, "Alice", "alice", Data{2});
    // The registration must name at least one algorithm. The table's row that sets an empty list
    // gets the "No algorithms specified" error, so this default keeps the other rows clear of that
    // check.
    r->setCredentialParameters({std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(-7)});
    return r;
}
std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest> keyAssertion(std::string rp = "example.com") {
    return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(rp)->createCredentialAssertionRequestWithChallenge(Data{1});
}
// The default holds one contact kind so that the request is valid on its own. A caller that passes
// {} gets an empty list, not the default, and that is how the table reaches the message about
// contact identifiers.
RequestPtr account(std::vector<HZContactIdentifierRequest> kinds = {HZContactIdentifierRequest::email}) {
    return std::make_shared<HZAuthorizationAccountCreationProvider>()->createPlatformPublicKeyCredentialRegistrationRequest(
        std::move(kinds), true, "example.com", Data{1}, Data{2});
}
// T is deduced from the argument, so the change sees the concrete request type and can call
// setters that the base type need not have. The same object is then returned as a RequestPtr;
// nothing is copied, so a request handed in by the caller would be changed too.
template <typename T, typename F>
RequestPtr with(std::shared_ptr<T> request, F change) {
    change(*request);
    return request;
}

// These messages are compared with localizedDescription() as whole strings, so a change to the
// wording, even to its punctuation, has to be made here as well.
const std::string kDuplicate = "Found duplicate requests. Only one of each type of request is currently supported.";
const std::string kAccountOnly = "Account registration requests cannot be used with other types of requests.";
const std::string kRegistrationOnly = "Registration requests cannot be used with other types of requests.";
const std::string kSameRP = "All Public Key Credential requests must use the same relyingPartyIdentifier.";
const std::string kNeedRP = "All Public Key Credential requests must specify a relyingPartyIdentifier.";
const std::string kOverrides = "Proxy sheet overrides are only available for security key requests.";

}  // namespace

// Each row builds a request list, merges it through a fresh controller and compares either the
// merged type bits or the error text. To cover a new rule, add a row; the loop below needs no
// change.
TEST(RequestContext, ValidatesAndMergesRequests) {
    struct Case {
        const char* name;
        // A function rather than a ready list, so the requests are built when the row runs and no
        // two rows share a request object that a setter could change.
        std::function<Requests()> requests;
        // The alternative held here also picks the branch of the loop: a number means the merge
        // must succeed, a string means it must fail with that text.
        std::variant<std::uint64_t, std::string> expected;  // request types, or the error message
        // Sets controller fields, such as sheet overrides, before the merge. Rows that leave it
        // null use the controller as it was made.
        std::function<void(HZAuthorizationController&)> fields = nullptr;
    };
    // The numbers are sums of one bit per kind: password 1, vendor 2, platform registration 4,
    // platform assertion 8, security-key registration 16, security-key assertion 32, account
    // creation 512. Platform and security-key assertions together give 8 + 32 = 40. Order counts:
    // a platform registration followed by a password gives 4 + 1 = 5, while the reverse order is
    // refused, and account creation has to come before the vendor request to give 512 + 2 = 514.
    const Case cases[] = {
        {"empty list", [] { return Requests{}; }, std::uint64_t{0}},
        {"password then platform registration", [] { return Requests{password(), platformRegistration()}; }, kRegistrationOnly},
        {"platform registration then password", [] { return Requests{platformRegistration(), password()}; }, std::uint64_t{5}},
        {"account creation then vendor account", [] { return Requests{account(), vendor()}; }, std::uint64_t{514}},
        {"vendor account then account creation", [] { return Requests{vendor(), account()}; }, kAccountOnly},
        {"account creation then assertion", [] { return Requests{account(), platformAssertion()}; }, kAccountOnly},
        {"account creation then registration", [] { return Requests{account(), keyRegistration()}; }, kAccountOnly},
        {"platform and security-key assertions", [] { return Requests{platformAssertion(), keyAssertion()}; }, std::uint64_t{40}},
        {"platform and security-key registrations", [] { return Requests{platformRegistration(), keyRegistration()}; }, std::uint64_t{20}},
        {"registration then assertion", [] { return Requests{platformRegistration(), platformAssertion()}; }, kRegistrationOnly},
        {"assertion then registration", [] { return Requests{platformAssertion(), keyRegistration()}; }, kRegistrationOnly},
        {"two password requests", [] { return Requests{password(), password()}; }, kDuplicate},
        {"password and vendor only", [] { return Requests{password(), vendor()}; }, std::uint64_t{3}},
        {"direct attestation", [] { return Requests{with(platformRegistration(), [](auto& r) { r.setAttestationPreference("direct"); })}; },
         std::string("Passkeys do not support attestation.")},
        {"indirect attestation", [] { return Requests{with(platformRegistration(), [](auto& r) { r.setAttestationPreference("indirect"); })}; },
         std::string("Passkeys do not support attestation.")},
        {"enterprise attestation", [] { return Requests{with(platformRegistration(), [](auto& r) { r.setAttestationPreference("enterprise"); })}; },
         std::uint64_t{4}},
        {"security key without algorithms", [] { return Requests{with(keyRegistration(), [](auto& r) { r.setCredentialParameters({}); })}; },
         std::string("No algorithms specified for HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest.")},
        {"account creation without contact identifiers", [] { return Requests{account({})}; },
         std::string("At least one contact identifier must be specified in `acceptedContactIdentifiers` for "
                     "HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest.")},
        {"different relying parties", [] { return Requests{platformAssertion("example.com"), keyAssertion("example.org")}; }, kSameRP},
        {"registrations for different relying parties", [] { return Requests{platformRegistration("a.example"), keyRegistration("b.example")}; },
         kSameRP},
        {"public key request without relying party", [] { return Requests{platformAssertion("")}; }, kNeedRP},
        // Preference tokens are the agent's business: any string passes.
        {"unknown user verification preference",
         [] { return Requests{with(platformAssertion(), [](auto& r) { r.setUserVerificationPreference("sometimes"); })}; }, std::uint64_t{8}},
        {"unknown resident key preference",
         [] { return Requests{with(keyRegistration(), [](auto& r) { r.setResidentKeyPreference("Required"); })}; }, std::uint64_t{16}},
        {"sheet title override with a security-key assertion", [] { return Requests{keyAssertion()}; }, std::uint64_t{32},
         [](auto& f) { f.setProxySheetTitleOverride("Sign in"); }},
        {"sheet title override with a password request", [] { return Requests{password()}; }, kOverrides,
         [](auto& f) { f.setProxySheetTitleOverride("Sign in"); }},
        {"alternative icon with a platform assertion", [] { return Requests{platformAssertion()}; }, kOverrides,
         [](auto& f) { f.setUseAlternativeSecurityKeysIcon(true); }},
        {"no-credentials overrides are allowed everywhere", [] { return Requests{password()}; }, std::uint64_t{1},
         [](auto& f) { f.setProxySheetNoCredentialsErrorMessageOverride("None"); }},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure reported in this turn of the loop, since the
        // assertions themselves do not print it.
        SCOPED_TRACE(c.name);
        // The password request only serves to make a controller. The list under test is passed
        // separately, and the controller's own request does not enter the result: the empty list
        // must give 0, not 1.
        auto controller = HZAuthorizationController::make({password()});
        // The fields have to be set before the merge, because the overrides are checked against
        // the kinds in the list. A sheet title passes with a security-key assertion and is refused
        // with a password request.
        if (c.fields) c.fields(*controller);
        auto context = controller->test_requestContextWithRequests(c.requests());
        // get_if gives null when the row holds a string, which sends the row to the error branch.
        if (const auto* types = std::get_if<std::uint64_t>(&c.expected)) {
            // A failed ASSERT leaves the whole test, so later rows do not run. It is needed here
            // because the next line dereferences the context, and that is valid only on success.
            ASSERT_TRUE(context.ok()) << context.error().debugDescription();
            EXPECT_EQ((*context)->requestTypes, *types);
        } else {
            ASSERT_FALSE(context.ok());
            // Every refusal in the table carries the same domain and code 1004, so the text
            // compared next is what tells one rule from another.
            EXPECT_TRUE(context.error().is(HZAuthorizationErrorDomain, 1004));
            EXPECT_EQ(context.error().localizedDescription(), std::get<std::string>(c.expected));
        }
    }
}

// With the record installed below, two password requests pass, although the table above expects
// the duplicate message for the same list.
TEST(RequestContext, OlderAppsMayRepeatAKind) {
    // The lookup is shared by the whole process. setLookup hands back the one it replaces, which
    // must be kept in order to restore it.
    auto previous = HZApplicationCompatibility::setLookup([] {
        return outside::Result<HZRunningApplicationRecord>(HZRunningApplicationRecord{1, "14.0", false});
    });
    auto controller = HZAuthorizationController::make({password()});
    auto context = controller->test_requestContextWithRequests({password(), password()});
    // Restored before the first assertion, because a failed ASSERT returns at once and would leave
    // the replaced lookup in place for the tests that run later.
    HZApplicationCompatibility::setLookup(previous);
    ASSERT_TRUE(context.ok());
    // Types are combined as bits, not added: two password requests give 1 | 1 = 1, where a sum
    // would give 2, the vendor bit.
    EXPECT_EQ((*context)->requestTypes, 1u);
}

// Merges a platform and a security-key assertion and checks that what was set on the controller
// and on a single request both arrive in the one context.
TEST(RequestContext, CarriesOptionsAndClaimsIntoTheContext) {
    auto controller = HZAuthorizationController::make({password()});
    controller->setProxiedBundleIdentifier("com.example.app");
    controller->setProxiedAppName("Example");
    auto assertion = platformAssertion();
    // Set on the platform assertion alone; the merged context must still carry it although the
    // second request has none.
    assertion->setAuthenticatedContext(std::make_shared<JWXLocalAuthenticationContext>(Data{9}));
    auto context = controller->test_requestContextWithRequests({assertion, keyAssertion()});
    ASSERT_TRUE(context.ok());
    // Two dereferences: the first takes the shared pointer out of the result, the second the
    // context out of the pointer.
    const auto& c = **context;
    EXPECT_EQ(c.relyingPartyIdentifier, "example.com");
    // Both option sets must exist before their kinds are read below. The two requests fill
    // separate members, so neither overwrites the other.
    ASSERT_TRUE(c.platformKeyCredentialAssertionOptions && c.securityKeyCredentialAssertionOptions);
    // Kind 1 marks the platform options and kind 2 the security-key options, so a swap of the two
    // members would show here.
    EXPECT_EQ(c.platformKeyCredentialAssertionOptions->kind, 1);
    EXPECT_EQ(c.securityKeyCredentialAssertionOptions->kind, 2);
    ASSERT_TRUE(c.authenticatedContext);
    EXPECT_EQ(c.proxiedClaims.bundleIdentifier, "com.example.app");
    EXPECT_EQ(c.proxiedClaims.appName, "Example");
    // Test options exist only in an internal build's test mode.
    EXPECT_FALSE(c.testOptions);
}

// Test options follow the process's password manager test mode, in internal builds only.
TEST(RequestContext, TestOptionsFollowThePasswordManagerTestMode) {
    // Checked first, while the mode is still off: without it there are no test options in any
    // build.
    EXPECT_EQ(HZAuthorizationController::testOptionsIfNeeded(), nullptr);
    // A switch for the whole process. The options and the context are both produced while it is
    // on, since each of them is compared with the build's answer below.
    KRTProcessInfo::setRunsInPasswordManagerTestMode(true);
    const auto options = HZAuthorizationController::testOptionsIfNeeded();
    auto controller = HZAuthorizationController::make({password()});
    auto context = controller->test_requestContextWithRequests({password()});
    // Switched off again before any assertion that could leave the test early, so that later tests
    // find the mode off.
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
    ASSERT_TRUE(context.ok());
    // The expectation follows the build: where test options are available they must be present,
    // elsewhere they must be null even with the mode on. The same test therefore runs in both
    // kinds of build.
    EXPECT_EQ(options != nullptr, JWXCredentialRequestTestOptions::availableInThisBuild());
    EXPECT_EQ((*context)->testOptions != nullptr, JWXCredentialRequestTestOptions::availableInThisBuild());
}
