/*
 * Converts the assertion side of the large blob extension: plain operation numbers into a typed
 * input, and results to and from the core's variant.
 */
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"

std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput>
HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::fromOperation(std::int64_t operation,
                                                                         const std::optional<outside::Data>& dataToWrite) {
    // The enumerators are cast to numbers, not the number to the enum, so an unknown operation
    // such as 2 matches neither test and ends as nothing. Data passed along with a read is
    // ignored.
    if (operation == static_cast<std::int64_t>(HZAuthorizationPublicKeyCredentialLargeBlobAssertionOperation::read))
        return read();
    if (operation == static_cast<std::int64_t>(HZAuthorizationPublicKeyCredentialLargeBlobAssertionOperation::write) && dataToWrite)
        return write(*dataToWrite);
    return std::nullopt;
}

HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::fromCore(
    const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core) {
    using Core = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    // The alternative decides, not the data: a read that found no blob stays a Read with empty
    // data and never becomes a failed write.
    if (const auto* read = std::get_if<Core::Read>(&core.result)) return {Read{read->data}};
    return {Write{std::get<Core::Write>(core.result).success}};
}

JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::toCore() const {
    using Core = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    if (const auto* read = std::get_if<Read>(&result)) return {Core::Read{read->data}};
    return {Core::Write{std::get<Write>(result).success}};
}
