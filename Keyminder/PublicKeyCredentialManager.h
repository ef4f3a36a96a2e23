// The agent's manager of stored passkeys and cross-device commands: it lists and deletes the
// passkeys of a relying party in the shared passkey store (the testing store for a test
// manager) and encodes the CTAP2 commands of cross-device requests.
//
// Ceremonies with security keys and other devices go through the web engine's
// authentication panel, which this system does not have; requests that need it are refused
// by the agent's listener.
//
// Thread-safe: store calls are serialised by the store; completions run on the caller's thread.
#pragma once

#include <memory>

#include "Outside/PinhallowAgent/HZPublicKeyCredentialManagerInterface.h"

class KRTPasskeyStore;
class JWXPublicKeyCredentialAssertionOptions;
class JWXPublicKeyCredentialCreationOptions;

namespace outside::keyminder {

class PublicKeyCredentialManager final : public HZPublicKeyCredentialManagerInterface {
public:
    // Production mode over sharedPasskeyStore().
    PublicKeyCredentialManager();
    PublicKeyCredentialManager(bool isForTesting, std::shared_ptr<KRTPasskeyStore> store);

    bool isForTesting() const { return isForTesting_; }

    void getPasskeysDataForRelyingParty(std::string relyingParty,
                                        std::function<void(Result<Value::Array>)> completion) override;
    void deletePasskeyForRelyingParty(std::string relyingParty, Data credentialID,
                                      std::function<void(Status)> completion) override;
    void deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(Status)> completion) override;
    void browserPasskeysForRelyingParty(std::string relyingParty, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                        std::function<void(Value::Array)> completion) override;
    bool isDeviceConfiguredForPasskeys() override { return true; }

    // (client data JSON, command); see CTAPCommandEncoding.h.
    std::pair<Data, Data> encodeMakeCredentialCommandWithOptions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                 std::uint64_t userVerificationAvailability) const;
    std::pair<Data, Data> encodeGetAssertionCommandWithOptions(const JWXPublicKeyCredentialAssertionOptions& options,
                                                               std::uint64_t userVerificationAvailability) const;

private:
    const bool isForTesting_;
    std::shared_ptr<KRTPasskeyStore> store_;
};

}  // namespace outside::keyminder
