#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"

namespace {

const bool passwordCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZPasswordCredential::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        // A missing key leaves its field empty; the credential is still restored.
        return std::make_shared<HZPasswordCredential>(coder.decodeString("User").value_or(""),
                                                      coder.decodeString("Password").value_or(""));
    });
    return true;
}();

}  // namespace
