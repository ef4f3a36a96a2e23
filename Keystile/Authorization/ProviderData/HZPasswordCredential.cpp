#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"

namespace {

const bool passwordCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZPasswordCredential::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        auto user = coder.decodeString("User");
        auto password = coder.decodeString("Password");
        if (!user || !password) return nullptr;
        return std::make_shared<HZPasswordCredential>(std::move(*user), std::move(*password));
    });
    return true;
}();

}  // namespace
