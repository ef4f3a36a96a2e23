#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequest.h"

#include <cstdio>
#include <mutex>

HZWebAuthenticationSessionRequest::Ref HZWebAuthenticationSessionRequest::make(Fields fields) {
    auto made = std::make_shared<HZWebAuthenticationSessionRequest>();
    made->uuid_ = fields.uuid;
    made->url_ = std::move(fields.url);
    made->callback_ = fields.callback ? std::move(fields.callback) : HZWebAuthenticationSessionCallback::callbackWithCustomScheme({});
    made->callbackURLScheme_ = made->callback_->customScheme();
    made->shouldUseEphemeralSession_ = fields.shouldUseEphemeralSession;
    made->jitEnabled_ = fields.jitEnabled;
    made->requestingAppSupportedSchemes_ = std::move(fields.requestingAppSupportedSchemes);
    made->additionalHeaderFields_ = std::move(fields.additionalHeaderFields);
    made->customAnchorCertificatesData_ = std::move(fields.customAnchorCertificatesData);
    made->shouldFailOnMDMProfileErrorResponse_ = fields.shouldFailOnMDMProfileErrorResponse;
    made->webBrowserApplicationIdentifier_ = std::move(fields.webBrowserApplicationIdentifier);
    return made;
}

void HZWebAuthenticationSessionRequest::completeWithCallbackURL(const outside::URL& url) {
    auto self = shared_from_this();
    if (auto d = delegate()) d->authenticationSessionRequestDidCompleteWithCallbackURL(self, url);
    if (auto c = controller()) c->authenticationSessionRequestDidCompleteWithCallbackURL(self, url);
}

void HZWebAuthenticationSessionRequest::cancelWithError(const outside::Error& error) {
    auto self = shared_from_this();
    if (auto d = delegate()) d->authenticationSessionRequestDidCancelWithError(self, error);
    if (auto c = controller()) c->authenticationSessionRequestDidCancelWithError(self, error);
}

HZWebAuthenticationSessionRequest::Ref HZWebAuthenticationSessionRequest::copy() const {
    auto made = std::make_shared<HZWebAuthenticationSessionRequest>();
    made->shouldUseEphemeralSession_ = shouldUseEphemeralSession_;
    made->shouldForcevireOSUserAgent_ = shouldForcevireOSUserAgent_;
    made->jitEnabled_ = jitEnabled_;
    made->shouldFailOnMDMProfileErrorResponse_ = shouldFailOnMDMProfileErrorResponse_;
    made->uuid_ = uuid_;
    made->url_ = url_;
    made->callbackURLScheme_ = callbackURLScheme_;
    made->delegate_ = delegate_;
    made->additionalHeaderFields_ = additionalHeaderFields_;
    made->callback_ = callback_;
    made->controller_ = controller_;
    made->requestingAppSupportedSchemes_ = requestingAppSupportedSchemes_;
    made->callerAuditTokenData_ = callerAuditTokenData_;
    made->customAnchorCertificatesData_ = customAnchorCertificatesData_;
    made->webBrowserApplicationIdentifier_ = webBrowserApplicationIdentifier_;
    return made;
}

std::string HZWebAuthenticationSessionRequest::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(kClassName) + ": " + address + "; UUID = " + uuid_.uuidString() + ", URL = " + url_->absoluteString() +
           ", callback = " + (callback_ ? callback_->description() : "(null)") + ">";
}

void HZWebAuthenticationSessionRequest::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("uuid", uuid_.uuidString());
    coder.encodeString("url", url_->absoluteString());
    if (callbackURLScheme_) coder.encodeString("callbackURLScheme", *callbackURLScheme_);
    coder.encodeBool("shouldUseEphemeralSession", shouldUseEphemeralSession_);
    coder.encodeBool("jitEnabled", jitEnabled_);
    outside::Value::Array schemes;
    for (const auto& s : requestingAppSupportedSchemes_) schemes.emplace_back(s);
    coder.encodeValue("requestingAppSupportedSchemes", outside::Value(std::move(schemes)));
    coder.encodeBool("shouldForcevireOSUserAgent", shouldForcevireOSUserAgent_);
    if (callerAuditTokenData_) coder.encodeData("callerAuditTokenData", *callerAuditTokenData_);
    outside::Value::Dictionary headers;
    for (const auto& [name, value] : additionalHeaderFields_) headers[name] = outside::Value(value);
    coder.encodeValue("additionalHeaderFields", outside::Value(std::move(headers)));
    if (callback_) coder.encodeObject("callback", callback_);
    outside::Value::Array certificates;
    for (const auto& c : customAnchorCertificatesData_) certificates.emplace_back(c);
    coder.encodeValue("customAnchorCertificatesData", outside::Value(std::move(certificates)));
    coder.encodeBool("shouldFailOnMDMProfileErrorResponse", shouldFailOnMDMProfileErrorResponse_);
    if (webBrowserApplicationIdentifier_) coder.encodeString("webBrowserApplicationIdentifier", *webBrowserApplicationIdentifier_);
}

namespace {

std::shared_ptr<outside::SecureCoding> decodeRequest(outside::KeyedUnarchiver& coder) {
    auto fail = [&](const char* what) -> std::shared_ptr<outside::SecureCoding> {
        if (!coder.error()) coder.failWithError(outside::Error::withDescription("com.zantic.Lumora.AuthenticationSessionRequest", 1, what));
        return nullptr;
    };
    auto uuidText = coder.decodeString("uuid");
    auto urlText = coder.decodeString("url");
    auto uuid = uuidText ? outside::UUID::fromString(*uuidText) : std::nullopt;
    auto url = urlText ? outside::URL::parse(*urlText) : std::nullopt;
    if (!uuid || !url) return fail("A request needs its identifier and URL");
    HZWebAuthenticationSessionRequest::Fields fields{.uuid = *uuid, .url = std::move(*url)};
    auto scheme = coder.decodeString("callbackURLScheme");
    fields.callback = coder.decodeObjectOfClass<HZWebAuthenticationSessionCallback>("callback", {HZWebAuthenticationSessionCallback::kClassName});
    if (!fields.callback && scheme) fields.callback = HZWebAuthenticationSessionCallback::callbackWithCustomScheme(*scheme);
    fields.shouldUseEphemeralSession = coder.decodeBool("shouldUseEphemeralSession");
    fields.jitEnabled = coder.decodeBool("jitEnabled");
    if (auto schemes = coder.decodeValue("requestingAppSupportedSchemes")) {
        const auto* list = schemes->asArray();
        if (!list) return fail("The app's schemes are not a set of strings");
        for (const auto& s : *list) {
            if (!s.asString()) return fail("The app's schemes are not a set of strings");
            fields.requestingAppSupportedSchemes.insert(*s.asString());
        }
    }
    if (auto headers = coder.decodeValue("additionalHeaderFields")) {
        const auto* map = headers->asDictionary();
        if (!map) return fail("The header fields are not a dictionary of strings");
        for (const auto& [name, value] : *map) {
            if (!value.asString()) return fail("The header fields are not a dictionary of strings");
            fields.additionalHeaderFields[name] = *value.asString();
        }
    }
    if (auto certificates = coder.decodeValue("customAnchorCertificatesData")) {
        const auto* list = certificates->asArray();
        if (!list) return fail("The certificates are not an array of data");
        for (const auto& c : *list) {
            if (!c.asData()) return fail("The certificates are not an array of data");
            fields.customAnchorCertificatesData.push_back(*c.asData());
        }
    }
    fields.shouldFailOnMDMProfileErrorResponse = coder.decodeBool("shouldFailOnMDMProfileErrorResponse");
    fields.webBrowserApplicationIdentifier = coder.decodeString("webBrowserApplicationIdentifier");
    const bool forceUserAgent = coder.decodeBool("shouldForcevireOSUserAgent");
    auto audit = coder.decodeData("callerAuditTokenData");
    if (coder.error()) return nullptr;
    auto request = HZWebAuthenticationSessionRequest::make(std::move(fields));
    request->setShouldForcevireOSUserAgent(forceUserAgent);
    request->setCallerAuditTokenData(std::move(audit));
    return request;
}

}  // namespace

void HZWebAuthenticationSessionRequest::registerCoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        HZWebAuthenticationSessionCallback::registerCoding();
        outside::KeyedArchive::registerClass(std::string(kClassName), decodeRequest);
    });
}

namespace {
const bool requestCodingRegistered = (HZWebAuthenticationSessionRequest::registerCoding(), true);
}  // namespace
