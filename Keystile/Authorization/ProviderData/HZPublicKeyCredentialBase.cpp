#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialBase.h"

namespace {

const bool publicKeyCredentialBaseRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZPublicKeyCredentialBase::kClassName),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
        return std::make_shared<HZPublicKeyCredentialBase>(c.decodeData("credentialID").value_or(outside::Data{}),
                                                           c.decodeData("rawClientDataJSON").value_or(outside::Data{}),
                                                           c.decodeInt64("attachment"));
    });
    return true;
}();

}  // namespace
