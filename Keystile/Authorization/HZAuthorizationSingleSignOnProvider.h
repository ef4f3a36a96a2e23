// Single sign-on requests against an identity provider URL. The platform's single sign-on
// extension service does not exist on this system, so no extension can handle a request: the
// controller reports "not handled" (1003) instead of leaving the app waiting.
//
// Thread-safety: the request's fields are read and written under its lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationOpenIDRequest.h"
#include "Outside/Base/URL.h"

class HZAuthorizationSingleSignOnRequest : public HZAuthorizationOpenIDRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSingleSignOnRequest";
    using QueryItem = std::pair<std::string, std::optional<std::string>>;
    using HZAuthorizationOpenIDRequest::HZAuthorizationOpenIDRequest;

    std::vector<QueryItem> authorizationOptions() const { std::lock_guard l(ssoLock_); return authorizationOptions_; }
    void setAuthorizationOptions(std::vector<QueryItem> v) { std::lock_guard l(ssoLock_); authorizationOptions_ = std::move(v); }
    bool userInterfaceEnabled() const { std::lock_guard l(ssoLock_); return userInterfaceEnabled_; }
    void setUserInterfaceEnabled(bool v) { std::lock_guard l(ssoLock_); userInterfaceEnabled_ = v; }
    std::string_view className() const override { return kClassName; }

private:
    mutable std::mutex ssoLock_;
    std::vector<QueryItem> authorizationOptions_;
    bool userInterfaceEnabled_ = true;
};

class HZAuthorizationSingleSignOnProvider : public HZAuthorizationProvider {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSingleSignOnProvider";
    explicit HZAuthorizationSingleSignOnProvider(outside::URL url) : url_(std::move(url)) {}
    const outside::URL& url() const { return url_; }
    std::string_view className() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationSingleSignOnRequest> createRequest() const {
        return std::make_shared<HZAuthorizationSingleSignOnRequest>(std::make_shared<HZAuthorizationSingleSignOnProvider>(url_));
    }
    // Whether an extension can handle sign-on for this URL: never on this system.
    bool canPerformAuthorization() const { return false; }

private:
    outside::URL url_;
};
