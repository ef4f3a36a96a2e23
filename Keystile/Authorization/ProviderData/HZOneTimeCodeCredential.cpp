/*
 * Converts identity store records into one-time code identities, compares and hashes those
 * identities, and rebuilds the credential, identity and request from keyed archives. Static
 * initialisation registers one decoding factory per class name, and each factory reads the keys
 * that the type's encodeWithCoder writes, so a key must be changed on both sides together.
 * Decoding nests: a request decodes its identity, which decodes its service identifier.
 */
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"

#include "Keystile/Authorization/ProviderData/HZCredentialIdentityConversion.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

std::shared_ptr<HZOneTimeCodeCredentialIdentity> HZOneTimeCodeCredentialIdentity::initWithFoundationCredentialIdentity(
    const XJCredentialIdentity& record) {
    auto service = std::make_shared<const HZCredentialServiceIdentifier>(
        record.serviceIdentifier(), outside::keystile::foldedServiceIdentifierType(record.serviceIdentifierType()));
    return std::make_shared<HZOneTimeCodeCredentialIdentity>(std::move(service), record.user(), record.externalRecordIdentifier(),
                                                             record.rank(), outside::keystile::storeIdentifierOfRecord(record));
}

// Mixes the same four fields that operator== compares, a null one adding 0. The rank is among
// them, so setRank changes the hash: an identity must not be re-ranked while a hashed container
// holds it.
std::size_t HZOneTimeCodeCredentialIdentity::hash() const {
    return static_cast<std::size_t>(rank_) ^ (serviceIdentifier_ ? serviceIdentifier_->hash() : 0) ^ (label_ ? std::hash<std::string>()(*label_) : 0) ^
           (recordIdentifier_ ? std::hash<std::string>()(*recordIdentifier_) : 0);
}

bool operator==(const HZOneTimeCodeCredentialIdentity& a, const HZOneTimeCodeCredentialIdentity& b) {
    // The constructor copies the service identifier, so equal identities may hold different
    // pointers; hence the comparison by value. Two nulls match, a null and a non-null do not.
    const bool sameService = (!a.serviceIdentifier_ && !b.serviceIdentifier_) ||
                             (a.serviceIdentifier_ && b.serviceIdentifier_ && *a.serviceIdentifier_ == *b.serviceIdentifier_);
    // A null label differs from an empty one here, although label() returns empty text for both.
    // The store identifier is not compared.
    return a.rank_ == b.rank_ && sameService && a.label_ == b.label_ && a.recordIdentifier_ == b.recordIdentifier_;
}

void HZOneTimeCodeCredentialIdentity::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeObject("serviceIdentifier", serviceIdentifier_);
    // A null optional writes no key, which keeps it distinct from empty text.
    if (label_) coder.encodeString("label", *label_);
    if (recordIdentifier_) coder.encodeString("recordIdentifier", *recordIdentifier_);
    coder.encodeInt64("rank", rank_);
    if (storeIdentifier_) coder.encodeString("credentialIdentityStoreIdentifier", *storeIdentifier_);
}

namespace {

// The constant exists only so that its initialiser runs the registrations during static
// initialisation.
const bool oneTimeCodeCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZOneTimeCodeCredential::kClassName),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        return std::make_shared<HZOneTimeCodeCredential>(c.decodeString("code"));
    });
    outside::KeyedArchive::registerClass(
        std::string(HZOneTimeCodeCredentialIdentity::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            return std::make_shared<HZOneTimeCodeCredentialIdentity>(
                c.decodeObjectOfClass<HZCredentialServiceIdentifier>("serviceIdentifier", {HZCredentialServiceIdentifier::kClassName}),
                c.decodeString("label"), c.decodeString("recordIdentifier"), c.decodeInt64("rank"),
                c.decodeString("credentialIdentityStoreIdentifier"));
        });
    outside::KeyedArchive::registerClass(
        std::string(HZOneTimeCodeCredentialRequest::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            // A null identity is accepted: the request is still built and its credentialIdentity()
            // returns null.
            return std::make_shared<HZOneTimeCodeCredentialRequest>(
                c.decodeObjectOfClass<HZOneTimeCodeCredentialIdentity>("credentialIdentity", {HZOneTimeCodeCredentialIdentity::kClassName}));
        });
    return true;
}();

}  // namespace
