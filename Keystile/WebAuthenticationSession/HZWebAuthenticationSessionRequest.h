// One app's web authentication session as the request server queues it and the browser shows
// it. Its identity is the session's identifier. Securely codable (the delegate and the
// controller stay behind); copyable.
//
// The browser's session handler ends a request with completeWithCallbackURL or
// cancelWithError, which tell the delegate and the controller. Thread-safe for those calls;
// the fields are set by whoever builds the request before it is shared.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <map>

#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"

class HZWebAuthenticationSessionRequest;

class HZWebAuthenticationSessionRequestDelegate {
public:
    virtual ~HZWebAuthenticationSessionRequestDelegate() = default;
    virtual void authenticationSessionRequestDidCompleteWithCallbackURL(const std::shared_ptr<HZWebAuthenticationSessionRequest>&, const outside::URL&) {}
    virtual void authenticationSessionRequestDidCancelWithError(const std::shared_ptr<HZWebAuthenticationSessionRequest>&, const outside::Error&) {}
};

class HZWebAuthenticationSessionRequest : public outside::SecureCoding, public std::enable_shared_from_this<HZWebAuthenticationSessionRequest> {
public:
    static constexpr std::string_view kClassName = "HZWebAuthenticationSessionRequest";
    using Ref = std::shared_ptr<HZWebAuthenticationSessionRequest>;

    struct Fields {
        outside::UUID uuid;
        outside::URL url;
        HZWebAuthenticationSessionCallback::Ref callback;
        bool shouldUseEphemeralSession = false;
        bool jitEnabled = true;
        std::set<std::string> requestingAppSupportedSchemes;
        std::map<std::string, std::string> additionalHeaderFields;
        std::vector<outside::Data> customAnchorCertificatesData;
        bool shouldFailOnMDMProfileErrorResponse = false;
        std::optional<std::string> webBrowserApplicationIdentifier;
    };
    static Ref make(Fields fields);

    const outside::UUID& UUID() const { return uuid_; }
    const outside::URL& URL() const { return *url_; }
    const std::optional<std::string>& callbackURLScheme() const { return callbackURLScheme_; }
    const HZWebAuthenticationSessionCallback::Ref& callback() const { return callback_; }
    bool shouldUseEphemeralSession() const { return shouldUseEphemeralSession_; }
    bool jitEnabled() const { return jitEnabled_; }
    bool shouldForcevireOSUserAgent() const { return shouldForcevireOSUserAgent_; }
    void setShouldForcevireOSUserAgent(bool v) { shouldForcevireOSUserAgent_ = v; }
    bool shouldFailOnMDMProfileErrorResponse() const { return shouldFailOnMDMProfileErrorResponse_; }
    void setShouldFailOnMDMProfileErrorResponse(bool v) { shouldFailOnMDMProfileErrorResponse_ = v; }
    const std::set<std::string>& requestingAppSupportedSchemes() const { return requestingAppSupportedSchemes_; }
    const std::map<std::string, std::string>& additionalHeaderFields() const { return additionalHeaderFields_; }
    const std::optional<outside::Data>& callerAuditTokenData() const { return callerAuditTokenData_; }
    void setCallerAuditTokenData(std::optional<outside::Data> v) { callerAuditTokenData_ = std::move(v); }
    const std::vector<outside::Data>& customAnchorCertificatesData() const { return customAnchorCertificatesData_; }
    void setCustomAnchorCertificatesData(std::vector<outside::Data> v) { customAnchorCertificatesData_ = std::move(v); }
    const std::optional<std::string>& webBrowserApplicationIdentifier() const { return webBrowserApplicationIdentifier_; }
    void setWebBrowserApplicationIdentifier(std::optional<std::string> v) { webBrowserApplicationIdentifier_ = std::move(v); }

    std::shared_ptr<HZWebAuthenticationSessionRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<HZWebAuthenticationSessionRequestDelegate>& d) { delegate_ = d; }
    std::shared_ptr<HZWebAuthenticationSessionRequestDelegate> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<HZWebAuthenticationSessionRequestDelegate>& c) { controller_ = c; }

    // Called by the browser's session handler to end the request.
    void completeWithCallbackURL(const outside::URL& url);
    void cancelWithError(const outside::Error& error);

    Ref copy() const;
    std::string description() const;
    // Equal identifiers.
    bool isEqual(const HZWebAuthenticationSessionRequest& other) const { return uuid_ == other.uuid_; }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // Registers the decoders of the request and its callback; idempotent.
    static void registerCoding();

    HZWebAuthenticationSessionRequest() = default;

private:
    bool shouldUseEphemeralSession_ = false;
    bool shouldForcevireOSUserAgent_ = false;
    bool jitEnabled_ = true;
    bool shouldFailOnMDMProfileErrorResponse_ = false;
    outside::UUID uuid_;
    std::optional<outside::URL> url_;  // always present in a made request
    std::optional<std::string> callbackURLScheme_;
    std::weak_ptr<HZWebAuthenticationSessionRequestDelegate> delegate_;
    std::map<std::string, std::string> additionalHeaderFields_;
    HZWebAuthenticationSessionCallback::Ref callback_;
    std::weak_ptr<HZWebAuthenticationSessionRequestDelegate> controller_;
    std::set<std::string> requestingAppSupportedSchemes_;
    std::optional<outside::Data> callerAuditTokenData_;
    std::vector<outside::Data> customAnchorCertificatesData_;
    std::optional<std::string> webBrowserApplicationIdentifier_;
};
