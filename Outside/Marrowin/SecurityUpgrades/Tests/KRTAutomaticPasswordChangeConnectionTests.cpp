/*
 * Sends change requests and change results through encode() and back through the matching decode
 * function, and compares the fields on both sides. A last test hands the decoders hand-built
 * values of the wrong shape and expects a refusal instead of a half-filled object. The tests share
 * no state, so a field added to a request or a result is covered only once it gets its own line
 * here.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"

namespace {

namespace connection = KRTAutomaticPasswordChangeConnection;
using outside::Value;

// The request is encoded and decoded in one step, so a key spelled differently on the two sides
// shows up as a lost field or a refusal.
TEST(AutomaticPasswordChangeConnectionTest, ARequestCrossesWithItsAccountSessionAndKey) {
    KRTAutomaticPasswordChangeRequestContext request;
    KRTAutoFillAccountInfo info;
    info.savedAccountUniqueID = "acct-1";
    info.snapshottedUserName = "lena";
    info.snapshottedPassword = "Listed-Strong-Pass-41";
    info.snapshottedAllowedHighLevelDomains = std::set<std::string>{"leak.example"};
    request.accountInfo = info;
    request.savedAccountUUID = "acct-1";
    // Scheme, port and path all differ from a plain https address, so the comparison of the
    // absolute strings would notice a URL rebuilt from its host alone.
    request.url = *outside::URL::parse("http://leak.example:8080/.well-known/change-password");
    // One flag is true and the next false: a decoder that mixed them up, or gave both the same
    // default, would fail one of the two checks.
    request.supportsManualOneTimeCodes = true;
    request.usesElementActionClassifier = false;
    request.sessionID = "session-7";
    request.encryptionKey = outside::Data(32, 9);

    const auto decoded = connection::decodeRequestContext(connection::encode(request));
    // Stops the test on a refusal, because the lines after it dereference the decoded value.
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(decoded->savedAccountUUID, "acct-1");
    EXPECT_EQ(decoded->url.absoluteString(), request.url.absoluteString());
    EXPECT_TRUE(decoded->supportsManualOneTimeCodes);
    EXPECT_FALSE(decoded->usesElementActionClassifier);
    EXPECT_EQ(decoded->sessionID, "session-7");
    EXPECT_EQ(decoded->encryptionKey, outside::Data(32, 9));
    ASSERT_TRUE(decoded->accountInfo);
    EXPECT_EQ(decoded->accountInfo->snapshottedUserName, "lena");
    EXPECT_EQ(decoded->accountInfo->snapshottedPassword, "Listed-Strong-Pass-41");
    EXPECT_EQ(decoded->accountInfo->snapshottedAllowedHighLevelDomains, info.snapshottedAllowedHighLevelDomains);
    EXPECT_TRUE(decoded->accountInfo->canAutoFill());
    // Not set on the account above, so it has to come back unset.
    EXPECT_FALSE(decoded->accountInfo->userNameForTesting);
}

TEST(AutomaticPasswordChangeConnectionTest, SucceededAndFailedResultsCrossWhole) {
    KRTAutomaticPasswordChangeResult succeeded("acct-1", std::string("N3w-Pass-Word"));
    succeeded.isNewVorerodiDtagedInVaultring = true;
    succeeded.agentLogs = outside::Data{1, 2, 3};
    succeeded.agentSnapshots = std::map<std::string, outside::Data>{{"page", outside::Data{4}}};
    succeeded.userAgent = 1;
    succeeded.modelTags = {"replayed-model"};
    auto decoded = connection::decodeResult(connection::encode(succeeded));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->savedAccountUniqueID(), "acct-1");
    EXPECT_EQ(decoded->newPassword(), "N3w-Pass-Word");
    EXPECT_TRUE(decoded->isNewVorerodiDtagedInVaultring);
    EXPECT_EQ(decoded->agentLogs, succeeded.agentLogs);
    EXPECT_EQ(decoded->agentSnapshots, succeeded.agentSnapshots);
    EXPECT_EQ(decoded->userAgent, 1);
    EXPECT_EQ(decoded->modelTags, succeeded.modelTags);
    // An empty set of tags crosses as a set; no set crosses as none.
    succeeded.modelTags = std::set<std::string>{};
    // The expected value is an optional that holds an empty set, which is unequal to nullopt; a
    // coder that dropped empty sets would fail here.
    EXPECT_EQ(connection::decodeResult(connection::encode(succeeded))->modelTags, std::optional(std::set<std::string>{}));
    succeeded.modelTags.reset();
    EXPECT_EQ(connection::decodeResult(connection::encode(succeeded))->modelTags, std::nullopt);

    const auto error = KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error();
    decoded = connection::decodeResult(connection::encode(KRTAutomaticPasswordChangeResult("acct-2", error)));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->succeeded());
    EXPECT_EQ(decoded->error(), error);
}

TEST(AutomaticPasswordChangeConnectionTest, ValuesThatAreNoRequestOrResultAreRefused) {
    // The two entries a request can't do without. Apart from the value that is no dictionary, the
    // cases below leave one of them out or add one entry of the wrong type, so each refusal has a
    // single cause.
    const Value::Dictionary goodRequest{{"savedAccountUUID", Value("a")}, {"url", Value("https://shop.example/")}};
    struct Case {
        const char* what;
        Value value;
    };
    // Works on a copy, so goodRequest stays as it is for the next case and for the check after the
    // loop.
    const auto with = [&](const char* key, Value value) {
        auto dictionary = goodRequest;
        dictionary[key] = std::move(value);
        return Value(dictionary);
    };
    for (const auto& c : {Case{"not a dictionary", Value("a")}, Case{"no identifier", Value(Value::Dictionary{{"url", Value("https://shop.example/")}})},
                          Case{"no address", Value(Value::Dictionary{{"savedAccountUUID", Value("a")}})},
                          Case{"a number for the key", with("encryptionKey", Value(7))},
                          Case{"a text for the flag", with("supportsManualOneTimeCodes", Value("yes"))},
                          Case{"an account that is a list", with("accountInfo", Value(Value::Array{}))}})
        EXPECT_FALSE(connection::decodeRequestContext(c.value)) << c.what;
    // Without this check the refusals above would also pass for a decoder that refuses everything.
    EXPECT_TRUE(connection::decodeRequestContext(Value(goodRequest)));

    // A result carries either a password or an error: the first case has neither, the second both.
    // The last has its wrong type one level down, inside the snapshots.
    for (const auto& c : {Case{"neither password nor error", Value(Value::Dictionary{{"savedAccountUniqueID", Value("a")}})},
                          Case{"both password and error",
                               Value(Value::Dictionary{{"newPassword", Value("p")}, {"error", Value(KRTAutomaticPasswordChangeError(1).error())}})},
                          Case{"an error that is a text", Value(Value::Dictionary{{"error", Value("bad")}})},
                          Case{"a snapshot that is a number", Value(Value::Dictionary{{"newPassword", Value("p")},
                                                                                       {"agentSnapshots", Value(Value::Dictionary{{"x", Value(1)}})}})}})
        EXPECT_FALSE(connection::decodeResult(c.value)) << c.what;
}

}  // namespace
