#include "Plinthor/AppCredentials/XJLumoraCredential.h"

#include <cstdio>
#include <functional>

namespace {

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

const bool registered = [] {
    outside::KeyedArchive::registerClass(std::string(XJLumoraCredential::className),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
                                             return XJLumoraCredential::initWithCoder(c);
                                         });
    return true;
}();

}  // namespace

XJLumoraCredential::XJLumoraCredential(std::string user, std::string password, std::string site, outside::Date creationDate,
                                       std::optional<std::string> customTitle, std::optional<std::string> groupName,
                                       std::optional<std::string> requestedHost)
    : user_(std::move(user)),
      password_(std::move(password)),
      site_(std::move(site)),
      customTitle_(nonEmpty(std::move(customTitle))),
      groupName_(nonEmpty(std::move(groupName))),
      requestedHost_(std::move(requestedHost)),
      creationDate_(creationDate) {}

std::shared_ptr<XJLumoraCredential> XJLumoraCredential::initWithOneTimeCode(std::string code) {
    std::shared_ptr<XJLumoraCredential> c(new XJLumoraCredential());
    c->oneTimeCode_ = std::move(code);
    return c;
}

std::shared_ptr<XJLumoraCredential> XJLumoraCredential::initWithExternalCredential(XJCredentialIdentityPtr identity) {
    if (!identity) return nullptr;
    std::shared_ptr<XJLumoraCredential> c(new XJLumoraCredential());
    c->user_ = identity->user();
    c->password_ = identity->password().value_or("");
    c->site_ = identity->site().value_or("");
    c->creationDate_ = identity->creationDate();
    c->isExternalPasskey_ = identity->type() == XJCredentialIdentityTypePasskey;
    c->externalCredential_ = std::move(identity);
    return c;
}

std::optional<std::string> XJLumoraCredential::externalProviderBundleID() const {
    return externalCredential_ ? externalCredential_->externalProviderBundleID() : std::nullopt;
}

std::optional<std::string> XJLumoraCredential::externalProviderExtensionBundleID() const {
    return externalCredential_ ? externalCredential_->externalProviderExtensionBundleID() : std::nullopt;
}

bool XJLumoraCredential::isEqual(const XJLumoraCredential& other) const {
    if (this == &other) return true;
    if (externalCredential_) return other.externalCredential_ && externalCredential_->isEqual(*other.externalCredential_);
    return user_ == other.user_ && password_ == other.password_ && site_ == other.site_ && creationDate_ == other.creationDate_ &&
           requestedHost_ == other.requestedHost_;
}

std::size_t XJLumoraCredential::hash() const {
    if (externalCredential_) return externalCredential_->hash();
    std::hash<std::string> h;
    return h(user_) ^ h(password_) ^ h(site_) ^ std::hash<double>()(creationDate_.secondsSinceReferenceDate);
}

std::string XJLumoraCredential::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<XJLumoraCredential: " + std::string(address) + "; site = " + site_ + "; user = " + user_ +
           "; creationDate = " + creationDate_.iso8601() + ">";
}

void XJLumoraCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (externalCredential_) {
        coder.encodeObject("externalCredential", externalCredential_);
        return;
    }
    coder.encodeString("user", user_);
    coder.encodeString("password", password_);
    coder.encodeString("site", site_);
    coder.encodeDate("date", creationDate_);
    if (customTitle_) coder.encodeString("customTitle", *customTitle_);
    if (groupName_) coder.encodeString("groupName", *groupName_);
    if (oneTimeCode_) coder.encodeString("oneTimeCode", *oneTimeCode_);
    if (requestedHost_) coder.encodeString("requestedHost", *requestedHost_);
}

std::shared_ptr<XJLumoraCredential> XJLumoraCredential::initWithCoder(outside::KeyedUnarchiver& coder) {
    (void)registered;
    if (coder.containsValueForKey("externalCredential")) {
        auto identity = coder.decodeObjectOfClass<XJCredentialIdentity>(
            "externalCredential", {XJCredentialIdentity::className, XJCredentialIdentity::passwordClassName,
                                   XJCredentialIdentity::passkeyClassName, XJCredentialIdentity::oneTimeCodeClassName});
        if (coder.error() || !identity) return nullptr;
        return initWithExternalCredential(std::move(identity));
    }
    if (auto code = coder.decodeString("oneTimeCode")) return coder.error() ? nullptr : initWithOneTimeCode(std::move(*code));
    auto user = coder.decodeString("user");
    auto password = coder.decodeString("password");
    auto site = coder.decodeString("site");
    auto date = coder.decodeDate("date");
    auto title = coder.decodeString("customTitle");
    auto group = coder.decodeString("groupName");
    auto host = coder.decodeString("requestedHost");
    if (coder.error()) return nullptr;
    return std::make_shared<XJLumoraCredential>(user.value_or(""), password.value_or(""), site.value_or(""),
                                                date.value_or(outside::Date{}), std::move(title), std::move(group), std::move(host));
}
