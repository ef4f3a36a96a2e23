// What the agent's listeners ask of the public key credential manager besides ceremonies:
// listing and deleting the browser's stored passkeys of a relying party, whether the device
// can hold passkeys and whether a passkey assertion request runs.
//
// Thread-safe; completions are called exactly once, on a queue of the implementation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Keyminder/PinhallowAgent/HZGlobalFrameIdentifier.h"

class JWXCredentialRequestTestOptions;

class HZPublicKeyCredentialManagerInterface {
public:
    virtual ~HZPublicKeyCredentialManagerInterface() = default;
    // Dictionaries with "name", "credentialID", "userHandle", "relyingParty", "lastModified".
    virtual void getPasskeysDataForRelyingParty(std::string relyingParty,
                                                std::function<void(outside::Result<outside::Value::Array>)> completion) = 0;
    virtual void deletePasskeyForRelyingParty(std::string relyingParty, outside::Data credentialID,
                                              std::function<void(outside::Status)> completion) = 0;
    virtual void deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(outside::Status)> completion) = 0;
    // The browser's passkeys of the relying party; the testing store's when `testOptions` is given.
    virtual void browserPasskeysForRelyingParty(std::string relyingParty,
                                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) = 0;
    virtual bool isDeviceConfiguredForPasskeys() = 0;
    // Whether a passkey assertion request runs for the frame, or (without one) the application.
    virtual bool isPasskeyAssertionRequestRunning(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                  const std::optional<std::string>& applicationIdentifier) = 0;
};
