// The vendor account service's account store: which vendor account (if any) is signed in on
// this device as the user's primary account, and which sign-ins made with the vendor's
// sign-in service the user revoked.
//
// Files, in <dataHome>/lumora/vendor-accounts (0700, files 0600, written atomically):
//   primary-account.json  {"altDSID": "...", "fullName": "...", "primaryEmail": "...",
//                          "securityLevel": <number>}
//                         (only altDSID is required; no file: nobody is signed in)
//   sign-ins.json         [{"altDSID": "...", "clientID": "...", "userID": "..."}, ...]
//   revoked-sign-ins.json the same form
// Both are read again on every question, so a sign-in made by another process counts at
// once. A file that does not parse counts as absent and is logged; it is never replaced by
// a read.
//
// Thread-safe: a store is a directory and a mutex around its writes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::vendoraccounts {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.VendorAccounts";
enum class ErrorCode : std::int64_t {
    NotSignedIn = 1,     // no primary account, or another one than the request names
    InvalidRequest = 2,  // a request without the sign-in it is about
    Malformed = 3,       // a file of the store that does not parse
    VerificationUnavailable = 4,  // passkey sign-ins cannot be verified from this device
    IconNotFound = 5,    // the desktop has no icon for the app
    IconCancelled = 6,   // the icon request was cancelled before it ran
};
// An error of kErrorDomain.
Error vendorAccountError(ErrorCode code, std::string description);

struct VendorAccount {
    std::string altDSID;  // the account's alternate directory identifier; never empty
    std::optional<std::string> fullName;
    std::optional<std::string> primaryEmail;
    // The parts of the name as the account service gives them; an account written before they
    // were kept has its full name alone.
    std::optional<std::string> firstName = {};
    std::optional<std::string> middleName = {};
    std::optional<std::string> lastName = {};
    // The name the account signs in with; an account written before it was kept signs in with
    // its primary e-mail address.
    std::optional<std::string> userName = {};

    // userName, else primaryEmail, else "".
    std::string accountUserName() const { return userName ? *userName : primaryEmail.value_or(std::string()); }

    // primary-account.json. Refuses anything but an object with a non-empty string "altDSID"
    // and optional strings "fullName", "primaryEmail", "firstName", "middleName", "lastName"
    // and "userName".
    static Result<VendorAccount> fromJSON(std::string_view text);
    std::string toJSON() const;
    friend bool operator==(const VendorAccount&, const VendorAccount&) = default;
};

// One sign-in made with the vendor's sign-in service (or revoked by the user): the vendor
// account and the service's client and user ids.
struct SignIn {
    std::string altDSID;
    std::string clientID;
    std::string userID;
    friend bool operator==(const SignIn&, const SignIn&) = default;
};
using RevokedSignIn = SignIn;

class VendorAccountStore {
public:
    // The store of the user's data directory as it is now (tests that move the home get
    // their own). Cheap: it holds only the path.
    static std::shared_ptr<VendorAccountStore> defaultStore();
    explicit VendorAccountStore(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    std::optional<VendorAccount> primaryAccount() const;
    // Signs an account in as the primary one, or (with nothing) signs out.
    Status setPrimaryAccount(const std::optional<VendorAccount>& account);

    // The account-authentication service's security level of the account with `altDSID`:
    // what the service last said of the signed-in account ("securityLevel"), 0 (unknown) for
    // any other account, for an account it said nothing of, or for a value that is not a
    // whole number of 0 or more.
    std::uint64_t securityLevel(std::string_view altDSID) const;
    // Records the service's security level of the signed-in account; NotSignedIn when
    // `altDSID` is not that account. Signing an account in again forgets it.
    Status setSecurityLevel(std::string_view altDSID, std::uint64_t level);

    std::vector<SignIn> signIns() const;
    // Whether sign-ins.json reads (no file reads as none): its error otherwise.
    Status checkSignIns() const;
    // Adds the sign-in (once) to sign-ins.json, and takes back a revocation of the same client
    // and user id: signing in again undoes it.
    Status recordSignIn(const SignIn& signIn);

    std::vector<RevokedSignIn> revokedSignIns() const;
    bool isRevoked(std::string_view clientID, std::string_view userID) const;
    // Adds the revocation (once) to revoked-sign-ins.json.
    Status recordRevocation(const RevokedSignIn& revocation);

private:
    std::filesystem::path directory_;
    mutable std::mutex writeMutex_;
};

}  // namespace outside::vendoraccounts
