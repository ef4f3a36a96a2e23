// The vendor account service's sign-in authorization provider: what a system sheet that offers
// the vendor's sign-in to an app (on that app's behalf) asks of the service. It knows the app by
// name, team and bundle identifier and holds the app's sign-in request; it gives the rows and
// the message the sheet shows for the sign-in (its row data), and performs the sign-in: it
// shows its own sign-in view through its presentation provider (the sheet), or an alert when
// the sign-in cannot go on, and hides the view again when the user has answered.
//
// The sign-in itself is the service's (AuthorizationController): the user signs in to the app
// named here with the device's primary account, and the sign-in is recorded in the account store.
//
// Main queue only. The completion of a sign-in runs exactly once, on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

// How the sheet confirms the sign-in of a row: 3 with the account password.
enum class LoginRowAuthenticationType : std::int64_t { none = 0, biometry = 1, companionDevice = 2, password = 3 };

// What the sheet shows for a sign-in: the row's text and detail text, its icon (a symbol
// image), and the message the pane shows above its rows.
struct LoginRowData {
    std::string text;
    std::string detailText;
    std::string iconImage;
    std::string paneTitleText;
    LoginRowAuthenticationType loginRowAuthenticationType = LoginRowAuthenticationType::password;
    friend bool operator==(const LoginRowData&, const LoginRowData&) = default;
};

// The keys of an alert's information (a user notification's keys).
inline constexpr std::string_view kAlertHeaderKey = "AlertHeader";
inline constexpr std::string_view kAlertMessageKey = "AlertMessage";
inline constexpr std::string_view kAlertDefaultButtonTitleKey = "DefaultButtonTitle";
inline constexpr std::string_view kAlertAlternateButtonTitleKey = "AlternateButtonTitle";

// The view the provider shows: the sign-in the user is asked to agree to, answered once.
class SignInAuthorizationViewController {
public:
    SignInAuthorizationViewController(SignInSheetRequest request, std::function<void(SignInSheetAnswer)> answer)
        : request_(std::move(request)), answer_(std::move(answer)) {}
    const SignInSheetRequest& request() const { return request_; }
    // The user's answer; later answers are ignored.
    void answer(SignInSheetAnswer answer);

private:
    SignInSheetRequest request_;
    std::function<void(SignInSheetAnswer)> answer_;
};
using SignInAuthorizationViewControllerPtr = std::shared_ptr<SignInAuthorizationViewController>;

class SignInAuthorizationProvider;

// Who shows what the provider presents: the window the sign-in is for, its view, its alerts.
class SignInAuthorizationPresentationProvider {
public:
    virtual ~SignInAuthorizationPresentationProvider() = default;
    // The window-system identifier of the window the sheet is in; none when it is in none.
    virtual std::optional<std::string> presentationAnchor() = 0;
    virtual void authenticationProviderShowViewController(SignInAuthorizationProvider& provider, SignInAuthorizationViewControllerPtr viewController) = 0;
    virtual void authenticationProviderHideViewController(SignInAuthorizationProvider& provider, SignInAuthorizationViewControllerPtr viewController) = 0;
    // `alert` holds the texts under the alert keys above; the first button runs `primaryAction`,
    // any other answer `alternateAction`.
    virtual void authenticationProviderPresentAlert(SignInAuthorizationProvider& provider, const Value::Dictionary& alert,
                                                    std::function<void()> primaryAction, std::function<void()> alternateAction) = 0;
};

class SignInAuthorizationProvider : public std::enable_shared_from_this<SignInAuthorizationProvider> {
public:
    // `signInRequest` is the app's request (its identifier).
    static std::shared_ptr<SignInAuthorizationProvider> make(std::string appName, std::string teamIdentifier, std::string bundleIdentifier,
                                                             std::string signInRequest,
                                                             std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());

    const std::string& appName() const { return appName_; }
    const std::string& teamIdentifier() const { return teamIdentifier_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    const std::string& signInRequest() const { return signInRequest_; }

    std::weak_ptr<SignInAuthorizationPresentationProvider> presentationProvider;

    // The row of the device's primary account.
    LoginRowData loginRowData() const;
    // The row of the service's login choice that names the account `loginChoice`.
    LoginRowData loginRowDataForLoginChoice(const std::string& loginChoice) const;

    using Completion = std::function<void(Result<Authorization>)>;
    void performAuthorizationWithCompletionHandler(Completion completion);
    // The same for the account the login choice names: another account than the device's
    // primary one cannot sign in here (NotSignedIn).
    void performAuthorizationWithLoginChoice(const std::string& loginChoice, Completion completion);

private:
    SignInAuthorizationProvider(std::string appName, std::string teamIdentifier, std::string bundleIdentifier, std::string signInRequest,
                                std::shared_ptr<VendorAccountStore> store)
        : appName_(std::move(appName)), teamIdentifier_(std::move(teamIdentifier)), bundleIdentifier_(std::move(bundleIdentifier)),
          signInRequest_(std::move(signInRequest)), store_(std::move(store)) {}
    void perform(std::optional<std::string> loginChoice, Completion completion);
    void presentNotSignedInAlert(Completion completion);

    std::string appName_, teamIdentifier_, bundleIdentifier_, signInRequest_;
    std::shared_ptr<VendorAccountStore> store_;
};

}  // namespace outside::vendoraccounts
