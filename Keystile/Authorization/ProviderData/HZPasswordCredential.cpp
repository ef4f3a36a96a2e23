#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"

namespace {

const bool passwordCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZPasswordCredential::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        // A missing key leaves its field null; the credential is still restored.
        return std::make_shared<HZPasswordCredential>(coder.decodeString("User"), coder.decodeString("Password"));
    });
    return true;
}();

}  // namespace
