#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialBase.h"

namespace {

const bool publicKeyCredentialBaseRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZPublicKeyCredentialBase::kClassName),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        // A credential without its identifier or client data is not one: refuse the archive
        // rather than hand on empty fields.
        auto credentialID = c.decodeData("credentialID");
        auto clientData = c.decodeData("rawClientDataJSON");
        if (!credentialID || !clientData) {
            // A key of another type has already failed the archive; this is the missing one.
            c.failWithError(outside::Error::withDescription(std::string(outside::kKeyedArchiveErrorDomain),
                                                            static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::Corrupt),
                                                            std::string("The credential has no \"") +
                                                                (credentialID ? "rawClientDataJSON" : "credentialID") + "\"."));
            return nullptr;
        }
        return std::make_shared<HZPublicKeyCredentialBase>(std::move(*credentialID), std::move(*clientData), c.decodeInt64("attachment"));
    });
    return true;
}();

}  // namespace
