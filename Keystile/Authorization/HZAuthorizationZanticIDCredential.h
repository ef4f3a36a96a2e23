// The credential of a vendor-account sign-in: the user identifier, authorized scopes, state,
// authorization code, identity token, e-mail address, name and the real-user and age-range
// signals. Tokens are secrets: the description names only the user and the scopes, and the
// access and refresh tokens are neither archived nor copied.
//
// Thread-safe: every field is read and written under the object's lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationProvider.h"

class HZAuthorizationZanticIDCredential : public HZAuthorizationCredential {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationZanticIDCredential";
    HZAuthorizationZanticIDCredential(std::string user, std::vector<std::string> authorizedScopes)
        : user_(std::move(user)), authorizedScopes_(std::move(authorizedScopes)) {}

#define HZ_LOCKED_FIELD(Type, name, Setter) \
    Type name() const { std::lock_guard l(lock_); return name##_; } \
    void Setter(Type v) { std::lock_guard l(lock_); name##_ = std::move(v); }
    HZ_LOCKED_FIELD(std::optional<std::string>, state, setState)
    HZ_LOCKED_FIELD(std::optional<outside::Data>, authorizationCode, setAuthorizationCode)
    HZ_LOCKED_FIELD(std::optional<outside::Data>, identityToken, setIdentityToken)
    HZ_LOCKED_FIELD(std::optional<std::string>, email, setEmail)
    HZ_LOCKED_FIELD(std::optional<outside::Value>, fullName, setFullName)
    HZ_LOCKED_FIELD(std::optional<outside::Data>, accessToken, setAccessToken)
    HZ_LOCKED_FIELD(std::optional<outside::Data>, refreshToken, setRefreshToken)
    HZ_LOCKED_FIELD(std::int64_t, realUserStatus, setRealUserStatus)
    HZ_LOCKED_FIELD(std::int64_t, userAgeRange, setUserAgeRange)
    HZ_LOCKED_FIELD(std::string, user, setUser)
    HZ_LOCKED_FIELD(std::vector<std::string>, authorizedScopes, setAuthorizedScopes)
#undef HZ_LOCKED_FIELD

    // "<HZAuthorizationZanticIDCredential: 0x... { userIdentifier: ..., authorizedScopes: ... }>".
    std::string description() const override;
    std::shared_ptr<HZAuthorizationCredential> copy() const override;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    mutable std::mutex lock_;
    std::optional<std::string> state_;
    std::optional<outside::Data> authorizationCode_;
    std::optional<outside::Data> identityToken_;
    std::optional<std::string> email_;
    std::optional<outside::Value> fullName_;
    std::optional<outside::Data> accessToken_;
    std::optional<outside::Data> refreshToken_;
    std::int64_t realUserStatus_ = 0;
    std::int64_t userAgeRange_ = 0;
    std::string user_;
    std::vector<std::string> authorizedScopes_;
};
