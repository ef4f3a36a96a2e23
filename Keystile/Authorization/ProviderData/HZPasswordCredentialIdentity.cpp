#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"

#include <cstdio>

#include "Keystile/Authorization/ProviderData/HZCredentialIdentityConversion.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

std::shared_ptr<HZPasswordCredentialIdentity> HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(
    const XJCredentialIdentity& record) {
    auto service = std::make_shared<HZCredentialServiceIdentifier>(
        record.serviceIdentifier(), outside::keystile::foldedServiceIdentifierType(record.serviceIdentifierType()),
        record.serviceIdentifier());
    auto identity = std::make_shared<HZPasswordCredentialIdentity>(std::move(service), record.user(), record.externalRecordIdentifier());
    identity->setCredentialIdentityStoreIdentifier(outside::keystile::storeIdentifierOfRecord(record));
    identity->setRank(record.rank());
    return identity;
}

std::shared_ptr<HZPasswordCredentialIdentity> HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(
    const JWXExternalCredentialIdentity& record) {
    auto service = std::make_shared<HZCredentialServiceIdentifier>(
        record.serviceIdentifier, outside::keystile::foldedServiceIdentifierType(record.serviceIdentifierType), record.serviceIdentifier);
    auto identity = std::make_shared<HZPasswordCredentialIdentity>(std::move(service), record.user, record.recordIdentifier);
    identity->setCredentialIdentityStoreIdentifier(record.credentialIdentityStoreIdentifier);
    return identity;
}

bool operator==(const HZPasswordCredentialIdentity& a, const HZPasswordCredentialIdentity& b) {
    const bool sameService = (!a.serviceIdentifier_ && !b.serviceIdentifier_) ||
                             (a.serviceIdentifier_ && b.serviceIdentifier_ && *a.serviceIdentifier_ == *b.serviceIdentifier_);
    return a.rank_ == b.rank_ && sameService && a.user_ == b.user_ && a.recordIdentifier_ == b.recordIdentifier_;
}

std::size_t HZPasswordCredentialIdentity::hash() const {
    return static_cast<std::size_t>(rank_) ^ (serviceIdentifier_ ? serviceIdentifier_->hash() : 0) ^ (user_ ? std::hash<std::string>()(*user_) : 0) ^
           (recordIdentifier_ ? std::hash<std::string>()(*recordIdentifier_) : 0);
}

std::string HZPasswordCredentialIdentity::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<HZPasswordCredentialIdentity: " + std::string(address) + "; user=" + user_.value_or("(null)") +
           "; serviceIdentifier=" + (serviceIdentifier_ ? serviceIdentifier_->description() : std::string("(null)")) + ">";
}

void HZPasswordCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeObject("serviceIdentifier", serviceIdentifier_);
    if (user_) coder.encodeString("user", *user_);
    if (recordIdentifier_) coder.encodeString("recordIdentifier", *recordIdentifier_);
    coder.encodeInt64("rank", rank_);
    if (storeIdentifier_) coder.encodeString("credentialIdentityStoreIdentifier", *storeIdentifier_);
}

namespace {

const bool passwordCredentialIdentityRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZPasswordCredentialIdentity::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto identity = std::make_shared<HZPasswordCredentialIdentity>(
                coder.decodeObjectOfClass<HZCredentialServiceIdentifier>("serviceIdentifier", {HZCredentialServiceIdentifier::kClassName}),
                coder.decodeString("user"), coder.decodeString("recordIdentifier"));
            identity->setRank(coder.decodeInt64("rank"));
            identity->setCredentialIdentityStoreIdentifier(coder.decodeString("credentialIdentityStoreIdentifier"));
            return identity;
        });
    outside::KeyedArchive::registerClass(
        std::string(HZPasswordCredentialRequest::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            return std::make_shared<HZPasswordCredentialRequest>(
                coder.decodeObjectOfClass<HZPasswordCredentialIdentity>("credentialIdentity", {HZPasswordCredentialIdentity::kClassName}));
        });
    return true;
}();

}  // namespace
