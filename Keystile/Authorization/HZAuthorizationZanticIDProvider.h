// Vendor-account sign-in requests. The sign-in itself is the vendor's sign-in service's
// (Outside/VendorAccounts): the controller hands it a lone request, and a request combined
// with others travels to the agent inside the request context (user, state and nonce).
//
// The first provider made registers the library with the service as the app's handler of
// credential-state changes (credentialStateDidChange).
//
// Thread-safety: the request's fields are read and written under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationOpenIDRequest.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view HZAuthorizationZanticIDProviderCredentialRevokedNotification =
    "HZAuthorizationZanticIDCredentialRevokedNotification";

class HZAuthorizationZanticIDRequest : public HZAuthorizationOpenIDRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationZanticIDRequest";
    using HZAuthorizationOpenIDRequest::HZAuthorizationOpenIDRequest;
    std::optional<std::string> user() const { std::lock_guard l(userLock_); return user_; }
    void setUser(std::optional<std::string> v) { std::lock_guard l(userLock_); user_ = std::move(v); }
    std::string_view className() const override { return kClassName; }

private:
    mutable std::mutex userLock_;
    std::optional<std::string> user_;
};

class HZAuthorizationZanticIDProvider : public HZAuthorizationProvider {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationZanticIDProvider";
    HZAuthorizationZanticIDProvider();
    std::string_view className() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationZanticIDRequest> createRequest() const {
        return std::make_shared<HZAuthorizationZanticIDRequest>(std::make_shared<HZAuthorizationZanticIDProvider>());
    }
    // The state of an earlier sign-in as the service tells it (credentialStateFromFramework);
    // the completion runs on the service's queue.
    void getCredentialStateForUserID(const std::string& userID,
                                     std::function<void(std::int64_t state, std::optional<outside::Error> error)> completion) const;
    // What the framework's notice of a credential-state change is answered with: without a
    // change report the credential was revoked, which is posted as
    // HZAuthorizationZanticIDProviderCredentialRevokedNotification on the default centre (no
    // sender) and answered as handled; a report is left to others (not handled). Never an error.
    static void credentialStateDidChange(const std::optional<outside::Value>& changeReport,
                                         const std::function<void(bool handled, std::optional<outside::Error> error)>& completion);
};
