// The sign-in sample: an app window with the vendor sign-in button and a second way in through
// the authorization controller of the view overlay, showing the outcome of the latest sign-in.
// The app is the host of the vendor's sign-in sheet too: a request of the sign-in service is
// shown as a sheet over the sample's window and answered by the person.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Scene.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

namespace lumora::signinsample {

class SignInSampleModel {
public:
    // What the window says about the latest sign-in.
    outside::Observable<std::string> result{"Not signed in."};
    // The question of the sign-in sheet while one waits for its answer.
    outside::Observable<std::optional<std::string>> sheetQuestion{std::nullopt};

    // A request of the sign-in service: shown until answered (a newer one replaces it, and the
    // older is answered as cancelled).
    void showSignInSheet(const outside::vendoraccounts::SignInSheetRequest& request,
                         std::function<void(outside::vendoraccounts::SignInSheetAnswer)> answer);
    void answerSignInSheet(bool signIn);
    void setResult(std::string text) { result.set(std::move(text)); }

private:
    std::function<void(outside::vendoraccounts::SignInSheetAnswer)> pendingAnswer_;
};

// Installs the sample's sheet as the process's sign-in sheet for as long as it lives.
class SignInSheetInstallation {
public:
    explicit SignInSheetInstallation(std::shared_ptr<SignInSampleModel> model);
    ~SignInSheetInstallation();
    SignInSheetInstallation(const SignInSheetInstallation&) = delete;
    SignInSheetInstallation& operator=(const SignInSheetInstallation&) = delete;

private:
    outside::vendoraccounts::SignInSheet previous_;
};

std::vector<outside::ui::Scene> signInSampleScenes(std::shared_ptr<SignInSampleModel> model);

}  // namespace lumora::signinsample
