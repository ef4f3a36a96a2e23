// The members of each credential kind as a credential hashes them, in declaration order.
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

using C = HZImportableCredential;

// One overload per kind, chosen by the static type. A member left out here would not break the
// rule that equal values hash equal, but credentials differing just in that member would then
// collide, so a new member belongs here as well as in the struct.
void hz_hashMembers(HZExchangeHasher& h, const C::Address& k) {
    h << k.streetAddress << k.postalCode << k.city << k.territory << k.country << k.telephone;
}
void hz_hashMembers(HZExchangeHasher& h, const C::APIKey& k) {
    h << k.key << k.userName << k.keyType << k.url << k.validFrom << k.expiryDate;
}
void hz_hashMembers(HZExchangeHasher& h, const C::BasicAuthentication& k) { h << k.userName << k.password; }
void hz_hashMembers(HZExchangeHasher& h, const C::CreditCard& k) {
    h << k.number << k.fullName << k.cardType << k.verificationNumber << k.pin << k.expiryDate << k.validFrom;
}
void hz_hashMembers(HZExchangeHasher& h, const C::CustomFields& k) { h << k.id << k.label << k.fields; }
void hz_hashMembers(HZExchangeHasher& h, const C::DriversLicense& k) {
    h << k.fullName << k.birthDate << k.issueDate << k.expiryDate << k.issuingAuthority << k.territory << k.country << k.licenseNumber
      << k.licenseClass;
}
void hz_hashMembers(HZExchangeHasher& h, const C::GeneratedPassword& k) { h << k.password; }
void hz_hashMembers(HZExchangeHasher& h, const C::IdentityDocument& k) {
    h << k.issuingCountry << k.documentNumber << k.identificationNumber << k.nationality << k.fullName << k.birthDate << k.birthPlace << k.sex
      << k.issueDate << k.expiryDate << k.issuingAuthority;
}
// Hashes the link itself, not the item it points to, so a change to that item leaves this hash as
// it was.
void hz_hashMembers(HZExchangeHasher& h, const C::ItemReference& k) { h << k.reference; }
void hz_hashMembers(HZExchangeHasher& h, const C::Note& k) { h << k.content; }
// The key and the extensions count too, so two passkeys for the same account and relying party
// that differ in their key material are fed to the hasher as different values.
void hz_hashMembers(HZExchangeHasher& h, const C::Passkey& k) {
    h << k.credentialID << k.relyingPartyIdentifier << k.userName << k.userDisplayName << k.userHandle << k.key << k.fido2Extensions;
}
void hz_hashMembers(HZExchangeHasher& h, const C::Passport& k) {
    h << k.issuingCountry << k.passportType << k.passportNumber << k.nationalIdentificationNumber << k.nationality << k.fullName << k.birthDate
      << k.birthPlace << k.sex << k.issueDate << k.expiryDate << k.issuingAuthority;
}
void hz_hashMembers(HZExchangeHasher& h, const C::PersonName& k) {
    h << k.title << k.given << k.givenInformal << k.given2 << k.surnamePrefix << k.surname << k.surname2 << k.credentials << k.generation;
}
void hz_hashMembers(HZExchangeHasher& h, const C::SSHKey& k) {
    h << k.keyType << k.privateKey << k.keyComment << k.creationDate << k.expiryDate << k.keyGenerationSource;
}
void hz_hashMembers(HZExchangeHasher& h, const C::TOTP& k) {
    // The algorithm goes in as its text, such as "sha256", rather than as its enumerator, so the
    // hash does not depend on the numeric order of the enumeration.
    h << k.secret << k.period << k.digits << k.userName << C::TOTP::rawValue(k.algorithm) << k.issuer;
}
void hz_hashMembers(HZExchangeHasher& h, const C::WiFi& k) { h << k.ssid << k.networkSecurityType << k.passphrase << k.hidden; }
