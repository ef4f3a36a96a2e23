// A site's passkey request that allows security keys, in a real Qt window (run under Xvfb):
// the credential picker offers the security key beside the saved credentials; choosing it runs
// the ceremony with a key that needs its PIN, and the panel's PIN pane shows (read by OCR from
// the window's picture). A wrong PIN shows the retries the key has left, the right one ends
// the request with the key's signed assertion; a key with no retry left shows it is locked.
//
// LUMORA_PIN_PANE_SCREENSHOT=FILE.png saves the picture of the PIN pane's window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <mutex>

#include "Hosts/Browser/Tests/CredentialPickerWindowTest.h"
#include "Hosts/Browser/Tests/WindowText.h"
#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/UI/Inspector.h"

namespace {

using namespace std::chrono_literals;
using namespace outside::wev;
using lumora::browser::BrowserCredentialPicker;
using lumora::browser::testing::readsWord;
using lumora::browser::testing::readWindow;
using outside::Data;
using outside::Error;
using outside::Result;

// A security key holding one credential for shop.example behind a PIN. Asked without the PIN
// it wants one; a wrong PIN costs a retry; the right one restores them and signs the
// authenticator data and the request's client data hash with the credential's P-256 key.
class PINKey final : public WevAuthenticatorDevice {
public:
    PINKey(std::string pin, std::uint64_t retries) : pin_(std::move(pin)), retries_(retries), key_(*outside::crypto::P256PrivateKey::generate()) {}

    struct Seen {
        std::string relyingParty;
        bool withPIN = false;
        Data clientDataHash;
    };
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    const outside::crypto::P256PrivateKey& key() const { return key_; }
    static inline const Data kCredentialID{0xc1, 0xc2, 0xc3, 0xc4};

    Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.relyingPartyIdentifier, request.pin.has_value(), request.clientDataHash});
        if (!request.pin) return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINRequired);
        if (retries_ == 0 || *request.pin != pin_) {
            if (retries_ > 0) --retries_;
            return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINInvalid);
        }
        retries_ = 8;
        if (request.relyingPartyIdentifier != "shop.example") return Error(std::string(kDeviceErrorDomain), kDeviceErrorNoCredentials);
        const auto party = outside::crypto::Sha256::hash(outside::crypto::asBytes(request.relyingPartyIdentifier));
        Data authenticatorData(party.begin(), party.end());
        authenticatorData.insert(authenticatorData.end(), {0x05, 0, 0, 0, 1});  // user present and verified; counter 1
        Data signedBytes = authenticatorData;
        signedBytes.insert(signedBytes.end(), request.clientDataHash.begin(), request.clientDataHash.end());
        auto signature = key_.sign(signedBytes);
        if (!signature) return signature.error();
        return std::vector<DeviceAssertion>{{kCredentialID, authenticatorData, *signature, Data{0x75}, "alice@key.example", "Alice"}};
    }
    Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest&) override { return Error(std::string(kDeviceErrorDomain), kDeviceErrorOther); }
    std::optional<std::uint64_t> pinRetries() override {
        std::lock_guard lock(mutex_);
        return retries_;
    }
    void cancel() override {}

private:
    mutable std::mutex mutex_;
    const std::string pin_;
    std::uint64_t retries_;
    const outside::crypto::P256PrivateKey key_;
    std::vector<Seen> seen_;
};

constexpr const char* kPIN = "482916";

class BrowserSecurityKeyTest : public lumora::browser::testing::CredentialPickerWindowTest {
protected:
    void SetUp() override {
        CredentialPickerWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        picker_->securityKeys = [this] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{key_}; };
    }
    std::shared_ptr<HZViewController> topPane() {
        const auto& panel = picker_->panel();
        return panel && panel->navigationController() ? panel->navigationController()->topViewController() : nullptr;
    }
    std::shared_ptr<HZPasswordAuthenticationPaneViewController> pinPane() {
        return std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(topPane());
    }
    std::string pinPaneSubtitle() {
        auto pane = pinPane();
        return pane && pane->headerConfiguration() ? pane->headerConfiguration()->subtitle().value_or("") : "";
    }
    // The window's picture read by OCR, once the Qt window shows.
    std::string readPickerWindow(const char* keepIn) {
        auto* window = pickerWindow();
        if (!window) return "";
        auto* shown = windows_->windowShowing(*window);
        if (!shown || !runUntil([&] { return shown->isVisible(); })) return "";
        return readWindow(*shown, keepIn);
    }
    // Types a PIN in the PIN pane's field and confirms it with Return.
    void typePIN(const std::string& pin) {
        auto* window = pickerWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(runUntil([&] { return window->byId("HZPasswordAuthenticationPane.field").exists(); })) << window->dump();
        ASSERT_TRUE(window->byId("HZPasswordAuthenticationPane.field").type(pin)) << window->dump();
        ASSERT_TRUE(window->byId("HZPasswordAuthenticationPane.field").submit()) << window->dump();
    }
    void expectNoPINInTheReports() {
        for (const auto& line : reports_) EXPECT_EQ(line.find(kPIN), std::string::npos) << line;
        for (const auto& line : reports_) EXPECT_EQ(line.find("000000"), std::string::npos) << line;
    }

    std::shared_ptr<PINKey> key_ = std::make_shared<PINKey>(kPIN, 8);
};

TEST_F(BrowserSecurityKeyTest, TheSecurityKeyChoiceAsksForThePINInThePanelAndEndsWithTheKeysAssertion) {
    saveAccount("bob@example.com", "Bob-Pw-2", "shop.example");
    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example", {.allowsSecurityKeys = true}));
    auto* window = pickerWindow();
    ASSERT_NE(window, nullptr);
    // The single choice is named by the header's message (the footer shows its kind's icon).
    EXPECT_NE(window->byId("TarnHeaderMessage").text().find("bob@example.com"), std::string::npos) << window->dump();
    EXPECT_TRUE(key_->seen().empty()) << "the key is not asked before it is chosen";

    // The security key is the picker's other option; choosing it asks the key, which wants its PIN.
    ASSERT_TRUE(window->byText("More Options").press()) << window->dump();
    ASSERT_TRUE(runUntil([&] { return pinPane() != nullptr; })) << window->dump();
    ASSERT_EQ(key_->seen().size(), 1u);
    EXPECT_EQ(key_->seen()[0].relyingParty, "shop.example");
    EXPECT_FALSE(key_->seen()[0].withPIN);
    EXPECT_EQ(key_->seen()[0].clientDataHash.size(), 32u);

    // The PIN pane is what the window shows.
    const std::string paneText = readPickerWindow("LUMORA_PIN_PANE_SCREENSHOT");
    for (const char* word : {"Use", "Security", "Key", "Enter", "PIN", "unlock"})
        EXPECT_TRUE(readsWord(paneText, word)) << "\"" << word << "\" is not read in the PIN pane:\n" << paneText;

    // A wrong PIN: the pane asks again with the retries the key has left; nothing ends.
    typePIN("000000");
    ASSERT_TRUE(runUntil([&] { return pinPaneSubtitle().find("attempts left") != std::string::npos; })) << pinPaneSubtitle();
    EXPECT_NE(pinPaneSubtitle().find("incorrect"), std::string::npos) << pinPaneSubtitle();
    EXPECT_NE(pinPaneSubtitle().find(" 7 attempts left"), std::string::npos) << pinPaneSubtitle();
    // The panel answers a rejected PIN after a pause; the PIN pane asked for again stays.
    scheduler_->advance(1s);
    ASSERT_TRUE(pinPane()) << "the panel's error pane must not replace the PIN pane";
    const std::string retryText = readPickerWindow(nullptr);
    for (const char* word : {"incorrect", "attempts", "left"})
        EXPECT_TRUE(readsWord(retryText, word)) << "\"" << word << "\" is not read after a wrong PIN:\n" << retryText;
    EXPECT_TRUE(outcomes_.empty());
    ASSERT_EQ(key_->seen().size(), 2u);
    EXPECT_TRUE(key_->seen()[1].withPIN);

    // The right PIN: the key signs, and the request ends with its assertion.
    typePIN(kPIN);
    ASSERT_TRUE(runUntil([&] { return !outcomes_.empty(); }));
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].chosenUser, "alice@key.example");
    EXPECT_FALSE(outcomes_[0].error);
    ASSERT_TRUE(outcomes_[0].assertion);
    const auto& assertion = *outcomes_[0].assertion;
    EXPECT_EQ(assertion.rawId, PINKey::kCredentialID);
    const auto seen = key_->seen();
    ASSERT_EQ(seen.size(), 3u);
    Data signedBytes = assertion.authenticatorData;
    signedBytes.insert(signedBytes.end(), seen[2].clientDataHash.begin(), seen[2].clientDataHash.end());
    EXPECT_TRUE(key_->key().publicKey().verify(signedBytes, assertion.signature)) << "the key's signature over the request";
    EXPECT_EQ(seen[2].clientDataHash, seen[0].clientDataHash) << "one request, one client data";
    EXPECT_TRUE(runUntil([&] { return pickerWindow() == nullptr; })) << "the window closes with the assertion";
    EXPECT_NE(std::find(reports_.begin(), reports_.end(), "Passkeys: the credential \"alice@key.example\" was chosen"), reports_.end());
    expectNoPINInTheReports();
}

// With nothing saved for the site, the security key is all there is: its pane comes first and
// the key is asked at once. A key with one retry left is locked by a wrong PIN: the panel says
// so, and the request goes on until the person cancels it.
TEST_F(BrowserSecurityKeyTest, NothingSavedAsksTheKeyAtOnceAndALockedKeyIsShown) {
    key_ = std::make_shared<PINKey>(kPIN, 1);
    EXPECT_FALSE(picker_->presentPasskeyRequest("shop.example")) << "no saved credential and no security key: nothing to offer";
    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example", {.allowsSecurityKeys = true}));
    auto* window = pickerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runUntil([&] { return pinPane() != nullptr; })) << window->dump();
    typePIN("000000");
    ASSERT_TRUE(runUntil([&] { return reports_.back().find("gave no credential") != std::string::npos; })) << ::testing::PrintToString(reports_);
    scheduler_->advance(1s);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<HZCredentialRequestSecurityKeyViewController>(topPane()) != nullptr; })) << window->dump();
    ASSERT_TRUE(runUntil([&] { return window->byText(descriptionForErrorCode(6)).exists(); })) << window->dump();
    EXPECT_TRUE(outcomes_.empty());
    ASSERT_TRUE(window->byText("Cancel").press()) << window->dump();
    ASSERT_TRUE(runUntil([&] { return !outcomes_.empty(); }));
    EXPECT_FALSE(outcomes_[0].chosenUser);
    EXPECT_FALSE(outcomes_[0].assertion);
    EXPECT_TRUE(outcomes_[0].error);
    expectNoPINInTheReports();
}

}  // namespace

int main(int argc, char** argv) { return lumora::browser::testing::runWindowTestsReadByOCR(argc, argv); }
