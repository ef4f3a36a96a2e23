// The OpenID request that vendor-account and single sign-on requests extend: requested
// scopes, state, nonce and operation, each read and written under the object's lock.
//
// Thread-safe: every accessor takes the lock for its one read or write.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationRequest.h"

// Callers pass these views to setters that take std::string, and that conversion is explicit, so a
// scope is stored as std::string(HZAuthorizationScopeEmail). The setters compare nothing against
// this list: another string is stored as given.
inline constexpr std::string_view HZAuthorizationScopeFullName = "full_name";
inline constexpr std::string_view HZAuthorizationScopeEmail = "email";
inline constexpr std::string_view HZAuthorizationOperationImplicit = "implicit";
inline constexpr std::string_view HZAuthorizationOperationLogin = "login";
inline constexpr std::string_view HZAuthorizationOperationRefresh = "refresh";
inline constexpr std::string_view HZAuthorizationOperationLogout = "logout";

// Each field is optional, so a field never set stays distinct from one set to an empty value. The
// lock covers one access: reading state() and then nonce() may return values from two different
// writers.
class HZAuthorizationOpenIDRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationOpenIDRequest";
    using HZAuthorizationRequest::HZAuthorizationRequest;

    // Returns a copy, because a reference into the field would outlive the lock guard.
    std::optional<std::vector<std::string>> requestedScopes() const { std::lock_guard l(lock_); return requestedScopes_; }
    void setRequestedScopes(std::optional<std::vector<std::string>> v) { std::lock_guard l(lock_); requestedScopes_ = std::move(v); }
    std::optional<std::string> state() const { std::lock_guard l(lock_); return state_; }
    void setState(std::optional<std::string> v) { std::lock_guard l(lock_); state_ = std::move(v); }
    std::optional<std::string> nonce() const { std::lock_guard l(lock_); return nonce_; }
    void setNonce(std::optional<std::string> v) { std::lock_guard l(lock_); nonce_ = std::move(v); }
    std::optional<std::string> requestedOperation() const { std::lock_guard l(lock_); return requestedOperation_; }
    void setRequestedOperation(std::optional<std::string> v) { std::lock_guard l(lock_); requestedOperation_ = std::move(v); }

    std::string_view className() const override { return kClassName; }

private:
    // Mutable so that the const getters can lock it. std::mutex is not recursive, so an accessor
    // must not be called while it is held.
    mutable std::mutex lock_;
    std::optional<std::vector<std::string>> requestedScopes_;
    std::optional<std::string> state_;
    std::optional<std::string> nonce_;
    std::optional<std::string> requestedOperation_;
};
