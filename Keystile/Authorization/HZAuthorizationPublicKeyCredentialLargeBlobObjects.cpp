/*
 * Archives the large blob objects and converts them to and from the core and value forms. Four
 * decoders are registered during static initialization, and each reads the keys that its class's
 * encodeWithCoder writes. Numbers are stored and restored unchecked; an unknown one is turned away
 * only when value() is asked for the typed form.
 */
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlobObjects.h"

void HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("operation", operation_);
    // The accessor is called once and returns a copy made under the lock, so the test and the
    // encoding see the same data even if another thread sets it meanwhile. Without data the key is
    // not written at all.
    if (auto data = dataToWrite()) coder.encodeData("dataToWrite", *data);
}

std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::fromCore(
    const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core) {
    using Core = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    // Flattens the variant into two fields: a read of some bytes gives (bytes, false), a
    // successful write (nothing, true). A read without data and a failed write both give (nothing,
    // false), so the object form does not tell them apart.
    if (const auto* read = std::get_if<Core::Read>(&core.result)) return _outputWithData(read->data, false);
    return _outputWithData(std::nullopt, std::get<Core::Write>(core.result).success);
}

void HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (readData_) coder.encodeData("readData", *readData_);
    coder.encodeBool("didWrite", didWrite_);
}

std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput>
HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject::value() const {
    // Reads the number once under the lock, so a concurrent change cannot affect the choice
    // halfway. A requirement of 2 reaches the default and gives nothing.
    switch (supportRequirement()) {
    case static_cast<std::int64_t>(HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement::required):
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired();
    case static_cast<std::int64_t>(HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement::preferred):
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred();
    default:
        return std::nullopt;
    }
}

namespace {

// Exists only for the side effect of its initializer; the value is never read. Each class is
// registered under the kClassName that its archiveClassName() returns, which is how an archive
// finds its decoder.
const bool largeBlobObjectsRegistered = [] {
    using outside::KeyedUnarchiver;
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::kClassName),
                                         [](KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        // The key strings must stay the same as in encodeWithCoder, or existing archives lose the
        // field. An archived operation of 5 still yields an object, whose value() is then nothing.
        return HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::_initWithOperation(c.decodeInt64("operation"),
                                                                                                    c.decodeData("dataToWrite"));
    });
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::kClassName),
                                         [](KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        return HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::_outputWithData(c.decodeData("readData"),
                                                                                                  c.decodeBool("didWrite"));
    });
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject::kClassName),
                                         [](KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        // The key differs from the property's name; the encoder in the header uses this same
        // spelling.
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject::initWithSupportRequirement(
            c.decodeInt64("supportRequirementKey"));
    });
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject::kClassName),
                                         [](KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject::_outputWithIsSupported(c.decodeBool("isSupported"));
    });
    return true;
}();

}  // namespace

std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::fromValue(
    const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput& value) {
    using Operation = HZAuthorizationPublicKeyCredentialLargeBlobAssertionOperation;
    // A write of some bytes becomes (1, bytes) and a read (0, nothing), the pairs that value()
    // turns back into the same input.
    if (const auto* write = std::get_if<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write>(&value.operation))
        return _initWithOperation(static_cast<std::int64_t>(Operation::write), write->data);
    return initWithOperation(static_cast<std::int64_t>(Operation::read));
}
