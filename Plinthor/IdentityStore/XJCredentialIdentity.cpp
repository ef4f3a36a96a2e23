#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

#include <functional>

#include "Plinthor/IdentityStore/IdentityDomains.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJOneTimeCodeCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

using outside::plinthor::countOfDots;
using outside::plinthor::equalsIgnoringCase;

std::string XJStringFromCredentialIdentityType(std::int64_t types) {
    std::string out;
    auto add = [&](std::int64_t bit, std::string_view name) {
        if ((types & bit) == 0) return;
        if (!out.empty()) out += ", ";
        out += name;
    };
    add(XJCredentialIdentityTypePassword, "Password Credential");
    add(XJCredentialIdentityTypePasskey, "Passkey Credential");
    add(XJCredentialIdentityTypeOneTimeCode, "One-Time Code Credential");
    return out;
}

XJCredentialIdentity::XJCredentialIdentity(std::int64_t rowIdentifier, std::string serviceIdentifier,
                                           std::int64_t serviceIdentifierType,
                                           std::optional<std::string> serviceDisplayName,
                                           std::optional<std::string> externalRecordIdentifier, std::string user, std::int64_t rank,
                                           std::shared_ptr<const XJCredentialProviderExtensionState> owningExtensionState)
    : rowIdentifier_(rowIdentifier),
      serviceIdentifierType_(serviceIdentifierType),
      serviceIdentifier_(std::move(serviceIdentifier)),
      externalRecordIdentifier_(std::move(externalRecordIdentifier)),
      user_(std::move(user)),
      rank_(rank),
      serviceDisplayName_(std::move(serviceDisplayName)),
      owningExtensionState_(std::move(owningExtensionState)) {}

XJCredentialIdentity::XJCredentialIdentity(std::string serviceIdentifier, std::int64_t serviceIdentifierType,
                                           std::optional<std::string> serviceDisplayName,
                                           std::optional<std::string> externalRecordIdentifier, std::string user, std::int64_t rank)
    : XJCredentialIdentity(notStoredRowIdentifier, std::move(serviceIdentifier), serviceIdentifierType,
                           std::move(serviceDisplayName), std::move(externalRecordIdentifier), std::move(user), rank) {}

XJCredentialIdentity::~XJCredentialIdentity() = default;

std::shared_ptr<const XJCredentialProviderExtensionState> XJCredentialIdentity::owningExtensionState() const {
    std::lock_guard lock(mutex_);
    return owningExtensionState_;
}

void XJCredentialIdentity::setOwningExtensionState(std::shared_ptr<const XJCredentialProviderExtensionState> state) {
    std::lock_guard lock(mutex_);
    owningExtensionState_ = std::move(state);
}

std::int64_t XJCredentialIdentity::krtServiceIdentifierType() const {
    if (serviceIdentifierType_ == XJCredentialServiceIdentifierTypeDomain ||
        serviceIdentifierType_ == XJCredentialServiceIdentifierTypeApp) {
        return serviceIdentifierType_;
    }
    return XJCredentialServiceIdentifierTypeURL;
}

std::optional<std::string> XJCredentialIdentity::site() const {
    if (serviceIdentifierType_ == XJCredentialServiceIdentifierTypeURL) {
        return outside::plinthor::hostOfURLString(serviceIdentifier_);
    }
    return serviceIdentifier_;
}

std::optional<std::string> XJCredentialIdentity::externalProviderBundleID() const {
    auto state = owningExtensionState();
    return state ? state->providerBundleID() : std::nullopt;
}

std::optional<std::string> XJCredentialIdentity::externalProviderExtensionBundleID() const {
    auto state = owningExtensionState();
    return state ? state->providerExtensionBundleID() : std::nullopt;
}

std::optional<std::string> XJCredentialIdentity::_domainWithoutWWWDot() const {
    std::lock_guard lock(mutex_);
    if (domainWithoutWWWDot_) return domainWithoutWWWDot_;
    switch (serviceIdentifierType_) {
    case XJCredentialServiceIdentifierTypeApp:
        return serviceDisplayName_;
    case XJCredentialServiceIdentifierTypeURL: {
        auto host = outside::plinthor::hostOfURLString(serviceIdentifier_);
        if (!host) return std::nullopt;
        domainWithoutWWWDot_ = outside::plinthor::removingLeadingWWWDot(*host);
        return domainWithoutWWWDot_;
    }
    case XJCredentialServiceIdentifierTypeDomain:
        domainWithoutWWWDot_ = outside::plinthor::removingLeadingWWWDot(serviceIdentifier_);
        return domainWithoutWWWDot_;
    default:
        return std::nullopt;
    }
}

int XJCredentialIdentity::compareForAutoFill(const XJCredentialIdentity& other) const {
    const bool passkey = type() == XJCredentialIdentityTypePasskey;
    const bool otherPasskey = other.type() == XJCredentialIdentityTypePasskey;
    if (passkey != otherPasskey) return passkey ? -1 : 1;
    const bool app = serviceIdentifierType_ == XJCredentialServiceIdentifierTypeApp;
    const bool otherApp = other.serviceIdentifierType_ == XJCredentialServiceIdentifierTypeApp;
    if (app != otherApp) return app ? -1 : 1;
    auto domain = _domainWithoutWWWDot();
    auto otherDomain = other._domainWithoutWWWDot();
    const bool sameDomain = serviceIdentifierType_ == other.serviceIdentifierType_ && domain.has_value() == otherDomain.has_value() &&
                            (!domain || equalsIgnoringCase(*domain, *otherDomain));
    if (!sameDomain) {
        auto dots = domain ? countOfDots(*domain) : 0;
        auto otherDots = otherDomain ? countOfDots(*otherDomain) : 0;
        if (dots != otherDots) return dots < otherDots ? -1 : 1;
    }
    if (rank_ != other.rank_) return rank_ > other.rank_ ? -1 : 1;
    return 0;
}

bool XJCredentialIdentity::isEqual(const XJCredentialIdentity& other) const {
    if (this == &other) return true;
    return serviceIdentifierType_ == other.serviceIdentifierType_ && serviceIdentifier_ == other.serviceIdentifier_ &&
           user_ == other.user_ && externalRecordIdentifier_.value_or("") == other.externalRecordIdentifier_.value_or("");
}

std::size_t XJCredentialIdentity::hash() const {
    std::hash<std::string> h;
    return h(serviceIdentifier_) ^ static_cast<std::size_t>(serviceIdentifierType_) ^ h(user_) ^
           h(externalRecordIdentifier_.value_or(""));
}

std::shared_ptr<XJCredentialIdentity> XJCredentialIdentity::copy() const {
    return std::make_shared<XJCredentialIdentity>(rowIdentifier(), serviceIdentifier_, serviceIdentifierType_,
                                                  serviceDisplayName_, externalRecordIdentifier_, user_, rank_);
}

std::shared_ptr<XJCredentialIdentity> XJPasswordCredentialIdentity::copy() const {
    return std::make_shared<XJPasswordCredentialIdentity>(rowIdentifier(), serviceIdentifier(), serviceIdentifierType(),
                                                          serviceDisplayName(), externalRecordIdentifier(), user(), rank());
}

std::shared_ptr<XJCredentialIdentity> XJOneTimeCodeCredentialIdentity::copy() const {
    return std::make_shared<XJOneTimeCodeCredentialIdentity>(rowIdentifier(), serviceIdentifier(),
                                                             serviceIdentifierType(), serviceDisplayName(),
                                                             externalRecordIdentifier(), user(), rank());
}

void XJCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("rowIdentifier", rowIdentifier());
    coder.encodeString("serviceIdentifier", serviceIdentifier_);
    coder.encodeInt64("serviceIdentifierType", serviceIdentifierType_);
    if (externalRecordIdentifier_) coder.encodeString("externalRecordIdentifier", *externalRecordIdentifier_);
    coder.encodeString("user", user_);
    coder.encodeInt64("rank", rank_);
    coder.encodeObject("owningExtensionState", owningExtensionState());
    if (serviceDisplayName_) coder.encodeString("serviceDisplayName", *serviceDisplayName_);
}

std::optional<XJCredentialIdentity::DecodedFields> XJCredentialIdentity::decodeBaseFields(outside::KeyedUnarchiver& coder) {
    DecodedFields f;
    f.rowIdentifier = coder.decodeInt64("rowIdentifier");
    f.serviceIdentifier = coder.decodeString("serviceIdentifier").value_or("");
    f.serviceIdentifierType = coder.decodeInt64("serviceIdentifierType");
    // Compared unsigned: negative kinds are as unknown as kinds above the last one.
    if (static_cast<std::uint64_t>(f.serviceIdentifierType) > XJCredentialServiceIdentifierTypeApp) {
        f.serviceIdentifierType = XJCredentialServiceIdentifierTypeDomain;
    }
    f.externalRecordIdentifier = coder.decodeString("externalRecordIdentifier").value_or("");
    f.user = coder.decodeString("user").value_or("");
    f.rank = coder.decodeInt64("rank");
    f.owningExtensionState = coder.decodeObjectOfClass<XJCredentialProviderExtensionState>(
        "owningExtensionState", {XJCredentialProviderExtensionState::className});
    f.serviceDisplayName = coder.decodeString("serviceDisplayName");
    if (coder.error()) return std::nullopt;
    return f;
}

XJPasskeyCredentialIdentity::XJPasskeyCredentialIdentity(std::int64_t rowIdentifier, std::string serviceIdentifier,
                                                         std::int64_t serviceIdentifierType,
                                                         std::optional<std::string> externalRecordIdentifier, std::string user,
                                                         std::int64_t rank, std::optional<std::string> credentialID,
                                                         std::optional<std::string> userHandle)
    : XJCredentialIdentity(rowIdentifier, std::move(serviceIdentifier), serviceIdentifierType, std::nullopt,
                           std::move(externalRecordIdentifier), std::move(user), rank),
      credentialID_(std::move(credentialID)),
      userHandle_(std::move(userHandle)) {}

XJPasskeyCredentialIdentity::XJPasskeyCredentialIdentity(std::string serviceIdentifier,
                                                         std::int64_t serviceIdentifierType,
                                                         std::optional<std::string> externalRecordIdentifier, std::string user,
                                                         std::int64_t rank, std::optional<std::string> credentialID,
                                                         std::optional<std::string> userHandle)
    : XJPasskeyCredentialIdentity(notStoredRowIdentifier, std::move(serviceIdentifier), serviceIdentifierType,
                                  std::move(externalRecordIdentifier), std::move(user), rank, std::move(credentialID),
                                  std::move(userHandle)) {}

bool XJPasskeyCredentialIdentity::isEqual(const XJCredentialIdentity& other) const {
    if (this == &other) return true;
    auto* passkey = dynamic_cast<const XJPasskeyCredentialIdentity*>(&other);
    if (!passkey || !XJCredentialIdentity::isEqual(other)) return false;
    // An absent value on this side equals nothing.
    return credentialID_ && userHandle_ && credentialID_ == passkey->credentialID_ && userHandle_ == passkey->userHandle_;
}

std::shared_ptr<XJCredentialIdentity> XJPasskeyCredentialIdentity::copy() const {
    return std::make_shared<XJPasskeyCredentialIdentity>(rowIdentifier(), serviceIdentifier(), serviceIdentifierType(),
                                                         externalRecordIdentifier(), user(), rank(), credentialID_,
                                                         userHandle_);
}

void XJPasskeyCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    XJCredentialIdentity::encodeWithCoder(coder);
    if (credentialID_) coder.encodeString("credentialID", *credentialID_);
    if (userHandle_) coder.encodeString("userHandle", *userHandle_);
}

// Reaches the protected field decoder for the four registered decoders.
class XJCredentialIdentityDecoding : public XJCredentialIdentity {
public:
    template <typename Kind>
    static std::shared_ptr<outside::SecureCoding> decode(outside::KeyedUnarchiver& coder) {
        auto f = decodeBaseFields(coder);
        if (!f) return nullptr;
        if constexpr (std::is_same_v<Kind, XJPasskeyCredentialIdentity>) {
            auto credentialID = coder.decodeString("credentialID");
            auto userHandle = coder.decodeString("userHandle");
            if (coder.error()) return nullptr;
            auto identity = std::make_shared<XJPasskeyCredentialIdentity>(
                f->rowIdentifier, std::move(f->serviceIdentifier), f->serviceIdentifierType,
                std::move(f->externalRecordIdentifier), std::move(f->user), f->rank, std::move(credentialID),
                std::move(userHandle));
            identity->setOwningExtensionState(std::move(f->owningExtensionState));
            return identity;
        } else {
            return std::make_shared<Kind>(f->rowIdentifier, std::move(f->serviceIdentifier), f->serviceIdentifierType,
                                          std::move(f->serviceDisplayName), std::move(f->externalRecordIdentifier),
                                          std::move(f->user), f->rank, std::move(f->owningExtensionState));
        }
    }
};

namespace {
const bool registered = [] {
    const std::vector<std::string> base{std::string(XJCredentialIdentity::className)};
    outside::KeyedArchive::registerClass(std::string(XJCredentialIdentity::className),
                                         &XJCredentialIdentityDecoding::decode<XJCredentialIdentity>);
    outside::KeyedArchive::registerClass(std::string(XJCredentialIdentity::passwordClassName),
                                         &XJCredentialIdentityDecoding::decode<XJPasswordCredentialIdentity>, base);
    outside::KeyedArchive::registerClass(std::string(XJCredentialIdentity::passkeyClassName),
                                         &XJCredentialIdentityDecoding::decode<XJPasskeyCredentialIdentity>, base);
    outside::KeyedArchive::registerClass(std::string(XJCredentialIdentity::oneTimeCodeClassName),
                                         &XJCredentialIdentityDecoding::decode<XJOneTimeCodeCredentialIdentity>, base);
    return true;
}();
}  // namespace
