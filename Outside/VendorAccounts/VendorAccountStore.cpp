/*
 * Keeps the signed-in account, its security level and the lists of sign-ins and revocations as
 * JSON files in one directory. Nothing is cached: a question goes to the file each time, and the
 * helpers below read, decode and check its text. A method that changes a file holds writeMutex_
 * from start to end, and the ones that extend a list read it first, change it in memory and
 * replace the whole file. The helpers and the const methods take no lock, so a writer may call
 * them while it holds the mutex.
 */
#include "Outside/VendorAccounts/VendorAccountStore.h"

#include <algorithm>
#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"

namespace outside::vendoraccounts {

Error vendorAccountError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

namespace {

// 1 << 20 is 1,048,576 bytes. The same bound goes to the file read and to the decoding of the text
// that was read.
constexpr std::size_t kMaxFileBytes = 1u << 20;
constexpr const char* kPrimaryAccountFile = "primary-account.json";
constexpr const char* kRevokedFile = "revoked-sign-ins.json";
constexpr const char* kSignInsFile = "sign-ins.json";

const log::Handle& storeLog() {
    static const log::Handle handle("com.zantic.outside.VendorAccounts", "store");
    return handle;
}

Error malformed(std::string what) {
    return vendorAccountError(ErrorCode::Malformed, std::move(what));
}

// A string member, or nothing when absent; an error when present with another type.
Result<std::optional<std::string>> optionalString(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v) return std::optional<std::string>();
    if (!v->asString()) return malformed(std::string(key) + " is not a string");
    return std::optional<std::string>(*v->asString());
}

// Absent and empty give the same Malformed error, so {} and {"altDSID": ""} are both refused,
// while a member of another type keeps the error from optionalString.
Result<std::string> requiredString(const Value& object, std::string_view key) {
    auto s = optionalString(object, key);
    if (!s) return s.error();
    if (!*s || (*s)->empty()) return malformed(std::string(key) + " is missing or empty");
    return **s;
}

// The file's text, or nothing when it does not exist.
Result<std::optional<std::string>> readText(const std::filesystem::path& path) {
    auto data = readFile(path, kMaxFileBytes);
    if (!data) {
        // Only ENOENT means "no file". Any other failure, such as a denied permission, has to stay
        // an error, or recordSignIn would take the list for empty and replace it.
        if (data.error().is(kPOSIXErrorDomain, ENOENT)) return std::optional<std::string>();
        return data.error();
    }
    return std::optional<std::string>(std::string(data->begin(), data->end()));
}

// The directory is made on the first write, so a new store needs no setup. Readers take no lock
// and depend on the atomic replacement to see either the old text or the new one, never a part.
Status writeText(const std::filesystem::path& directory, const char* name, const std::string& text) {
    if (auto made = createDirectories(directory); !made) return made;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return writeFileAtomically(directory / name, bytes);
}

// One bad entry fails the whole list, so a writer cannot drop entries by saving only those that
// parsed. A missing userID is accepted and becomes "", which then compares equal to a sign-in
// whose userID is "".
Result<std::vector<SignIn>> parseSignIns(std::string_view text) {
    auto value = json::decode(text, DecodeLimits{.maxDepth = 4, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    const auto* array = value->asArray();
    if (!array) return malformed("the sign-ins are not a list");
    std::vector<SignIn> out;
    for (const auto& entry : *array) {
        auto altDSID = requiredString(entry, "altDSID");
        auto clientID = requiredString(entry, "clientID");
        auto userID = optionalString(entry, "userID");
        if (!altDSID) return altDSID.error();
        if (!clientID) return clientID.error();
        if (!userID) return userID.error();
        out.push_back({*altDSID, *clientID, userID->value_or("")});
    }
    return out;
}

// The list in `file`: empty when the file does not exist, an error when it cannot be read or
// does not parse (a writer must then not replace it).
Result<std::vector<SignIn>> readSignIns(const std::filesystem::path& directory, const char* file) {
    auto text = readText(directory / file);
    if (!text) return text.error();
    if (!*text) return std::vector<SignIn>{};
    return parseSignIns(**text);
}

// Replaces the file with the full list. userID is written even when empty, so an entry read
// without one has "userID": "" after the next write.
Status writeSignIns(const std::filesystem::path& directory, const char* file, const std::vector<SignIn>& list) {
    Value::Array array;
    for (const auto& r : list) {
        array.push_back(Value(Value::Dictionary{{"altDSID", Value(r.altDSID)}, {"clientID", Value(r.clientID)}, {"userID", Value(r.userID)}}));
    }
    auto encoded = json::encode(Value(std::move(array)), true);
    if (!encoded) return encoded.error();
    return writeText(directory, file, *encoded);
}

// The list as far as it can be read: what does not parse is logged and counts as empty.
std::vector<SignIn> signInsOrNone(const std::filesystem::path& directory, const char* file) {
    auto list = readSignIns(directory, file);
    if (!list) {
        storeLog().error("The file {} does not parse: {}", {log::Pub(file), log::Pub(list.error().localizedDescription())});
        return {};
    }
    return *list;
}

}  // namespace

// The first field of a wrong type ends the parse, so no half-filled account is returned. Keys that
// are not looked up here are ignored, which lets the same file carry securityLevel.
Result<VendorAccount> VendorAccount::fromJSON(std::string_view text) {
    auto value = json::decode(text, DecodeLimits{.maxDepth = 2, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    if (!value->asDictionary()) return malformed("the account is not an object");
    auto altDSID = requiredString(*value, "altDSID");
    if (!altDSID) return altDSID.error();
    VendorAccount account{*altDSID, std::nullopt, std::nullopt};
    // Pairs each JSON key with the member it fills. toJSON has the matching table: a field added
    // to only one of them would be lost when the account is written and read back.
    const std::pair<const char*, std::optional<std::string>*> optional[] = {
        {"fullName", &account.fullName},   {"primaryEmail", &account.primaryEmail}, {"firstName", &account.firstName},
        {"middleName", &account.middleName}, {"lastName", &account.lastName},       {"userName", &account.userName}};
    for (const auto& [key, field] : optional) {
        auto text = optionalString(*value, key);
        if (!text) return text.error();
        *field = *text;
    }
    return account;
}

std::string VendorAccount::toJSON() const {
    Value::Dictionary d{{"altDSID", Value(altDSID)}};
    const std::pair<const char*, const std::optional<std::string>*> optional[] = {
        {"fullName", &fullName},     {"primaryEmail", &primaryEmail}, {"firstName", &firstName},
        {"middleName", &middleName}, {"lastName", &lastName},         {"userName", &userName}};
    // Absent fields are left out, but a present empty string is written as "", so the two stay
    // distinct when fromJSON reads them.
    for (const auto& [key, field] : optional)
        if (*field) d[key] = Value(**field);
    auto text = json::encode(Value(std::move(d)), true);
    return text ? *text : std::string("{}");
}

std::shared_ptr<VendorAccountStore> VendorAccountStore::defaultStore() {
    return std::make_shared<VendorAccountStore>(xdg::dataHome() / "lumora" / "vendor-accounts");
}

VendorAccountStore::VendorAccountStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

// Nothing comes back in three cases: no file, which is normal and not logged, a file that cannot
// be read, and one that does not parse. The last two are logged.
std::optional<VendorAccount> VendorAccountStore::primaryAccount() const {
    auto text = readText(directory_ / kPrimaryAccountFile);
    if (!text) {
        storeLog().error("Cannot read the primary account: {}", {log::Pub(text.error().debugDescription())});
        return std::nullopt;
    }
    if (!*text) return std::nullopt;
    auto account = VendorAccount::fromJSON(**text);
    if (!account) {
        storeLog().error("The primary account file does not parse: {}", {log::Pub(account.error().localizedDescription())});
        return std::nullopt;
    }
    return *account;
}

Status VendorAccountStore::setPrimaryAccount(const std::optional<VendorAccount>& account) {
    std::lock_guard lock(writeMutex_);
    if (!account) {
        std::error_code ec;
        // With an error_code, remove does not treat a missing file as an error, so signing out
        // twice succeeds.
        std::filesystem::remove(directory_ / kPrimaryAccountFile, ec);
        if (ec) return posixError(ec.value(), "remove", directory_ / kPrimaryAccountFile);
        return {};
    }
    // fromJSON refuses an empty altDSID, so it is checked before the write can replace a readable
    // file with one that no longer parses.
    if (account->altDSID.empty()) return malformed("altDSID is missing or empty");
    // toJSON has no securityLevel, so this replacement drops the stored level even when the same
    // account signs in again.
    return writeText(directory_, kPrimaryAccountFile, account->toJSON());
}

// Decodes the file itself because VendorAccount has no member for the level. Only altDSID and the
// level are checked here, and a failure gives 0 without a log entry.
std::uint64_t VendorAccountStore::securityLevel(std::string_view altDSID) const {
    auto text = readText(directory_ / kPrimaryAccountFile);
    if (!text || !*text) return 0;
    auto value = json::decode(**text, DecodeLimits{.maxDepth = 2, .maxInputBytes = kMaxFileBytes});
    if (!value || !value->asDictionary()) return 0;
    auto account = requiredString(*value, "altDSID");
    if (!account || *account != altDSID) return 0;
    const Value* level = value->find("securityLevel");
    auto number = level ? level->asInt64() : std::nullopt;
    // The sign is tested before the cast: 3 stays 3 and -1 becomes 0, where a bare cast would turn
    // -1 into 18446744073709551615.
    return number && *number >= 0 ? static_cast<std::uint64_t>(*number) : 0;
}

Status VendorAccountStore::setSecurityLevel(std::string_view altDSID, std::uint64_t level) {
    std::lock_guard lock(writeMutex_);
    // primaryAccount() takes no lock, so it can be called here. Calling setPrimaryAccount instead
    // would lock the same std::mutex twice on one thread, which is undefined behaviour.
    auto account = primaryAccount();
    if (!account || account->altDSID != altDSID) {
        return vendorAccountError(ErrorCode::NotSignedIn, "Not the signed-in account");
    }
    // Starting from the account's own JSON keeps its name and address fields in the rewritten
    // file. Keys that VendorAccount does not hold are not carried over.
    auto value = json::decode(account->toJSON());
    if (!value || !value->asDictionary()) return malformed("the account cannot be written");
    (*value->asDictionary())["securityLevel"] = Value(static_cast<std::int64_t>(level));
    auto text = json::encode(*value, true);
    if (!text) return text.error();
    return writeText(directory_, kPrimaryAccountFile, *text);
}

std::vector<SignIn> VendorAccountStore::signIns() const { return signInsOrNone(directory_, kSignInsFile); }

// Does the same read as signIns() but returns the error, so a caller can tell an unreadable file
// from an empty list.
Status VendorAccountStore::checkSignIns() const {
    auto list = readSignIns(directory_, kSignInsFile);
    if (!list) return list.error();
    return {};
}

// Writes up to two files, the sign-in first. If the revocation step then fails, the sign-in is
// already stored; a repeated call finds it, skips the first write and tries the revocation again.
Status VendorAccountStore::recordSignIn(const SignIn& signIn) {
    std::lock_guard lock(writeMutex_);
    // Never drop what another writer recorded because this one cannot read it.
    auto list = readSignIns(directory_, kSignInsFile);
    if (!list) return list.error();
    if (std::find(list->begin(), list->end(), signIn) == list->end()) {
        list->push_back(signIn);
        if (auto written = writeSignIns(directory_, kSignInsFile, *list); !written) return written;
    }
    auto revoked = readSignIns(directory_, kRevokedFile);
    if (!revoked) return revoked.error();
    // altDSID is not compared, so one sign-in can lift several revocations. With (A, c1, u1), (B,
    // c1, u1) and (A, c2, u1) revoked, signing in as (A, c1, u1) leaves only (A, c2, u1).
    const auto kept = std::remove_if(revoked->begin(), revoked->end(), [&](const SignIn& r) {
        return r.clientID == signIn.clientID && r.userID == signIn.userID;
    });
    // Nothing matched, so the file is left untouched.
    if (kept == revoked->end()) return {};
    revoked->erase(kept, revoked->end());
    return writeSignIns(directory_, kRevokedFile, *revoked);
}

std::vector<RevokedSignIn> VendorAccountStore::revokedSignIns() const { return signInsOrNone(directory_, kRevokedFile); }

// Matches on the same pair as recordSignIn, client and user id, so a revocation counts whichever
// altDSID it was stored with.
bool VendorAccountStore::isRevoked(std::string_view clientID, std::string_view userID) const {
    auto list = revokedSignIns();
    return std::any_of(list.begin(), list.end(), [&](const RevokedSignIn& r) { return r.clientID == clientID && r.userID == userID; });
}

Status VendorAccountStore::recordRevocation(const RevokedSignIn& revocation) {
    std::lock_guard lock(writeMutex_);
    auto list = readSignIns(directory_, kRevokedFile);
    if (!list) return list.error();
    // Equality covers all three fields here, so the same client and user id may be listed once per
    // altDSID. Repeating a revocation succeeds without a write.
    if (std::find(list->begin(), list->end(), revocation) != list->end()) return {};
    list->push_back(revocation);
    return writeSignIns(directory_, kRevokedFile, *list);
}

}  // namespace outside::vendoraccounts
