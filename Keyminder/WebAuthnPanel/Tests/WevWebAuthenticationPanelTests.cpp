/*
 * Runs registration and assertion ceremonies against a scripted security key and a scripted
 * delegate, then checks what each of them recorded along with the result passed to the completion
 * callback. A test fills in the scripts first, starts a ceremony, runs the test scheduler until
 * idle and only then reads the records; the fixture's helper does the last two for assertions. The
 * tests at the end call the panel's static byte-level functions directly and need no device,
 * delegate or scheduler.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

namespace {

using namespace outside::wev;
using outside::Data;
using outside::Error;
using outside::Result;

// A security key with scripted answers; it needs `requiredPIN` when one is set.
struct FakeDevice : WevAuthenticatorDevice {
    std::optional<std::string> requiredPIN;
    std::vector<DeviceAssertion> assertions;
    std::optional<Error> failure;
    // When set, the relying party whose credentials the key holds; others find none.
    std::optional<std::string> holdsCredentialsFor;
    std::vector<DeviceAssertionRequest> assertionRequests;
    std::vector<DeviceRegistrationRequest> registrationRequests;
    int cancels = 0;

    // A key without a required PIN accepts whatever it is sent. Otherwise a missing PIN and a
    // wrong one give different errors, which lets a test tell a first prompt from a repeated one.
    std::optional<Error> pinCheck(const std::optional<std::string>& pin) {
        if (!requiredPIN) return std::nullopt;
        if (!pin) return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINRequired);
        if (*pin != *requiredPIN) return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINInvalid);
        return std::nullopt;
    }
    Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override {
        // Recorded before any check, so refused attempts count too; tests rely on this to see the
        // exact sequence of requests.
        assertionRequests.push_back(request);
        if (auto e = pinCheck(request.pin)) return *e;
        // Comes after the PIN check: a key with both a PIN and a scripted failure reports the
        // failure only once the PIN is right.
        if (failure) return *failure;
        // An exact string comparison. The allow list is not consulted here, so a test that cares
        // about it has to look at the recorded request.
        if (holdsCredentialsFor && *holdsCredentialsFor != request.relyingPartyIdentifier)
            return Error(std::string(kDeviceErrorDomain), kDeviceErrorNoCredentials);
        return assertions;
    }
    Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest& request) override {
        registrationRequests.push_back(request);
        if (auto e = pinCheck(request.pin)) return *e;
        if (failure) return *failure;
        // 37 bytes is the fixed part of authenticator data: a 32-byte hash, one flags byte and a
        // 4-byte counter. The registration test counts on this length.
        return DeviceRegistration{Data{1, 2, 3}, Data(37, 0xaa)};
    }
    // Stays at 7 even after a wrong PIN, so two prompts in one ceremony both show 7.
    std::optional<std::uint64_t> pinRetries() override { return 7; }
    // Only counts. The fake's answers do not change after a cancel, so dropping a late answer is
    // left to the panel.
    void cancel() override { ++cancels; }
};

struct RecordingDelegate : WevWebAuthenticationPanelDelegate {
    std::vector<std::int64_t> updates;
    std::vector<std::int64_t> dismissals;
    std::vector<std::uint64_t> pinRequests;
    std::vector<std::string> pins;  // answers, in order
    std::size_t chooseIndex = 0;    // index chosen among several; past the end chooses nothing
    std::size_t candidates = 0;

    void panelUpdate(WevWebAuthenticationPanel&, std::int64_t update) override { updates.push_back(update); }
    void panelSelectAssertionResponse(WevWebAuthenticationPanel&, std::vector<std::shared_ptr<WevAssertionResponse>> responses,
                                      std::int64_t source, std::function<void(std::shared_ptr<WevAssertionResponse>)> done) override {
        EXPECT_EQ(source, kSourceSecurityKey);
        candidates = responses.size();
        // Answers before returning, so the choice needs no further scheduling. With two
        // candidates, index 1 gives the second and index 5 gives null, meaning nothing chosen.
        done(chooseIndex < responses.size() ? responses[chooseIndex] : nullptr);
    }
    void panelDismiss(WevWebAuthenticationPanel&, std::int64_t result) override { dismissals.push_back(result); }
    void panelRequestLAContext(WevWebAuthenticationPanel&, std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>)> done) override {
        done(nullptr);
    }
    void panelRequestPIN(WevWebAuthenticationPanel&, std::uint64_t retries, std::function<void(std::string)> done) override {
        pinRequests.push_back(retries);
        // Answers are taken from the front. Once the script runs out the reply is a blank string,
        // which stands for a user who entered nothing.
        std::string answer = pins.empty() ? std::string() : pins.front();
        if (!pins.empty()) pins.erase(pins.begin());
        done(answer);
    }
    void panelRequestNewPIN(WevWebAuthenticationPanel&, std::uint64_t, std::function<void(std::string)> done) override { done(""); }
};

// The id seeds every byte field, so data mixed up between candidates shows. For id 2 the
// credential ID is {2}, the signature {0x30, 2}, the user handle {2, 2} and the display name
// "Display 2".
DeviceAssertion assertionFor(std::uint8_t id, std::string name) {
    return DeviceAssertion{Data{id}, Data(37, id), Data{0x30, id}, Data{id, id}, std::move(name), "Display " + std::to_string(id)};
}

class PanelTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the panel and destroyed after it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<WevWebAuthenticationPanel> panel;
    std::vector<Result<std::shared_ptr<WevAssertionResponse>>> results;

    void SetUp() override {
        // The lambda captures the fixture and reads `device` when it is called, not when the panel
        // is made.
        panel = WevWebAuthenticationPanel::make([this] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{device}; });
        panel->setDelegate(delegate);
    }
    void assertWith(WevRequestOptions options = {}) {
        // Fills in a default only when the test left the identifier blank, so a test can still
        // name its own relying party.
        if (options.relyingPartyIdentifier.empty()) options.relyingPartyIdentifier = "example.com";
        // Results are appended rather than overwritten, so a ceremony that completes twice shows
        // up as a size of 2.
        panel->getAssertion(0, Data(32, 0x42), options, [this](auto result) { results.push_back(std::move(result)); });
        scheduler.runUntilIdle();
    }
};

TEST_F(PanelTest, OneCandidateIsTheResultAndTheRequestReachesTheDevice) {
    device->assertions = {assertionFor(1, "alice")};
    WevRequestOptions options;
    options.allowCredentials = std::vector<WevCredentialDescriptor>{{Data{1}, {}}};
    options.userVerification = kWevUserVerificationRequired;
    assertWith(options);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0].value()->rawId, Data{1});
    EXPECT_EQ(results[0].value()->name, "alice");
    ASSERT_EQ(device->assertionRequests.size(), 1u);
    // The descriptor's identifier alone must reach the device, as a plain list of IDs.
    EXPECT_EQ(device->assertionRequests[0].allowedCredentialIDs, std::vector<Data>{Data{1}});
    EXPECT_TRUE(device->assertionRequests[0].requireUserVerification);
    // The delegate is told 0 when a ceremony succeeds; the tests for nothing chosen and for
    // cancelling expect 1.
    EXPECT_EQ(delegate->dismissals, std::vector<std::int64_t>{0});
}

TEST_F(PanelTest, SeveralCandidatesAreChosenByTheDelegate) {
    device->assertions = {assertionFor(1, "alice"), assertionFor(2, "bob")};
    // Picks the second candidate, so a panel that simply returned the first would fail here.
    delegate->chooseIndex = 1;
    assertWith();
    EXPECT_EQ(delegate->candidates, 2u);
    ASSERT_TRUE(results.at(0));
    EXPECT_EQ(results[0].value()->name, "bob");
}

TEST_F(PanelTest, NothingChosenIsNotAllowed) {
    device->assertions = {assertionFor(1, "alice"), assertionFor(2, "bob")};
    delegate->chooseIndex = 5;
    assertWith();
    ASSERT_FALSE(results.at(0));
    EXPECT_TRUE(results[0].error().is(kWevErrorDomain, kWevErrorNotAllowed));
    EXPECT_EQ(delegate->dismissals, std::vector<std::int64_t>{1});
}

TEST_F(PanelTest, PINIsAskedForRetriedAndAccepted) {
    device->requiredPIN = "1234";
    device->assertions = {assertionFor(1, "alice")};
    delegate->pins = {"0000", "1234"};
    assertWith();
    ASSERT_TRUE(results.at(0));
    // The first request carries no PIN and leads to the first prompt. "0000" is refused, which
    // gives the invalid update and the second prompt; "1234" then passes.
    EXPECT_EQ(delegate->pinRequests, (std::vector<std::uint64_t>{7, 7}));
    EXPECT_EQ(delegate->updates, (std::vector<std::int64_t>{kUpdatePINInvalid, kUpdatePINAccepted}));
}

TEST_F(PanelTest, NoPINEnteredEndsTheCeremony) {
    device->requiredPIN = "1234";
    assertWith();
    ASSERT_FALSE(results.at(0));
    // A blank answer to the prompt counts as the user backing out, so the error is cancelled and
    // not the not-allowed one used when a key has no credential.
    EXPECT_TRUE(results[0].error().is(kWevErrorDomain, kWevErrorCancelled));
}

TEST_F(PanelTest, NoKeyAndNoCredentialFail) {
    device->failure = Error(std::string(kDeviceErrorDomain), kDeviceErrorNoCredentials);
    assertWith();
    ASSERT_FALSE(results.at(0));
    EXPECT_TRUE(results[0].error().is(kWevErrorDomain, kWevErrorNotAllowed));
    EXPECT_EQ(delegate->updates, std::vector<std::int64_t>{kUpdateNoCredentialsFound});

    auto empty = WevWebAuthenticationPanel::make([] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{}; });
    std::optional<Result<std::shared_ptr<WevAssertionResponse>>> none;
    // The scheduler is not run before the check below, so a panel without any device has to
    // complete before this call returns.
    empty->getAssertion(0, Data(32, 1), {}, [&](auto r) { none = std::move(r); });
    ASSERT_TRUE(none && !*none);
    EXPECT_TRUE(none->error().is(kWevErrorDomain, kWevErrorNotAllowed));
}

TEST_F(PanelTest, LegacyAppIDIsTriedWhenTheRelyingPartyFindsNoCredential) {
    const std::string legacy = "https://login.example.com/app-id.json";
    struct Case {
        const char* name;
        std::optional<std::string> keyHolds;  // the relying party the key's credential is under
        std::optional<std::string> appid;
        bool allowList;
        std::vector<std::string> askedFor;    // relying parties the key is asked for, in order
        std::optional<bool> reported;         // "appid" in the answer; nothing: absent
        bool succeeds;
    };
    // The app identifier is tried only after the relying party finds nothing, and only with an
    // allow list and an https URL on the same site, as login.example.com is for example.com. In
    // the "empty allow list", "another site" and "not https" rows the key does hold a credential
    // under the identifier, so a wrongly made second request would succeed and show in both
    // `askedFor` and `succeeds`.
    const Case cases[] = {
        {"found under the relying party", "example.com", legacy, true, {"example.com"}, false, true},
        {"found under the app identifier", legacy, legacy, true, {"example.com", legacy}, true, true},
        {"found under neither", "other.com", legacy, true, {"example.com", legacy}, std::nullopt, false},
        {"no extension", legacy, std::nullopt, true, {"example.com"}, std::nullopt, false},
        {"empty allow list", legacy, legacy, false, {"example.com"}, std::nullopt, false},
        {"another site", "https://evil.test/id", "https://evil.test/id", true, {"example.com"}, std::nullopt, false},
        {"not https", "http://example.com/id", "http://example.com/id", true, {"example.com"}, std::nullopt, false},
        {"not a URL", "example.com", "example.com", true, {"example.com"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already been set up once, so each case replaces both fakes and calls
        // SetUp() again to build a panel around them. Without this, requests and updates from
        // earlier cases would add up.
        device = std::make_shared<FakeDevice>();
        device->holdsCredentialsFor = c.keyHolds;
        device->assertions = {assertionFor(1, "alice")};
        delegate = std::make_shared<RecordingDelegate>();
        SetUp();
        results.clear();
        WevRequestOptions options;
        options.extensions.appid = c.appid;
        // When the case has no allow list the optional stays unset, so the panel sees no list at
        // all.
        if (c.allowList) options.allowCredentials = std::vector<WevCredentialDescriptor>{{Data{1}, {}}};
        assertWith(options);
        std::vector<std::string> asked;
        for (const auto& request : device->assertionRequests) asked.push_back(request.relyingPartyIdentifier);
        EXPECT_EQ(asked, c.askedFor);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(bool(results[0]), c.succeeds);
        if (!c.succeeds) {
            EXPECT_TRUE(results[0].error().is(kWevErrorDomain, kWevErrorNotAllowed));
            // One update is expected even when both identifiers were asked for, as in the "found
            // under neither" case.
            EXPECT_EQ(delegate->updates, std::vector<std::int64_t>{kUpdateNoCredentialsFound});
            continue;
        }
        // A null pointer means the output is absent, which differs from a reported false: false
        // says the extension was requested but the relying party's own identifier matched.
        const auto* flag = results[0].value()->clientExtensionOutputs.find("appid");
        ASSERT_EQ(flag != nullptr, c.reported.has_value());
        if (flag) {
            EXPECT_EQ(flag->asBool(), c.reported);
        }
    }
}

TEST_F(PanelTest, LegacyAppIDRetryKeepsThePINAndReportsEveryCandidate) {
    const std::string legacy = "https://example.com/app-id.json";
    device->requiredPIN = "1234";
    device->holdsCredentialsFor = legacy;
    device->assertions = {assertionFor(1, "alice"), assertionFor(2, "bob")};
    delegate->pins = {"1234"};
    WevRequestOptions options;
    options.extensions.appid = legacy;
    options.allowCredentials = std::vector<WevCredentialDescriptor>{{Data{1}, {}}, {Data{2}, {}}};
    assertWith(options);
    ASSERT_TRUE(results.at(0));
    EXPECT_EQ(delegate->candidates, 2u);
    EXPECT_EQ(results[0].value()->clientExtensionOutputs.find("appid")->asBool(), true);
    // The first request fails for want of a PIN, the second has the PIN but finds nothing under
    // example.com, and the third finds both candidates under the app identifier. One scripted PIN
    // must serve the last two.
    ASSERT_EQ(device->assertionRequests.size(), 3u);  // without PIN, then both identifiers with it
    EXPECT_EQ(device->assertionRequests[2].relyingPartyIdentifier, legacy);
    EXPECT_EQ(device->assertionRequests[2].pin, "1234");
    // The miss under the first identifier is not announced, because the retry succeeds.
    EXPECT_EQ(delegate->updates, std::vector<std::int64_t>{kUpdatePINAccepted});
}

TEST_F(PanelTest, CancelCompletesOnceAndLateDeviceAnswersAreDropped) {
    device->assertions = {assertionFor(1, "alice")};
    WevRequestOptions options;
    options.relyingPartyIdentifier = "example.com";
    // Started directly and not through assertWith(), which would run the scheduler and finish the
    // ceremony before it could be cancelled.
    panel->getAssertion(0, Data(32, 0x42), options, [this](auto result) { results.push_back(std::move(result)); });
    panel->cancel();
    // The second cancel must change nothing: the device sees one cancel, the delegate one
    // dismissal and the caller one result.
    panel->cancel();
    // Lets any work still queued run after the cancel; an answer from the key at this point must
    // not add a second result.
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].error().is(kWevErrorDomain, kWevErrorCancelled));
    EXPECT_EQ(device->cancels, 1);
    EXPECT_EQ(delegate->dismissals, std::vector<std::int64_t>{1});
}

TEST_F(PanelTest, RegistrationGivesANoneAttestationObject) {
    std::optional<Result<std::shared_ptr<WevRegistrationResponse>>> result;
    WevCreationOptions options;
    options.relyingPartyIdentifier = "example.com";
    options.userHandle = Data{9};
    options.algorithms = {-7};
    options.residentKey = kWevResidentKeyRequired;
    panel->makeCredential(0, Data(32, 3), options, [&](auto r) { result = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(result->value()->rawId, (Data{1, 2, 3}));
    const Data& object = result->value()->attestationObject;
    // a3 63 "fmt" 64 "none" 67 "attStmt" a0 68 "authData" 58 25 <37 bytes>
    ASSERT_EQ(object.size(), 1u + 4 + 5 + 8 + 1 + 9 + 2 + 37);
    EXPECT_EQ(object[0], 0xa3);
    // The map head, "fmt" and "none" take 1 + 4 + 5 + 8 = 18 bytes, so the empty attStmt map is at
    // 18. Its own byte and the 9 bytes of "authData" put the byte string's head at 28, its length
    // at 29 and the data from 30.
    EXPECT_EQ(object[18], 0xa0);
    EXPECT_EQ(object[28], 0x58);
    EXPECT_EQ(object[29], 37);
    EXPECT_TRUE(device->registrationRequests.at(0).residentKey);
}

TEST_F(PanelTest, RegistrationErrors) {
    struct Case { std::vector<std::int64_t> algorithms; std::optional<std::int64_t> deviceError; std::int64_t expected; };
    // In the first case the key would answer, so the refusal has to come from the offered
    // algorithms, which lack -7. In the second the key reports an excluded credential, which must
    // surface as an invalid state.
    for (const auto& c : {Case{{-257}, std::nullopt, kWevErrorNotAllowed}, Case{{-7}, kDeviceErrorExcluded, kWevErrorInvalidState}}) {
        auto key = std::make_shared<FakeDevice>();
        if (c.deviceError) key->failure = Error(std::string(kDeviceErrorDomain), *c.deviceError);
        auto p = WevWebAuthenticationPanel::make([key] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{key}; });
        std::optional<Result<std::shared_ptr<WevRegistrationResponse>>> result;
        WevCreationOptions options;
        options.algorithms = c.algorithms;
        p->makeCredential(0, Data(32, 3), options, [&](auto r) { result = std::move(r); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(result && !*result);
        EXPECT_TRUE(result->error().is(kWevErrorDomain, c.expected)) << result->error().debugDescription();
    }
}

TEST(WevClientData, EscapesTheOriginAndEncodesTheChallenge) {
    // The bytes fb ff split into the six-bit groups 62, 63 and 60, which base64url writes as "-_8"
    // without padding. Plain base64 would give "+/8=". The quote in the origin must come out
    // escaped, or the JSON would end its string early.
    auto json = WevWebAuthenticationPanel::clientDataJSON(1, Data{0xfb, 0xff}, "https://a\"b");
    EXPECT_EQ(std::string(json.begin(), json.end()),
              R"({"type":"webauthn.get","challenge":"-_8","origin":"https://a\"b","crossOrigin":false})");
}

TEST(WevAuthenticatorData, ExtensionOutputsFollowTheAttestedCredentialData) {
    // A complete CBOR map of three bytes, {1: true}.
    const Data extensions{0xA1, 0x01, 0xF5};
    auto authData = [&](std::uint8_t flags, const Data& attested, const Data& tail) {
        // Builds the 37-byte fixed part, with the flags at offset 32 and a zero counter after
        // them, then appends the optional parts in their required order.
        Data out(32, 0x11);
        out.push_back(flags);
        out.insert(out.end(), 4, 0);
        out.insert(out.end(), attested.begin(), attested.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    Data attested(16, 0);                                 // AAGUID
    attested.insert(attested.end(), {0x00, 0x01, 0x07});  // a one-byte credential ID
    // Starts with the same two bytes as the extensions but ends differently, so returning the key
    // in place of the extensions fails the comparison.
    attested.insert(attested.end(), {0xA1, 0x01, 0x02});  // the COSE key
    struct Case {
        const char* name;
        Data authenticatorData;
        Data expected;
    };
    // Flag 0x80 announces extensions and 0x40 attested credential data. In the first case the
    // credential takes 16 + 2 + 1 + 3 = 22 bytes, so the extensions start at 37 + 22 = 59. The
    // overlong case claims a 65535-byte ID with nothing behind it, and the 20-byte case ends
    // before the flags; both must give an empty result.
    const Case cases[] = {
        {"extensions after the credential", authData(0xC1, attested, extensions), extensions},
        {"extensions without a credential", authData(0x81, {}, extensions), extensions},
        {"no extension flag", authData(0x41, attested, {}), {}},
        {"flag without extensions", authData(0xC1, attested, {}), {}},
        {"credential ID longer than the data", authData(0xC1, Data{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, {}), {}},
        {"shorter than the fixed part", Data(20, 0xFF), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WevWebAuthenticationPanel::authenticatorExtensionOutputs(c.authenticatorData), c.expected) << c.name;
    }
}

}  // namespace
