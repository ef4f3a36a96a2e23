#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

#include <atomic>

namespace {

std::atomic<bool> testMode{false};

}  // namespace

bool JWXCredentialRequestTestOptions::processRunsInTestMode() {
    return LUMORA_INTERNAL_BUILD && testMode.load();
}

bool JWXCredentialRequestTestOptions::setProcessRunsInTestMode(bool on) {
    if (!LUMORA_INTERNAL_BUILD) return false;
    testMode.store(on);
    return true;
}

std::string JWXCredentialRequestTestOptions::description() const {
    return "<JWXCredentialRequestTestOptions localAuthenticationResult=" +
           std::to_string(static_cast<std::int64_t>(localAuthenticationResult)) +
           " biometricAuthenticationAvailable=" + (isBiometricAuthenticationAvailable ? "YES" : "NO") + ">";
}

void JWXCredentialRequestTestOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("localAuthenticationResult", static_cast<std::int64_t>(localAuthenticationResult));
    coder.encodeBool("isBiometricAuthenticationAvailable", isBiometricAuthenticationAvailable);
}

namespace {

const bool registered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXCredentialRequestTestOptions::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto o = std::make_shared<JWXCredentialRequestTestOptions>();
            const auto result = coder.decodeInt64("localAuthenticationResult");
            if (result < 0 || result > 2) return nullptr;
            o->localAuthenticationResult = static_cast<JWXCredentialRequestTestOptions::LocalAuthenticationResult>(result);
            o->isBiometricAuthenticationAvailable = coder.decodeBool("isBiometricAuthenticationAvailable");
            return o;
        });
    return true;
}();

}  // namespace
