#include "Outside/VendorAccounts/SignInAuthorization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::vendoraccounts {

namespace {

const dispatch::QueuePtr& authorizationQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.VendorAccounts.authorization");
    return queue;
}

const log::Handle& authorizationLog() {
    static const log::Handle handle("com.zantic.outside.VendorAccounts", "authorization");
    return handle;
}

std::mutex sheetMutex;
SignInSheet installedSheet;

SignInSheet currentSheet() {
    std::lock_guard lock(sheetMutex);
    return installedSheet;
}

bool isGrantable(std::string_view scope) { return scope == kScopeFullName || scope == kScopeEmail; }

// The scopes the sheet shows and the credential grants: the known ones, each once, in order.
std::vector<std::string> grantableScopes(const CredentialRequestContext& context) {
    std::vector<std::string> scopes;
    for (const auto& request : context.requests)
        if (const auto* authorization = std::get_if<AuthorizationRequest>(&request))
            for (const auto& scope : authorization->requestedScopes)
                if (isGrantable(scope) && std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(scope);
    return scopes;
}

const AuthorizationRequest* firstAuthorizationRequest(const CredentialRequestContext& context) {
    for (const auto& request : context.requests)
        if (const auto* authorization = std::get_if<AuthorizationRequest>(&request)) return authorization;
    return nullptr;
}

bool asksForPassword(const CredentialRequestContext& context) {
    return std::any_of(context.requests.begin(), context.requests.end(),
                       [](const CredentialRequest& r) { return std::holds_alternative<PasswordRequest>(r); });
}

Data textData(std::string_view text) { return Data(text.begin(), text.end()); }

// The name as given and family names: the first word is the given name, the rest the family.
std::pair<std::optional<std::string>, std::optional<std::string>> splitName(const std::optional<std::string>& fullName) {
    if (!fullName || fullName->empty()) return {};
    const auto space = fullName->find(' ');
    if (space == std::string::npos) return {*fullName, std::nullopt};
    return {fullName->substr(0, space), fullName->substr(space + 1)};
}

// Answers a sign-in exactly once: with the sheet's answer, or as cancelled when every copy of
// the answer function is gone without one.
class SheetAnswer {
public:
    explicit SheetAnswer(std::function<void(SignInSheetAnswer, bool dropped)> deliver) : deliver_(std::move(deliver)) {}
    ~SheetAnswer() {
        if (!answered_.exchange(true)) deliver_({}, true);
    }
    void answer(SignInSheetAnswer a) {
        if (!answered_.exchange(true)) deliver_(std::move(a), false);
    }

private:
    std::atomic<bool> answered_{false};
    std::function<void(SignInSheetAnswer, bool)> deliver_;
};

}  // namespace

Error authenticationError(AuthenticationErrorCode code, std::string description) {
    return Error::withDescription(std::string(kAuthenticationErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

std::optional<CallingApplication> callingApplication() {
    auto record = desktop::ApplicationRegistry::recordOfRunningProgram();
    if (!record || record->bundleIdentifier.empty()) return std::nullopt;
    return CallingApplication{record->bundleIdentifier, record->localizedName};
}

SignInSheet setSignInSheet(SignInSheet sheet) {
    std::lock_guard lock(sheetMutex);
    std::swap(installedSheet, sheet);
    return sheet;
}

std::shared_ptr<AuthorizationController> AuthorizationController::make(UserInterfaceProvider provider,
                                                                       std::shared_ptr<VendorAccountStore> store) {
    return std::shared_ptr<AuthorizationController>(new AuthorizationController(std::move(provider), std::move(store)));
}

std::shared_ptr<AuthorizationController> AuthorizationController::makeForApplication(UserInterfaceProvider provider, CallingApplication application,
                                                                                     SignInSheet sheet, std::shared_ptr<VendorAccountStore> store) {
    auto controller = make(std::move(provider), std::move(store));
    controller->application_ = std::move(application);
    controller->sheet_ = std::move(sheet);
    return controller;
}

std::string AuthorizationController::userIdentifier(std::string_view altDSID, std::string_view clientID) {
    crypto::Sha256 hash;
    const std::string_view separator("\0", 1);
    for (std::string_view part : {altDSID, separator, clientID})
        hash.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    const auto digest = hash.finish();
    return "001." + hexEncode(std::span<const std::uint8_t>(digest.data(), 16));
}

void AuthorizationController::performAuthorization(CredentialRequestContext context,
                                                   std::function<void(Result<AuthorizationResult>)> completion) {
    auto self = shared_from_this();
    authorizationQueue()->async([self, context = std::move(context), completion = std::move(completion)]() mutable {
        const auto fail = [&](AuthenticationErrorCode code, std::string description) {
            authorizationLog().error("Sign-in failed: {}", {log::Pub(description)});
            completion(authenticationError(code, std::move(description)));
        };
        if (context.requests.empty()) return fail(AuthenticationErrorCode::InvalidRequest, "The context asks for nothing.");
        auto app = self->application_ ? self->application_ : callingApplication();
        if (!app || app->clientID.empty()) return fail(AuthenticationErrorCode::Failed, "This program is not a registered application.");
        auto account = self->store_ ? self->store_->primaryAccount() : std::nullopt;
        if (!account) return fail(AuthenticationErrorCode::NotSignedIn, "No vendor account is signed in on this device.");
        if (!self->provider_.hostWindow) return fail(AuthenticationErrorCode::Failed, "No window to show the sign-in sheet on.");
        auto sheet = self->sheet_ ? self->sheet_ : currentSheet();
        if (!sheet) return fail(AuthenticationErrorCode::Failed, "No sign-in sheet is available.");

        SignInSheetRequest request{*self->provider_.hostWindow, *app, *account, grantableScopes(context), asksForPassword(context)};
        auto shared = std::make_shared<CredentialRequestContext>(std::move(context));
        auto answer = std::make_shared<SheetAnswer>(
            [self, shared, app = *app, account = *account, completion = std::move(completion)](SignInSheetAnswer a, bool dropped) {
                authorizationQueue()->async([self, shared, app, account, completion, a = std::move(a), dropped]() mutable {
                    if (dropped) {
                        completion(authenticationError(AuthenticationErrorCode::OperationCanceled, "The sign-in sheet went away."));
                        return;
                    }
                    self->finishSignIn(*shared, app, account, std::move(a), completion);
                });
            });
        dispatch::Queue::main()->async([sheet = std::move(sheet), request = std::move(request), answer]() mutable {
            sheet(request, [answer](SignInSheetAnswer a) { answer->answer(std::move(a)); });
        });
    });
}

void AuthorizationController::finishSignIn(const CredentialRequestContext& context, const CallingApplication& app,
                                           const VendorAccount& account, SignInSheetAnswer answer,
                                           const std::function<void(Result<AuthorizationResult>)>& completion) {
    using Kind = SignInSheetAnswer::Kind;
    if (answer.kind == Kind::cancel) {
        completion(authenticationError(AuthenticationErrorCode::UserCanceled, "The user canceled the sign-in."));
        return;
    }
    if (answer.kind == Kind::password) {
        if (!asksForPassword(context) || !answer.password) {
            completion(authenticationError(AuthenticationErrorCode::InvalidResponse, "The sheet answered with a password nobody asked for."));
            return;
        }
        completion(AuthorizationResult(*answer.password));
        return;
    }
    const AuthorizationRequest* request = firstAuthorizationRequest(context);
    if (!request) {
        completion(authenticationError(AuthenticationErrorCode::InvalidResponse, "The sheet signed in where only a password was asked for."));
        return;
    }
    const std::string userID = userIdentifier(account.altDSID, app.clientID);
    if (auto recorded = store_->recordSignIn({account.altDSID, app.clientID, userID}); !recorded) {
        completion(recorded.error());
        return;
    }

    VendorCredential credential;
    credential.userIdentifier = userID;
    credential.authorizedScopes = grantableScopes(context);
    credential.state = request->state;
    auto code = crypto::randomBytes(32);
    if (!code) {
        completion(code.error());
        return;
    }
    credential.authorizationCode = textData(hexEncode(*code));

    const auto granted = [&](std::string_view scope) {
        return std::find(credential.authorizedScopes.begin(), credential.authorizedScopes.end(), scope) != credential.authorizedScopes.end();
    };
    Value::Dictionary claims{{"iss", Value("com.zantic.outside.VendorAccounts")},
                             {"aud", Value(app.clientID)},
                             {"sub", Value(userID)},
                             {"iat", Value(static_cast<std::int64_t>(std::floor(Date::now().unixSeconds())))}};
    if (request->nonce) claims["nonce"] = Value(*request->nonce);
    if (!credential.authorizedScopes.empty()) {
        UserInformation info;
        if (granted(kScopeEmail) && account.primaryEmail) {
            info.selectedEmail = account.primaryEmail;
            claims["email"] = Value(*account.primaryEmail);
        }
        if (granted(kScopeFullName)) std::tie(info.givenName, info.familyName) = splitName(account.fullName);
        credential.userInformation = std::move(info);
    }
    auto token = json::encode(Value(std::move(claims)));
    if (!token) {
        completion(token.error());
        return;
    }
    credential.identityToken = textData(*token);
    authorizationLog().notice("Signed in to {}", {log::Pub(app.clientID)});
    completion(AuthorizationResult(std::move(credential)));
}

void AuthorizationController::getCredentialState(std::string userID, std::function<void(CredentialState, std::optional<Error>)> completion) {
    auto self = shared_from_this();
    authorizationQueue()->async([self, userID = std::move(userID), completion = std::move(completion)] {
        auto app = callingApplication();
        if (!app) return completion(CredentialState::notFound, authenticationError(AuthenticationErrorCode::Failed, "This program is not a registered application."));
        auto account = self->store_ ? self->store_->primaryAccount() : std::nullopt;
        if (!account) return completion(CredentialState::notFound, authenticationError(AuthenticationErrorCode::NotSignedIn, "No vendor account is signed in on this device."));
        if (self->store_->isRevoked(app->clientID, userID)) return completion(CredentialState::revoked, std::nullopt);
        const auto signIns = self->store_->signIns();
        const SignIn wanted{account->altDSID, app->clientID, userID};
        if (std::find(signIns.begin(), signIns.end(), wanted) != signIns.end()) return completion(CredentialState::authorized, std::nullopt);
        completion(CredentialState::notFound, std::nullopt);
    });
}

}  // namespace outside::vendoraccounts
