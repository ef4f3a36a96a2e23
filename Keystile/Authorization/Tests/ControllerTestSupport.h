// What the controller's tests share: a delegate that records every outcome, a presentation
// context provider with one window, and the vendor's sign-in service set up for this test
// program (registered as the app "com.example.Notes", Ada's account signed in, a sign-in sheet
// that answers as the test says).
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

namespace test {

template <typename Base = HZAuthorizationControllerDelegate>
struct RecordingDelegate : Base {
    std::vector<std::shared_ptr<HZAuthorization>> authorizations;
    std::vector<outside::Error> errors;
    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&, const std::shared_ptr<HZAuthorization>& a) override {
        authorizations.push_back(a);
    }
    void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& e) override { errors.push_back(e); }
    std::size_t outcomes() const { return authorizations.size() + errors.size(); }
};

struct AnchorWindow : HZAuthorizationControllerPresentationContextProviding {
    JWXPresentationAnchorRef window = std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x2a00007", "Example"});
    JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController&) override { return window; }
};

// Set up while it lives.
class RegisteredVendorApp {
public:
    RegisteredVendorApp() {
        std::filesystem::create_directories(dir_ / "apps");
        std::ofstream(dir_ / "apps" / "notes.json") << R"({"bundleIdentifier": "com.example.Notes", "localizedName": "Notes", "executable": ")"
                                                    << std::filesystem::canonical("/proc/self/exe").string() << "\"}";
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json"));
        EXPECT_TRUE(store->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"001", "Ada Park", "ada@example.com"}));
        previousSheet_ = outside::vendoraccounts::setSignInSheet([this](const outside::vendoraccounts::SignInSheetRequest& request, auto answer) {
            shown.push_back(request);
            answer(sheetAnswer);
        });
    }
    ~RegisteredVendorApp() {
        outside::vendoraccounts::setSignInSheet(previousSheet_);
        EXPECT_TRUE(store->setPrimaryAccount(std::nullopt));
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    RegisteredVendorApp(const RegisteredVendorApp&) = delete;
    RegisteredVendorApp& operator=(const RegisteredVendorApp&) = delete;

    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> store = outside::vendoraccounts::VendorAccountStore::defaultStore();
    std::vector<outside::vendoraccounts::SignInSheetRequest> shown;
    outside::vendoraccounts::SignInSheetAnswer sheetAnswer{outside::vendoraccounts::SignInSheetAnswer::Kind::signIn, std::nullopt};

private:
    outside::testing::TemporaryDirectory dir_;
    outside::vendoraccounts::SignInSheet previousSheet_;
};

}  // namespace test
