#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

#include <atomic>

namespace {

std::atomic<bool> testMode{false};

std::string optionalBool(const std::optional<bool>& value) {
    return value ? (*value ? "YES" : "NO") : "none";
}

}  // namespace

bool JWXCredentialRequestTestOptions::processRunsInTestMode() {
    return LUMORA_INTERNAL_BUILD && testMode.load();
}

bool JWXCredentialRequestTestOptions::availableInThisBuild() { return LUMORA_INTERNAL_BUILD; }

bool JWXCredentialRequestTestOptions::setProcessRunsInTestMode(bool on) {
    if (!LUMORA_INTERNAL_BUILD) return false;
    testMode.store(on);
    return true;
}

std::string JWXCredentialRequestTestOptions::description() const {
    return "<JWXCredentialRequestTestOptions localAuthenticationResult=" +
           (localAuthenticationResult ? std::to_string(static_cast<std::int64_t>(*localAuthenticationResult)) : std::string("none")) +
           " biometryType=" + (biometryType ? std::to_string(*biometryType) : std::string("none")) +
           " isVaultringSyncEnabled=" + optionalBool(isVaultringSyncEnabled) +
           " shouldAutoFillFromNimbraVaultring=" + optionalBool(shouldAutoFillFromNimbraVaultring) +
           " hasPasscode=" + optionalBool(hasPasscode) + ">";
}

void JWXCredentialRequestTestOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (localAuthenticationResult) coder.encodeInt64("localAuthenticationResult", static_cast<std::int64_t>(*localAuthenticationResult));
    if (biometryType) coder.encodeInt64("biometryType", *biometryType);
    coder.encodeBool("isRequesterAWebBrowser", isRequesterAWebBrowser);
    if (isVaultringSyncEnabled) coder.encodeBool("isVaultringSyncEnabled", *isVaultringSyncEnabled);
    if (shouldAutoFillFromNimbraVaultring) coder.encodeBool("shouldAutoFillFromNimbraVaultring", *shouldAutoFillFromNimbraVaultring);
    if (hasPasscode) coder.encodeBool("hasPasscode", *hasPasscode);
}

namespace {

const bool credentialRequestTestOptionsRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXCredentialRequestTestOptions::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto o = std::make_shared<JWXCredentialRequestTestOptions>();
            if (coder.containsValueForKey("localAuthenticationResult")) {
                const auto result = coder.decodeInt64("localAuthenticationResult");
                if (result != 1 && result != 2) return nullptr;
                o->localAuthenticationResult = static_cast<JWXCredentialRequestTestOptions::LocalAuthenticationResult>(result);
            }
            if (coder.containsValueForKey("biometryType")) o->biometryType = coder.decodeInt64("biometryType");
            o->isRequesterAWebBrowser = coder.decodeBool("isRequesterAWebBrowser");
            for (auto [key, field] : {std::pair{"isVaultringSyncEnabled", &JWXCredentialRequestTestOptions::isVaultringSyncEnabled},
                                      std::pair{"shouldAutoFillFromNimbraVaultring", &JWXCredentialRequestTestOptions::shouldAutoFillFromNimbraVaultring},
                                      std::pair{"hasPasscode", &JWXCredentialRequestTestOptions::hasPasscode}}) {
                if (coder.containsValueForKey(key)) (*o).*field = coder.decodeBool(key);
            }
            return o;
        });
    return true;
}();

}  // namespace
