/*
 * Turns the credentials an authorization can return into keyed archives and back. Each
 * encodeWithCoder writes named keys, and the decoders registered at the end of the file rebuild
 * the object by class name from the same keys, so a key must change on both sides together.
 * Optional values are written only when present, which lets decoding tell absent from empty.
 * Password decoding rejects an incomplete archive, while public key decoding fills missing fields
 * with empty values.
 */
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"
#include "Outside/Pinhallow/RequestModel/PinhallowArchiveSupport.h"

using outside::Value;
using namespace outside::pinhallow;

// The concrete classes an archived credential may be. A new credential type needs an entry here as
// well as a decoder registered below; registration alone does not put it in this set.
const outside::AllowedClasses& JWXCredentialProtocol::allowedClasses() {
    static const outside::AllowedClasses classes = {
        JWXPasswordCredential::kClassName,
        JWXZanticIDCredential::kClassName,
        JWXPlatformPublicKeyCredentialAssertion::kClassName,
        JWXSecurityKeyPublicKeyCredentialAssertion::kClassName,
        JWXPlatformPublicKeyCredentialRegistration::kClassName,
        JWXSecurityKeyPublicKeyCredentialRegistration::kClassName,
        JWXPlatformPublicKeyAccountRegistration::kClassName,
    };
    return classes;
}

std::string JWXPasswordCredential::description() const {
    // The user name identifies an account and is private; the password never appears.
    return "<JWXPasswordCredential user=<private>>";
}

void JWXPasswordCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("user", user_);
    // The archive carries the password itself, unlike description(), so archived bytes need the
    // same care as the password.
    coder.encodeString("password", password_);
    if (!external_) return;
    // Written only for an extension's password, so that a plain one archives as it always did.
    coder.encodeInt64("serviceIdentifierType", external_->serviceIdentifierType);
    // Written whenever there is an external provider, even if the string is empty. The decoder
    // takes the presence of this key as the sign of an extension's password, so it must not become
    // conditional.
    coder.encodeString("serviceIdentifier", external_->serviceIdentifier);
    coder.encodeString("site", external_->site);
    coder.encodeDouble("creationDate", external_->creationDate);
    if (external_->externalProviderBundleIdentifier) coder.encodeString("externalProviderBundleIdentifier", *external_->externalProviderBundleIdentifier);
    if (external_->externalProviderExtensionBundleIdentifier)
        coder.encodeString("externalProviderExtensionBundleIdentifier", *external_->externalProviderExtensionBundleIdentifier);
}

// The credential identifier is binary, so it is printed in base64url; the user handle and the
// signature are left out.
std::string JWXPublicKeyCredentialAssertion::description() const {
    return "<" + std::string(archiveClassName()) + " relyingParty=" + relyingPartyIdentifier +
           " credentialID=" + outside::base64URLEncode(credentialID) + ">";
}

void JWXPublicKeyCredentialAssertion::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier);
    coder.encodeData("credentialID", credentialID);
    coder.encodeData("rawClientDataJSON", rawClientDataJSON);
    coder.encodeData("authenticatorData", authenticatorData);
    coder.encodeData("userHandle", userHandle);
    coder.encodeData("signature", signature);
    // From here on the keys are conditional: an absent attachment or extension output leaves no
    // key, and isExternal is written only when true.
    if (attachment) coder.encodeString("attachment", *attachment);
    if (extensions) coder.encodeValue("extensions", extensions->archivedValue());
    if (isExternal) coder.encodeBool("isExternal", true);
}

// Never fails: a missing string or data field becomes empty, so a caller that needs, say, a
// signature has to check for an empty one. Only attachment and extensions keep the difference
// between missing and empty.
void JWXPublicKeyCredentialAssertion::decodeFields(outside::KeyedUnarchiver& coder) {
    relyingPartyIdentifier = coder.decodeString("relyingPartyIdentifier").value_or("");
    credentialID = coder.decodeData("credentialID").value_or(outside::Data{});
    rawClientDataJSON = coder.decodeData("rawClientDataJSON").value_or(outside::Data{});
    authenticatorData = coder.decodeData("authenticatorData").value_or(outside::Data{});
    userHandle = coder.decodeData("userHandle").value_or(outside::Data{});
    signature = coder.decodeData("signature").value_or(outside::Data{});
    attachment = coder.decodeString("attachment");
    // A value of another type than a dictionary is ignored and leaves extensions as it was, unset
    // in a newly made object.
    if (auto e = coder.decodeValue("extensions"); e && e->isDictionary())
        extensions = JWXPublicKeyCredentialAssertionExtensionOutputs::fromArchivedValue(*e);
    isExternal = coder.decodeBool("isExternal");
}

void JWXSecurityKeyPublicKeyCredentialAssertion::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // The base class writes into the same coder, so the keys added here must differ from the
    // base's.
    JWXPublicKeyCredentialAssertion::encodeWithCoder(coder);
    if (appID) coder.encodeBool("appID", true);
    // Present but empty data is still written and so stays distinct from no outputs at all.
    if (extensionOutputsCBOR) coder.encodeData("extensionOutputsCBOR", *extensionOutputsCBOR);
}

void JWXSecurityKeyPublicKeyCredentialAssertion::decodeFields(outside::KeyedUnarchiver& coder) {
    // Mirrors encodeWithCoder: the shared fields first, then those of the security key.
    JWXPublicKeyCredentialAssertion::decodeFields(coder);
    appID = coder.decodeBool("appID");
    extensionOutputsCBOR = coder.decodeData("extensionOutputsCBOR");
}

void JWXSecurityKeyPublicKeyCredentialRegistration::encodeWithCoder(outside::KeyedArchiver& coder) const {
    JWXPublicKeyCredentialRegistration::encodeWithCoder(coder);
    if (extensionOutputsCBOR) coder.encodeData("extensionOutputsCBOR", *extensionOutputsCBOR);
}

void JWXSecurityKeyPublicKeyCredentialRegistration::decodeFields(outside::KeyedUnarchiver& coder) {
    JWXPublicKeyCredentialRegistration::decodeFields(coder);
    extensionOutputsCBOR = coder.decodeData("extensionOutputsCBOR");
}

std::string JWXPublicKeyCredentialRegistration::description() const {
    return "<" + std::string(archiveClassName()) + " relyingParty=" + relyingPartyIdentifier +
           " credentialID=" + outside::base64URLEncode(credentialID) + ">";
}

void JWXPublicKeyCredentialRegistration::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier);
    coder.encodeData("credentialID", credentialID);
    // Optional here, whereas an assertion always writes its client data; decodeFields likewise
    // leaves it unset when the key is missing.
    if (rawClientDataJSON) coder.encodeData("rawClientDataJSON", *rawClientDataJSON);
    coder.encodeData("attestationObject", attestationObject);
    // An empty list is written as an empty array, so it comes back as a present, empty list rather
    // than as none.
    if (transports) {
        Value::Array list;
        for (const auto& t : *transports) list.emplace_back(t);
        coder.encodeValue("transports", Value(std::move(list)));
    }
    if (attachment) coder.encodeString("attachment", *attachment);
    if (extensions) coder.encodeValue("extensions", extensions->archivedValue());
    if (isExternal) coder.encodeBool("isExternal", true);
}

void JWXPublicKeyCredentialRegistration::decodeFields(outside::KeyedUnarchiver& coder) {
    relyingPartyIdentifier = coder.decodeString("relyingPartyIdentifier").value_or("");
    credentialID = coder.decodeData("credentialID").value_or(outside::Data{});
    rawClientDataJSON = coder.decodeData("rawClientDataJSON");
    attestationObject = coder.decodeData("attestationObject").value_or(outside::Data{});
    // Elements that are not strings are skipped without failing the decode: an array of "usb", 5
    // and "nfc" gives "usb" and "nfc". An array holding no strings gives a present, empty list.
    if (auto t = coder.decodeValue("transports"); t && t->asArray() != nullptr) {
        transports.emplace();
        for (const Value& s : *t->asArray())
            if (s.asString() != nullptr) transports->push_back(*s.asString());
    }
    attachment = coder.decodeString("attachment");
    if (auto e = coder.decodeValue("extensions"); e && e->isDictionary())
        extensions = JWXPublicKeyCredentialRegistrationExtensionOutputs::fromArchivedValue(*e);
    isExternal = coder.decodeBool("isExternal");
}

// Leaves out the name, email and phone, which identify a person, and copes with a missing
// registration.
std::string JWXPlatformPublicKeyAccountRegistration::description() const {
    return "<JWXPlatformPublicKeyAccountRegistration registration=" +
           (credentialRegistration ? credentialRegistration->description() : std::string("(null)")) + ">";
}

void JWXPlatformPublicKeyAccountRegistration::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeObject("credentialRegistration", credentialRegistration);
    if (emailIdentifier) coder.encodeString("emailIdentifier", *emailIdentifier);
    if (phoneIdentifier) coder.encodeString("phoneIdentifier", *phoneIdentifier);
    if (name) coder.encodeValue("name", *name);
}

namespace {

// Registers a decoder for a class that can be made empty and then filled. T needs a default
// constructor, kClassName and decodeFields; the call goes through T, so a security key class reads
// its own fields as well as the base's.
template <typename T>
void registerFieldsClass() {
    outside::KeyedArchive::registerClass(std::string(T::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        auto c = std::make_shared<T>();
        c->decodeFields(coder);
        return c;
    });
}

// The initializer does the registering during static initialization, before this file's classes
// are decoded in normal running. The order among files is unspecified at that stage, so nothing
// here should depend on another file's statics being ready.
const bool credentialProtocolRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXPasswordCredential::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto user = coder.decodeString("user");
            auto password = coder.decodeString("password");
            // Both keys are required, but an empty string counts as present. Returning null gives
            // no credential instead of one with a part missing.
            if (!user || !password) return nullptr;
            if (!coder.containsValueForKey("serviceIdentifier"))
                return std::make_shared<JWXPasswordCredential>(std::move(*user), std::move(*password));
            JWXPasswordCredential::ExternalProvider external;
            external.serviceIdentifierType = coder.decodeInt64("serviceIdentifierType");
            auto serviceIdentifier = coder.decodeString("serviceIdentifier");
            auto site = coder.decodeString("site");
            // Once the marker key is there, the service identifier and site must both decode.
            // Otherwise the whole credential is refused, not reduced to a plain password that has
            // lost its origin.
            if (!serviceIdentifier || !site) return nullptr;
            external.serviceIdentifier = std::move(*serviceIdentifier);
            external.site = std::move(*site);
            external.creationDate = coder.decodeDouble("creationDate");
            // These two may be absent, matching the conditional writes in encodeWithCoder.
            external.externalProviderBundleIdentifier = coder.decodeString("externalProviderBundleIdentifier");
            external.externalProviderExtensionBundleIdentifier = coder.decodeString("externalProviderExtensionBundleIdentifier");
            return std::make_shared<JWXPasswordCredential>(std::move(*user), std::move(*password), std::move(external));
        });
    // This class brings its own decode function, so it does not go through registerFieldsClass.
    outside::KeyedArchive::registerClass(std::string(JWXZanticIDCredential::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        return JWXZanticIDCredential::decode(coder);
    });
    registerFieldsClass<JWXPlatformPublicKeyCredentialAssertion>();
    registerFieldsClass<JWXSecurityKeyPublicKeyCredentialAssertion>();
    registerFieldsClass<JWXPlatformPublicKeyCredentialRegistration>();
    registerFieldsClass<JWXSecurityKeyPublicKeyCredentialRegistration>();
    outside::KeyedArchive::registerClass(
        std::string(JWXPlatformPublicKeyAccountRegistration::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto c = std::make_shared<JWXPlatformPublicKeyAccountRegistration>();
            // The nested object is limited to the platform registration class, so a security key
            // registration is not accepted in its place.
            c->credentialRegistration = coder.decodeObjectOfClass<JWXPlatformPublicKeyCredentialRegistration>(
                "credentialRegistration", {JWXPlatformPublicKeyCredentialRegistration::kClassName});
            c->emailIdentifier = coder.decodeString("emailIdentifier");
            c->phoneIdentifier = coder.decodeString("phoneIdentifier");
            c->name = coder.decodeValue("name");
            return c;
        });
    return true;
}();

}  // namespace
