// A saved account (password, passkey or both, with its extras) made ready to hand to a nearby
// device or to open in the password manager: archived, encrypted with a fresh device-held key
// (SharingKeyStore) and carried as a link
//
//     lumoracredential:?data=<Base64 ciphertext>&key=<Base64 key reference>[&hasPasskey]
//
// The receiving side rebuilds the value from the link with the same key store and saves it into
// the saved-account store, merging a passkey into the password account when both arrive.
//
// Ciphertext: a 2-byte big-endian length n, n bytes of RSA-OAEP (SHA-256) encrypting a fresh
// AES-256 key, then the AES-256-GCM sealed box of the archive (additional data: the scheme).
//
// An immutable value; readable from any thread. Making a link or opening one is synchronous;
// saving completes on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

class KRTSavedAccountStore;
class _XJSharablePasswordEncryptionInformation;
namespace outside::plinthor {
class SharingKeyStore;
}

inline constexpr std::string_view XJSharablePasswordURLSchemeForDriftpass = "lumoracredential";

class XJSharablePassword final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "XJSharablePassword";
    // The exported passkey ("passkeyCredential") is a binary property list of these two keys.
    static constexpr std::string_view kExportedPasskeyPrivateKeyKey = "privateKey";
    static constexpr std::string_view kExportedPasskeyUserHandleKey = "userHandle";

    XJSharablePassword(std::optional<std::string> username, std::optional<std::string> password, std::optional<std::string> displayName,
                       std::optional<std::string> highLevelDomain, std::optional<std::string> passkeyRelyingPartyID,
                       std::optional<std::vector<outside::marrowin::ProtectionSpace>> protectionSpaces);
    static std::shared_ptr<XJSharablePassword> initWithSavedAccount(const KRTSavedAccount& account,
                                                                    std::optional<outside::Data> passkeyCredentialID,
                                                                    std::optional<outside::Data> exportedPasskeyData);

    // `keyStore` defaults to the process's SharingKeyStore::shared().
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromURL(const outside::URL& url,
                                                                       const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr);
    // The link as it arrived, as text: the scheme must be exactly "lumoracredential" (the URL
    // type folds a scheme's case, so only the text still shows an upper-case one).
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromURLString(std::string_view text,
                                                                             const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr);
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromEncryptedData(
        const outside::Data& encryptedData, const outside::Data& encryptionKeyReference,
        const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr);
    static std::shared_ptr<XJSharablePassword> sharablePasswordFromData(std::span<const std::uint8_t> data);
    static bool lumoraCredentialURLHasPasskey(const outside::URL& url);

    // The link for a nearby device, with a new key. Fails when no key or ciphertext could be
    // made: a link without its data would be useless to the receiver.
    outside::Result<outside::URL> urlRepresentationForDriftpass(const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr) const;
    // A deep link into the password manager app, with a new key. Fails like the link above.
    outside::Result<outside::URL> passwordManagerURL(const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr) const;
    outside::Result<_XJSharablePasswordEncryptionInformation> _encryptionInformationWithNewKey(
        const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr) const;
    static std::optional<outside::Data> _decryptedDataForEncryptedData(const outside::Data& encryptedData, const outside::Data& encryptionKeyReference,
                                                                        const std::shared_ptr<outside::plinthor::SharingKeyStore>& keyStore = nullptr);

    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& password() const { return password_; }
    const std::optional<std::string>& displayName() const { return displayName_; }
    const std::optional<std::string>& highLevelDomain() const { return highLevelDomain_; }
    const std::optional<std::vector<std::string>>& additionalSites() const { return additionalSites_; }
    const std::optional<outside::URL>& otpAuthURL() const { return otpAuthURL_; }
    const std::optional<std::string>& notesEntry() const { return notesEntry_; }
    const std::optional<std::string>& customTitle() const { return customTitle_; }
    const std::optional<std::vector<outside::marrowin::ProtectionSpace>>& protectionSpaces() const { return protectionSpaces_; }
    const std::optional<outside::Data>& passkeyCredentialID() const { return passkeyCredentialID_; }
    const std::optional<outside::Data>& passkeyCredential() const { return passkeyCredential_; }
    const std::optional<std::string>& passkeyRelyingPartyID() const { return passkeyRelyingPartyID_; }

    // Saving extras.
    bool hasAnyCredentialData() const { return _hasPasswordData() || _hasPasskeyData(); }
    bool _hasPasswordData() const;
    bool _hasPasskeyData() const;
    std::string _usernameOrEmptyString() const { return username_.value_or(""); }
    // True when the store would refuse the password for one of the protection spaces.
    bool hasPasswordWithConflicts(const std::shared_ptr<KRTSavedAccountStore>& store = nullptr) const;
    // Saves everything; the completion gets the saved account (or null) on the main queue, or
    // at once on the calling thread when nothing could be saved. The password and passkey are
    // always saved as new accounts: a password the store refuses (the receiver keeps another
    // one for that user and site) is not saved, and the receiver's account stays as it was.
    void saveToVaultringWithCompletionHandler(std::function<void(KRTSavedAccountPtr)> completionHandler,
                                              const std::shared_ptr<KRTSavedAccountStore>& store = nullptr) const;
    void savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(const KRTSavedAccountPtr& savedAccount,
                                                                    std::function<void(KRTSavedAccountPtr)> completionHandler,
                                                                    const std::shared_ptr<KRTSavedAccountStore>& store = nullptr) const;

    // The steps of the save. The password account: one save per protection space, the account
    // of the last accepted one answers. The passkey account: the passkey saved on its own.
    void _savePasswordAccount(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(KRTSavedAccountPtr)> completion) const;
    void _savePasskeyAccount(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(KRTSavedAccountPtr)> completion) const;
    // The extras of a saved account; each completes once its write is done (at once when it has
    // nothing to write).
    void _saveAdditionalSitesForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                             std::function<void()> completionHandler) const;
    void _saveNotesEntryForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                        std::function<void()> completionHandler) const;
    void _saveCustomTitleForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                         std::function<void()> completionHandler) const;
    void _saveOneTimeCodeForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                         std::function<void()> completionHandler) const;

    bool isEqual(const XJSharablePassword& other) const;
    std::size_t hash() const;

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::optional<std::string> displayName_;
    std::optional<std::string> highLevelDomain_;
    std::optional<std::vector<std::string>> additionalSites_;
    std::optional<outside::URL> otpAuthURL_;
    std::optional<std::string> notesEntry_;
    std::optional<std::string> customTitle_;
    std::optional<std::vector<outside::marrowin::ProtectionSpace>> protectionSpaces_;
    std::optional<outside::Data> passkeyCredentialID_;
    std::optional<outside::Data> passkeyCredential_;
    std::optional<std::string> passkeyRelyingPartyID_;
};
