/*
 * Turns account registration options into keyed archive entries and rebuilds them on the other
 * side. encodeWithCoder writes one entry per field, and a factory registered during static
 * initialisation reads the same keys back into a fresh object. The two halves share nothing but
 * the key strings, so a key renamed in one must be renamed in the other.
 */
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"

#include "Outside/Pinhallow/RequestModel/PinhallowArchiveSupport.h"

using outside::Value;
using namespace outside::pinhallow;

void JWXPublicKeyAccountRegistrationOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    Value::Array kinds;
    // Widening to int64 stores the enumerator's number, so the values 0 and 1 are part of the
    // archive format and cannot be renumbered freely.
    for (auto k : acceptedContactIdentifiers) kinds.emplace_back(static_cast<std::int64_t>(k));
    coder.encodeValue("acceptedContactIdentifiers", Value(std::move(kinds)));
    coder.encodeBool("shouldRequestName", shouldRequestName);
    coder.encodeData("challenge", challenge);
    coder.encodeData("userID", userID);
    coder.encodeString("relyingPartyIdentifier", relyingPartyIdentifier);
    coder.encodeBool("shouldLoadOwnContactData", shouldLoadOwnContactData);
}

namespace {

const bool publicKeyAccountRegistrationOptionsRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXPublicKeyAccountRegistrationOptions::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto o = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
            if (auto kinds = coder.decodeValue("acceptedContactIdentifiers"); kinds && kinds->asArray() != nullptr) {
                for (const Value& k : *kinds->asArray()) {
                    const auto n = k.asInt64();
                    // A value that is not an integer gives an empty optional, which equals neither
                    // 0 nor 1, so the dereference below is reached only with a number. Stored
                    // values 1, 7, 0 come back as email, phoneNumber: order is kept and the
                    // unknown 7 is dropped.
                    if (n == 0 || n == 1)
                        o->acceptedContactIdentifiers.push_back(
                            static_cast<JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest>(*n));
                }
            }
            o->shouldRequestName = coder.decodeBool("shouldRequestName");
            o->challenge = coder.decodeData("challenge").value_or(outside::Data{});
            o->userID = coder.decodeData("userID").value_or(outside::Data{});
            o->relyingPartyIdentifier = coder.decodeString("relyingPartyIdentifier").value_or("");
            o->shouldLoadOwnContactData = coder.decodeBool("shouldLoadOwnContactData");
            return o;
        });
    return true;
}();

}  // namespace
