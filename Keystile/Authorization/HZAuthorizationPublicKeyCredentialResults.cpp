#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"

HZAuthorizationPublicKeyCredentialAttachment HZAuthorizationPublicKeyCredentialConstants::publicAttachmentFromInternal(
    const std::optional<std::string>& attachment) {
    return attachment == HZFIDOAuthenticatorAttachmentPlatform ? HZAuthorizationPublicKeyCredentialAttachment::platform
                                                               : HZAuthorizationPublicKeyCredentialAttachment::crossPlatform;
}

namespace {

template <typename Result, typename Core>
void registerResult() {
    outside::KeyedArchive::registerClass(std::string(Result::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        // Another core credential class leaves the result without a core credential rather
        // than failing the archive; classes that are no core credential are refused.
        auto any = coder.decodeObjectOfClass<outside::SecureCoding>("coreCredential", JWXCredentialProtocol::allowedClasses());
        auto core = std::dynamic_pointer_cast<Core>(any);
        return std::make_shared<Result>(std::move(core));
    });
}

const bool authorizationPublicKeyCredentialResultsRegistered = [] {
    registerResult<HZAuthorizationPlatformPublicKeyCredentialAssertion, JWXPlatformPublicKeyCredentialAssertion>();
    registerResult<HZAuthorizationPlatformPublicKeyCredentialRegistration, JWXPlatformPublicKeyCredentialRegistration>();
    registerResult<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion, JWXSecurityKeyPublicKeyCredentialAssertion>();
    registerResult<HZAuthorizationSecurityKeyPublicKeyCredentialRegistration, JWXSecurityKeyPublicKeyCredentialRegistration>();
    return true;
}();

}  // namespace
