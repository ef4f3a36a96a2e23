#include "Outside/VendorAccounts/SignInAuthorizationProvider.h"

#include <atomic>

namespace outside::vendoraccounts {

namespace {

constexpr std::string_view kAccountIcon = "person.crop.circle.fill";

std::string withApp(std::string_view before, const std::string& app, std::string_view after) {
    return std::string(before) + "\u201C" + app + "\u201D" + std::string(after);
}

}  // namespace

void SignInAuthorizationViewController::answer(SignInSheetAnswer answer) {
    if (auto answerOnce = std::exchange(answer_, nullptr)) answerOnce(std::move(answer));
}

std::shared_ptr<SignInAuthorizationProvider> SignInAuthorizationProvider::make(std::string appName, std::string teamIdentifier,
                                                                               std::string bundleIdentifier, std::string signInRequest,
                                                                               std::shared_ptr<VendorAccountStore> store) {
    return std::shared_ptr<SignInAuthorizationProvider>(new SignInAuthorizationProvider(
        std::move(appName), std::move(teamIdentifier), std::move(bundleIdentifier), std::move(signInRequest), std::move(store)));
}

LoginRowData SignInAuthorizationProvider::loginRowData() const {
    LoginRowData row;
    row.iconImage = std::string(kAccountIcon);
    row.paneTitleText = withApp("Sign in to ", appName_, " with your Zantic Account.");
    const auto account = store_ ? store_->primaryAccount() : std::nullopt;
    if (!account) {
        row.text = "Zantic Account";
        row.detailText = "Not signed in on this device";
        return row;
    }
    row.text = account->fullName && !account->fullName->empty() ? *account->fullName : "Zantic Account";
    row.detailText = account->primaryEmail.value_or(std::string());
    return row;
}

LoginRowData SignInAuthorizationProvider::loginRowDataForLoginChoice(const std::string& loginChoice) const {
    auto row = loginRowData();
    const auto account = store_ ? store_->primaryAccount() : std::nullopt;
    if (!account || account->altDSID != loginChoice) {
        row.text = "Zantic Account";
        row.detailText = "Not signed in on this device";
    }
    return row;
}

void SignInAuthorizationProvider::performAuthorizationWithCompletionHandler(Completion completion) { perform(std::nullopt, std::move(completion)); }

void SignInAuthorizationProvider::performAuthorizationWithLoginChoice(const std::string& loginChoice, Completion completion) {
    perform(loginChoice, std::move(completion));
}

void SignInAuthorizationProvider::perform(std::optional<std::string> loginChoice, Completion completion) {
    const auto presenter = presentationProvider.lock();
    const auto account = store_ ? store_->primaryAccount() : std::nullopt;
    if (!account) {
        if (presenter) return presentNotSignedInAlert(std::move(completion));
        return completion(authenticationError(AuthenticationErrorCode::NotSignedIn, "No vendor account is signed in on this device."));
    }
    if (loginChoice && *loginChoice != account->altDSID)
        return completion(authenticationError(AuthenticationErrorCode::NotSignedIn, "The login choice names another account than the device's."));
    if (!presenter) return completion(authenticationError(AuthenticationErrorCode::Failed, "Nothing can show the sign-in."));

    // The service's sheet is this provider's view, shown and hidden by the presentation provider.
    std::weak_ptr<SignInAuthorizationProvider> weak = weak_from_this();
    SignInSheet sheet = [weak](const SignInSheetRequest& request, std::function<void(SignInSheetAnswer)> answer) {
        auto self = weak.lock();
        auto shower = self ? self->presentationProvider.lock() : nullptr;
        if (!shower) return;  // the answer is dropped: the sign-in ends as cancelled
        auto shown = std::make_shared<std::weak_ptr<SignInAuthorizationViewController>>();
        auto viewController = std::make_shared<SignInAuthorizationViewController>(request, [weak, shown, answer](SignInSheetAnswer a) {
            auto self = weak.lock();
            auto hider = self ? self->presentationProvider.lock() : nullptr;
            if (auto view = shown->lock(); view && hider) hider->authenticationProviderHideViewController(*self, view);
            answer(std::move(a));
        });
        *shown = viewController;
        shower->authenticationProviderShowViewController(*self, viewController);
    };
    auto controller = AuthorizationController::makeForApplication(UserInterfaceProvider{presenter->presentationAnchor()},
                                                                  CallingApplication{bundleIdentifier_, appName_}, std::move(sheet), store_);
    CredentialRequestContext context;
    context.requests.push_back(AuthorizationRequest{});
    controller->performAuthorization(std::move(context), [completion = std::move(completion)](Result<AuthorizationResult> result) {
        if (!result) return completion(result.error());
        if (auto* credential = std::get_if<VendorCredential>(&*result)) return completion(Authorization{std::move(*credential)});
        completion(authenticationError(AuthenticationErrorCode::InvalidResponse, "The sheet answered with a password nobody asked for."));
    });
}

void SignInAuthorizationProvider::presentNotSignedInAlert(Completion completion) {
    const auto presenter = presentationProvider.lock();
    const Value::Dictionary alert{{std::string(kAlertHeaderKey), Value(std::string("Not Signed In"))},
                                  {std::string(kAlertMessageKey), Value(withApp("Sign in to your Zantic Account in Settings to continue with ", appName_, "."))},
                                  {std::string(kAlertDefaultButtonTitleKey), Value(std::string("OK"))},
                                  {std::string(kAlertAlternateButtonTitleKey), Value(std::string("Cancel"))}};
    // Whichever action runs first ends the sign-in.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<Completion>(std::move(completion));
    auto finish = [once, shared](AuthenticationErrorCode code, const char* description) {
        if (!once->exchange(true)) (*shared)(authenticationError(code, description));
    };
    presenter->authenticationProviderPresentAlert(
        *this, alert, [finish] { finish(AuthenticationErrorCode::NotSignedIn, "No vendor account is signed in on this device."); },
        [finish] { finish(AuthenticationErrorCode::UserCanceled, "The user canceled the sign-in."); });
}

}  // namespace outside::vendoraccounts
