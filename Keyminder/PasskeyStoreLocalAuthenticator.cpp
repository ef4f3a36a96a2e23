/*
 * Presents a passkey store to the web engine as its local authenticator. Listing turns each
 * passkey of a relying party into a dictionary under the engine's own keys, and deleting maps a
 * credential ID back to the store's identifiers. The adapter keeps no state besides its shared
 * hold on the store.
 */
#include "Keyminder/PasskeyStoreLocalAuthenticator.h"

#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"

namespace outside::keyminder {
namespace {

using Keys = KRTVaultringPasskey::Metadata;

class PasskeyStoreLocalAuthenticator final : public wev::WevLocalAuthenticator {
public:
    explicit PasskeyStoreLocalAuthenticator(std::shared_ptr<KRTPasskeyStore> store) : store_(std::move(store)) {}

    Result<Value::Array> credentialsForRelyingParty(const std::string& relyingParty) override {
        auto passkeys = store_->passkeys(relyingParty, false);
        if (!passkeys) return passkeys.error();
        Value::Array credentials;
        for (const auto& passkey : *passkeys) {
            Value::Dictionary credential;
            // A passkey without a stored name is listed with an empty string, and one without a
            // user handle with empty bytes, so both keys are present in each dictionary.
            credential[std::string(wev::kWevLocalCredentialNameKey)] = Value(passkey.metadata.string(Keys::StringKeys::name).value_or(""));
            credential[std::string(wev::kWevLocalCredentialRelyingPartyKey)] = Value(passkey.relyingPartyIdentifier);
            credential[std::string(wev::kWevLocalCredentialIDKey)] = Value(passkey.credentialID);
            credential[std::string(wev::kWevLocalCredentialUserHandleKey)] = Value(passkey.metadata.data(Keys::DataKeys::userHandle).value_or(Data{}));
            credential[std::string(wev::kWevLocalCredentialSynchronizableKey)] = Value(passkey.isSynchronizable);
            credential[std::string(wev::kWevLocalCredentialGroupKey)] = Value(passkey.group);
            credential[std::string(wev::kWevLocalCredentialLastModifiedKey)] = Value(passkey.lastModifiedDate);
            credentials.emplace_back(std::move(credential));
        }
        return credentials;
    }

    Status deleteCredential(const Data& credentialID) override {
        // No relying party is given here, so the whole store is searched.
        auto passkeys = store_->allPasskeys();
        if (!passkeys) return passkeys.error();
        // Starts as success, which is also the result when no passkey has this ID.
        Status result;
        for (const auto& passkey : *passkeys) {
            if (passkey.credentialID != credentialID) continue;
            // Goes on after a failure and keeps the first error: if the second and third of three
            // matches fail, all three are tried and the second's error is returned.
            if (auto deleted = store_->deletePasskey(passkey.identifier); !deleted && result) result = deleted;
        }
        return result;
    }

private:
    std::shared_ptr<KRTPasskeyStore> store_;
};

}  // namespace

std::shared_ptr<wev::WevLocalAuthenticator> passkeyStoreLocalAuthenticator(std::shared_ptr<KRTPasskeyStore> store) {
    return std::make_shared<PasskeyStoreLocalAuthenticator>(std::move(store));
}

}  // namespace outside::keyminder
