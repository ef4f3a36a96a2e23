// Single sign-on requests against an identity provider URL, which the controller runs through
// the single sign-on extension service (Outside/SingleSignOn): the extension registered for
// the URL answers, and without one the app hears "not handled" (1003), or an older app gets
// an empty credential.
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
#include "Outside/SingleSignOn/SingleSignOnService.h"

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
    // Whether the service has an extension for this URL (response code 0, none of the
    // service's internal extensions).
    bool canPerformAuthorization() const { return outside::singlesignon::Service::shared().canPerformAuthorization(url_, 0, false); }

private:
    outside::URL url_;
};
