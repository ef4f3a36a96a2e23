// The account passkey token: the service's answer or an error object, always Base64 JSON, and
// never a wait beyond the time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Keyminder/AccountPasskeyToken.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::Data;
using outside::Value;
using outside::keyminder::AccountPasskeyService;

namespace {

struct StandInService : AccountPasskeyService {
    std::optional<std::string> altDSID = "001234.abcd";
    std::optional<Value::Dictionary> answer;
    std::optional<outside::Error> error;
    bool answers = true;
    Value::Dictionary sent;
    std::function<void(std::optional<Value::Dictionary>, std::optional<outside::Error>)> late;
    std::optional<std::string> primaryAccountAltDSID() override { return altDSID; }
    void verify(const std::string&, const Value::Dictionary& appProvided,
                std::function<void(std::optional<Value::Dictionary>, std::optional<outside::Error>)> completion) override {
        sent = appProvided;
        if (answers) completion(answer, error);
        else late = std::move(completion);
    }
};

Value decoded(const Data& token) {
    auto json = outside::base64Decode(std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
    EXPECT_TRUE(json);
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    EXPECT_TRUE(value);
    return value ? *value : Value();
}

std::string errorMessage(const Data& token) {
    auto value = decoded(token);
    const auto* d = value.asDictionary();
    if (d == nullptr || d->size() != 1 || !d->contains("com.zantic.passkey.error")) return "";
    return *d->at("com.zantic.passkey.error").asString();
}

}  // namespace

TEST(AccountPasskeyToken, EveryOutcomeIsBase64JSON) {
    JWXPublicKeyCredentialAssertionExtensionInputs inputs;
    inputs.prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{};
    inputs.prf->inputValues = JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues{Data{0xfb}, std::nullopt};
    auto service = std::make_shared<StandInService>();
    service->answer = Value::Dictionary{{"token", Value("t")}};
    auto token = outside::keyminder::fetchZanticIDPasskeyToken(Data{0xff, 0xee}, inputs, service);
    EXPECT_EQ(*decoded(token).asDictionary()->at("token").asString(), "t");
    const auto& apd = *service->sent.at("apd").asDictionary();
    EXPECT_EQ(*apd.at("clientDataHash").asString(), "_-4=");
    EXPECT_EQ(*apd.at("type").asString(), "passkey");
    // The first salt of the input 0xfb: SHA-256("WebAuthn PRF" || 0x00 || 0xfb).
    const std::string label = "WebAuthn PRF";
    Data saltSource(label.begin(), label.end());
    saltSource.push_back(0x00);
    saltSource.push_back(0xfb);
    const auto salt = outside::crypto::Sha256::hash(saltSource);
    EXPECT_EQ(*apd.at("prfExtension").asString(), outside::base64URLEncode(Data(salt.begin(), salt.end()), true));

    // A PRF input without input values sends no salt.
    inputs.prf->inputValues.reset();
    outside::keyminder::fetchZanticIDPasskeyToken(Data{0xff, 0xee}, inputs, service);
    EXPECT_FALSE(service->sent.at("apd").asDictionary()->contains("prfExtension"));

    service->answer.reset();
    EXPECT_EQ(errorMessage(outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service)), "Received empty largeBlob from Acctwell.");
    // The service's error in full: its domain, code and details, not only the text for people.
    service->error = outside::Error::withDescription("AccountService", 3, "The account is locked.");
    const std::string full = errorMessage(outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service));
    EXPECT_EQ(full, service->error->debugDescription());
    EXPECT_NE(full.find("AccountService"), std::string::npos);
    EXPECT_NE(full.find("The account is locked."), std::string::npos);
    service->altDSID.reset();
    EXPECT_EQ(errorMessage(outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service)), "Received nil altDSID from Acctwell.");
    EXPECT_EQ(errorMessage(outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, nullptr)), "Received nil altDSID from Acctwell.");
}

TEST(AccountPasskeyToken, AServiceThatNeverAnswersEndsInTheTimeLimit) {
    auto service = std::make_shared<StandInService>();
    service->answers = false;
    auto token = outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service, std::chrono::milliseconds(1));
    EXPECT_EQ(errorMessage(token), "tolvd timeout");
    // A late answer still lands safely in the slot nobody reads any more.
    service->late(Value::Dictionary{}, std::nullopt);
}

TEST(AccountPasskeyToken, AnAnswerWithoutAJSONFormIsReportedWithTheWritersError) {
    std::vector<std::string> logged;
    outside::log::setPrivateLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    auto service = std::make_shared<StandInService>();
    service->answer = Value::Dictionary{{"score", Value(std::nan(""))}};
    const auto token = outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service);
    outside::log::setSinkForTesting(nullptr);
    outside::log::setPrivateLoggingEnabled(false);
    EXPECT_EQ(errorMessage(token), "Failed to serialize response.");
    auto line = std::find_if(logged.begin(), logged.end(), [](const std::string& l) { return l.starts_with("Unable to verify Zantic ID passkey: "); });
    ASSERT_NE(line, logged.end());
    EXPECT_NE(line->find("NaN and infinities have no JSON form"), std::string::npos) << *line;
}

// The agent's own service: the device's vendor account store, and its passkey controller once
// an account is signed in. Asked through the service and through the web authentication
// manager's standard wiring alike.
TEST(AccountPasskeyToken, TheDevicesSignedInVendorAccountIsAskedForTheToken) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    auto service = std::make_shared<outside::keyminder::VendorAccountPasskeyService>();
    const auto wired = outside::keyminder::WebAuthenticationManager::standardDependencies(false).accountToken;
    ASSERT_TRUE(wired);
    const std::pair<const char*, std::function<Data()>> paths[] = {
        {"the service", [&] { return outside::keyminder::fetchZanticIDPasskeyToken(Data{1}, {}, service); }},
        {"the manager's wiring", [&] { return wired(Data{1}, {}); }},
        {"the credential manager's class function",
         [] { return outside::keyminder::PublicKeyCredentialManager::fetchZanticIDPasskeyToken(Data{1}, {}); }},
    };
    const auto vendorAccounts = outside::vendoraccounts::VendorAccountStore::defaultStore();
    for (const auto& [path, token] : paths) {
        ASSERT_TRUE(vendorAccounts->setPrimaryAccount(std::nullopt));
        EXPECT_FALSE(service->primaryAccountAltDSID()) << path;
        EXPECT_EQ(errorMessage(token()), "Received nil altDSID from Acctwell.") << path;

        ASSERT_TRUE(vendorAccounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"001", "Ada Park", std::nullopt}));
        EXPECT_EQ(service->primaryAccountAltDSID(), "001") << path;
        // The account service answered: with the reason it cannot verify here, in full.
        const std::string answered = errorMessage(token());
        EXPECT_NE(answered.find(outside::vendoraccounts::kErrorDomain), std::string::npos) << path << ": " << answered;
        EXPECT_NE(answered.find("account servers"), std::string::npos) << path << ": " << answered;
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}
