// Signing in to an app with the vendor account: the app asks for an authorization (its
// client id is the running program's bundle identifier in the application registry), the
// user agrees in the sign-in sheet shown over the app's window, and the service hands back a
// credential for the device's primary account: a user id of its own for that app, the scopes
// granted, a fresh authorization code and the identity token's claims, with the account's
// name and e-mail address when the app asked for them. A context that also asks for a saved
// password lets the sheet answer with one of the app's passwords instead.
//
// Each sign-in is recorded in the account store (and takes back a revocation of the same user
// id), so the credential state of a user id is what the store says: revoked, authorized (a
// sign-in of the primary account), or not found.
//
// The sheet is the host's: it installs one with setSignInSheet() (tests install their own).
// It is asked on the main queue and answers once, from any thread; a sheet that lets go of
// its answer without giving it ends the sign-in as cancelled (OperationCanceled).
//
// Every operation runs on the serial queue "com.zantic.outside.VendorAccounts.authorization"
// and calls its completion there, exactly once. Errors are of kAuthenticationErrorDomain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

inline constexpr std::string_view kAuthenticationErrorDomain = "com.zantic.ZanticIDAuthentication.Error";
enum class AuthenticationErrorCode : std::int64_t {
    Failed = -7001,             // the sign-in cannot be done (no window, no sheet, no identity)
    InvalidRequest = -7002,     // nothing in the context the service can sign in to
    UserCanceled = -7003,       // the user declined in the sheet
    NotSignedIn = -7022,        // no vendor account is signed in on this device
    InvalidResponse = -7034,    // the sheet answered with something the context did not ask for
    OperationCanceled = -7089,  // the sheet went away without an answer
};

// The service's scope names.
inline constexpr std::string_view kScopeFullName = "fullName";
inline constexpr std::string_view kScopeEmail = "email";

struct AuthorizationRequest {
    std::optional<std::string> userIdentifier, state, nonce;
    std::vector<std::string> requestedScopes;  // scope names; unknown ones are not granted
};
struct PasswordRequest {};
using CredentialRequest = std::variant<AuthorizationRequest, PasswordRequest>;

struct CredentialRequestContext {
    std::vector<CredentialRequest> requests;
    std::uint64_t requestOptions = 0;
};

// Where the sheet is shown: the app's window, by its window-system identifier.
struct UserInterfaceProvider {
    std::optional<std::string> hostWindow;
};

struct UserInformation {
    std::optional<std::string> selectedEmail, familyName, givenName;
    std::optional<std::int64_t> ageRange;
};

struct VendorCredential {
    std::string userIdentifier;
    std::vector<std::string> authorizedScopes;  // scope names
    std::optional<Data> identityToken, authorizationCode;
    std::optional<std::string> state;
    std::optional<UserInformation> userInformation;
};

struct PasswordCredential {
    std::string user;
    std::string password;
};

using AuthorizationResult = std::variant<VendorCredential, PasswordCredential>;

// A sign-in with the vendor account as the service reports it to the one who asked for it:
// the credential the user signed in with.
struct Authorization {
    VendorCredential credential;
};

// The app the running program is, as the service knows it.
struct CallingApplication {
    std::string clientID;  // its bundle identifier
    std::string localizedName;
};
std::optional<CallingApplication> callingApplication();

// What the sheet shows and how it answers.
struct SignInSheetRequest {
    std::string hostWindow;
    CallingApplication application;
    VendorAccount account;
    std::vector<std::string> requestedScopes;  // the granted kinds only, in request order
    bool offersPasswords = false;              // the context also asks for a saved password
};
struct SignInSheetAnswer {
    enum class Kind { cancel, signIn, password } kind = Kind::cancel;
    std::optional<PasswordCredential> password;  // for Kind::password
};
using SignInSheet = std::function<void(const SignInSheetRequest&, std::function<void(SignInSheetAnswer)> answer)>;
// Installs the process's sheet (nullptr removes it); returns the previous one.
SignInSheet setSignInSheet(SignInSheet sheet);

// A user id's credential state, as the service defines it.
enum class CredentialState : std::int64_t { revoked = 0, authorized = 1, notFound = 2, transferred = 3 };

class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
public:
    static std::shared_ptr<AuthorizationController> make(UserInterfaceProvider provider,
                                                         std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());
    // A controller of the system's sign-in sheet, which signs the user in to `application` (the
    // app that asked the system, as the system identified it) and asks `sheet` in place of the
    // process's sheet.
    static std::shared_ptr<AuthorizationController> makeForApplication(UserInterfaceProvider provider, CallingApplication application,
                                                                       SignInSheet sheet,
                                                                       std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());

    // The controller stays alive until the completion has run.
    void performAuthorization(CredentialRequestContext context, std::function<void(Result<AuthorizationResult>)> completion);
    // The state of `userID` for the calling app. Without a signed-in account or an identity
    // for the app: notFound with the error.
    void getCredentialState(std::string userID, std::function<void(CredentialState, std::optional<Error>)> completion);

    // The user id the service gives the account `altDSID` in the app `clientID`: the same
    // every time, different for every app.
    static std::string userIdentifier(std::string_view altDSID, std::string_view clientID);

private:
    AuthorizationController(UserInterfaceProvider provider, std::shared_ptr<VendorAccountStore> store)
        : provider_(std::move(provider)), store_(std::move(store)) {}
    void finishSignIn(const CredentialRequestContext& context, const CallingApplication& app, const VendorAccount& account,
                      SignInSheetAnswer answer, const std::function<void(Result<AuthorizationResult>)>& completion);

    UserInterfaceProvider provider_;
    std::shared_ptr<VendorAccountStore> store_;
    std::optional<CallingApplication> application_;
    SignInSheet sheet_;
};

Error authenticationError(AuthenticationErrorCode code, std::string description);

}  // namespace outside::vendoraccounts
