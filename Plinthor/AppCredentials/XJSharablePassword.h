// A saved account (password, passkey, or both, with its extras) on its way between devices
// or into the password manager app. It travels encrypted: the payload (a keyed archive of the
// fields) is sealed under a fresh AES-256-GCM key wrapped with a fresh RSA-2048 key (OAEP);
// the private key stays in this device's secure item store, under the access group
// "com.zantic.sharing.lumoravorerodidharing", for 24 hours, and the link carries only a
// reference to it.
//
// Reading back works only with a key this device made for a sharing session it started: a
// reference to anything else, an expired key or a key already used is refused, so a link made
// elsewhere can never put an account into the store. A key is used once.
//
// The value is immutable; any thread. Saving calls the saved-account store and completes on
// the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

class KRTSavedAccountStore;

// Where the sharing keys are kept: the secure item store's directory (its default when empty)
// and how long a key may be used.
struct XJSharingKeyStoreOptions {
    std::filesystem::path directory;
    double keyLifetimeSeconds = 86400;
};

class XJSharablePassword : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "XJSharablePassword";
    static constexpr std::string_view kKeyAccessGroup = "com.zantic.sharing.lumoravorerodidharing";

    struct Fields {
        std::optional<std::string> username;
        std::string password;
        std::string displayName;
        std::string highLevelDomain;
        std::vector<std::string> additionalSites;
        std::optional<std::string> otpAuthURL;
        std::optional<std::string> notesEntry;
        std::optional<std::string> customTitle;
        std::vector<outside::marrowin::ProtectionSpace> protectionSpaces;
        std::optional<outside::Data> passkeyCredentialID;
        std::optional<outside::Data> passkeyCredential;
        std::optional<std::string> passkeyRelyingPartyID;
        friend bool operator==(const Fields&, const Fields&) = default;
    };
    struct EncryptionInformation {
        outside::Data encryptedPasswordData;
        outside::Data encryptionKeyReference;
    };
    using KeyStoreOptions = XJSharingKeyStoreOptions;

    explicit XJSharablePassword(Fields fields);
    static std::shared_ptr<XJSharablePassword> fromSavedAccount(const KRTSavedAccount& account,
                                                                std::optional<outside::Data> passkeyCredentialID,
                                                                std::optional<outside::Data> exportedPasskeyData);

    const Fields& fields() const { return fields_; }
    const std::optional<std::string>& username() const { return fields_.username; }
    const std::string& password() const { return fields_.password; }
    const std::string& highLevelDomain() const { return fields_.highLevelDomain; }
    const std::optional<outside::Data>& passkeyCredential() const { return fields_.passkeyCredential; }

    // Encrypts under a new key of this device; nothing when the key cannot be made or kept.
    std::optional<EncryptionInformation> encryptionInformationWithNewKey(const KeyStoreOptions& options = {}) const;
    // Nothing unless the reference names an unexpired, unused key this device made.
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromEncryptedData(const outside::Data& encryptedData,
                                                                                 const outside::Data& encryptionKeyReference,
                                                                                 const KeyStoreOptions& options = {});
    // The password manager's deep link carrying this value, under a new key.
    std::optional<outside::URL> passwordManagerURL(const KeyStoreOptions& options = {}) const;

    outside::Result<outside::Data> archivedData() const;
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromData(const outside::Data& data);

    bool hasAnyCredentialData() const;
    bool hasPasswordData() const;
    bool hasPasskeyData() const;
    // Password data that the store would not save for one of its sites without a conflict.
    bool hasPasswordWithConflicts(const KRTSavedAccountStore& store) const;
    // Saves the password and passkey accounts (merged when both), then the extras; the
    // completion gets the account, or null when nothing could be saved.
    void saveToVaultring(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(KRTSavedAccountPtr)> completion) const;
    void savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                    const KRTSavedAccountPtr& passwordAccount) const;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

    friend bool operator==(const XJSharablePassword& a, const XJSharablePassword& b) { return a.fields_ == b.fields_; }

private:
    Fields fields_;
};
