// Saved-account records as credential exchange items.
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"

#include "Keystile/CredentialExchange/_SavedAccountConversion.h"

#include <algorithm>
#include <set>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

using Credential = HZImportableCredential;
using FieldType = HZImportableEditableField::FieldType;

Credential::TOTP::Algorithm algorithmOf(outside::marrowin::OTPAlgorithm algorithm) {
    switch (algorithm) {
    case outside::marrowin::OTPAlgorithm::SHA256: return Credential::TOTP::Algorithm::sha256;
    case outside::marrowin::OTPAlgorithm::SHA512: return Credential::TOTP::Algorithm::sha512;
    case outside::marrowin::OTPAlgorithm::SHA1: break;
    }
    return Credential::TOTP::Algorithm::sha1;
}

outside::Data freshIdentifier() {
    const outside::UUID id = outside::UUID::random();
    return outside::Data(id.bytes().begin(), id.bytes().end());
}

HZImportableEditableField field(FieldType type, std::string value, std::optional<outside::Data> id) {
    return {std::move(id), type, std::move(value), std::nullopt};
}

outside::Data plain(const outside::crypto::SecureBytes& bytes) { return outside::Data(bytes.begin(), bytes.end()); }

// The FIDO2 extensions of a passkey the store keeps: the PRF secrets as a pair, and its large
// blob; absent when there are neither.
std::optional<HZImportableFIDO2Extensions> fido2ExtensionsOf(const KRTVaultringPasskey& passkey, KRTPasskeyStore& passkeyStore) {
    HZImportableFIDO2Extensions extensions;
    auto withUV = passkeyStore.getCredRandomValue(passkey.credentialID, KRTOngoingSharingGroupIDNone, false, false);
    if (withUV && *withUV) {
        // The second secret is made now when the passkey has none yet.
        auto withoutUV = passkeyStore.getCredRandomWithoutUVValue(passkey.credentialID, true);
        if (!withoutUV) {
            KRTOSLogAuthorization().error("Failed to export PRF: {}", {outside::log::Pub(withoutUV.error().debugDescription())});
        } else if (!*withoutUV) {
            KRTOSLogAuthorization().error("Failed to export PRF. Could not get or create credRandomWithoutUV.");
        } else {
            extensions.hmacCredentials = HZImportableFIDO2HMACCredential{HZImportableFIDO2HMACCredential::Algorithm::sha256, plain(**withUV),
                                                                         plain(**withoutUV)};
        }
    }
    using Keys = KRTVaultringPasskey::Metadata;
    if (auto blob = passkey.metadata.data(Keys::DataKeys::largeBlob)) {
        extensions.largeBlob = HZImportableFIDO2LargeBlob{static_cast<std::int64_t>(blob->size()), *blob};
    }
    if (!extensions.hmacCredentials && !extensions.largeBlob) return std::nullopt;
    return extensions;
}

// The secrets of the passkey with these credential identifier bytes: its private key (present or
// not, as the store gives it) and its extensions, or neither when the store fails.
using ExportedPasskey = std::pair<std::optional<outside::crypto::SecureBytes>, std::optional<HZImportableFIDO2Extensions>>;
ExportedPasskey exportPasskey(KRTPasskeyStore& passkeyStore, const outside::Data& credentialID) {
    auto key = passkeyStore.exportPrivateKey(credentialID);
    if (!key) {
        KRTOSLogAuthorization().error("Failed to export passkey: {}", {outside::log::Pub(key.error().debugDescription())});
        return {};
    }
    auto passkey = passkeyStore.passkey(credentialID, KRTOngoingSharingGroupIDNone, false);
    if (!passkey) {
        KRTOSLogAuthorization().error("Failed to export passkey: {}", {outside::log::Pub(passkey.error().debugDescription())});
        return {};
    }
    return {std::move(*key), fido2ExtensionsOf(*passkey, passkeyStore)};
}

using ExportCompletion = std::function<void(std::optional<outside::crypto::SecureBytes>, std::optional<HZImportableFIDO2Extensions>)>;

// The export as the store's queue runs it. An identifier whose text is not standard Base64
// names no passkey: it gives neither, before the passkey store is asked.
void exportPasskeyOn(std::shared_ptr<KRTPasskeyStore> passkeyStore, const outside::dispatch::QueuePtr& queue,
                     KRTSavedAccount::PasskeyCredentialID credentialID, ExportCompletion completion) {
    queue->async([passkeyStore = std::move(passkeyStore), credentialID = std::move(credentialID), completion = std::move(completion)] {
        ExportedPasskey exported;
        if (auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(credentialID)) exported = exportPasskey(*passkeyStore, *bytes);
        if (completion) completion(std::move(exported.first), std::move(exported.second));
    });
}

// A record's item with every credential but its passkey, and the passkey's fields, waiting for
// the key and extensions the passkey store exports for it.
struct Draft {
    HZImportableItem item;
    std::optional<Credential::Passkey> passkey;
};

// Nothing when the record is left out.
std::optional<Draft> draftOf(const KRTSavedAccount& savedAccount) {
    // An account without a user name is not exported.
    if (!savedAccount.user()) return std::nullopt;
    const std::string& user = *savedAccount.user();

    Draft draft;
    HZImportableItem& item = draft.item;
    item.id = freshIdentifier();
    item.lastModified = savedAccount.lastModifiedDate().value_or(outside::dispatch::wallNow());
    item.created = savedAccount.creationDate().value_or(*item.lastModified);
    item.title = savedAccount.effectiveTitleForExporting();

    if (savedAccount.password()) {
        HZImportableCredentialScope scope;
        // The account's own sites as web addresses with their own protocol, host and a port that
        // is not the protocol's default, rather than "https://" and the shown host: that form
        // would turn a login saved for "http://intranet:8080" or "www.example.com" into one for
        // another site, and the importer could not sign in with it. The further sites are host
        // names and go under https.
        std::vector<std::string> sites = savedAccount.siteURLStrings();
        for (const auto& host : savedAccount.additionalSites()) sites.push_back("https://" + host);
        for (const auto& site : sites) {
            if (auto url = outside::URL::parse(site); url && url->host()) {
                scope.urls.push_back(std::move(*url));
            } else {
                KRTOSLogAuthorization().error("Could not create URL from {}", {outside::log::Priv(site)});
            }
        }
        item.scope = std::move(scope);
        item.credentials.push_back({Credential::BasicAuthentication{field(FieldType::string, user, freshIdentifier()),
                                                                    field(FieldType::concealedString, *savedAccount.password(), freshIdentifier())}});
    }
    // Only the first generator travels.
    if (!savedAccount.totpGenerators().empty()) {
        const auto& generator = savedAccount.totpGenerators().front();
        Credential::TOTP totp;
        totp.secret = generator.keyData();
        totp.period = static_cast<std::uint16_t>(std::clamp<std::int64_t>(generator.codeGenerationPeriod(), 0, 0xFFFF));
        totp.digits = static_cast<std::uint16_t>(std::clamp<std::int64_t>(generator.numberOfDigitsInCode(), 0, 0xFFFF));
        totp.userName = user;
        totp.algorithm = algorithmOf(generator.otpAlgorithm());
        item.credentials.push_back({std::move(totp)});
    }
    if (savedAccount.notesEntry()) {
        item.credentials.push_back({Credential::Note{field(FieldType::string, *savedAccount.notesEntry(), std::nullopt)}});
    }
    // The record keeps the credential identifier and the user handle as standard Base64 text;
    // either one that does not decode leaves the passkey out before anything is asked of the
    // passkey store, and the item keeps the record's other credentials.
    std::optional<outside::Data> credentialID;
    std::optional<outside::Data> handle;
    if (savedAccount.passkeyCredentialID() && savedAccount.passkeyRelyingPartyID() && savedAccount.passkeyUserHandle()) {
        credentialID = KRTSavedAccount::passkeyCredentialIDBytes(*savedAccount.passkeyCredentialID());
        if (credentialID)
            if (auto decoded = outside::base64Decode(*savedAccount.passkeyUserHandle())) handle = std::move(*decoded);
    }
    if (credentialID && handle) {
        Credential::Passkey passkey;
        passkey.credentialID = std::move(*credentialID);
        passkey.relyingPartyIdentifier = savedAccount.passkeyRelyingPartyID()->rawValue;
        passkey.userName = user;
        passkey.userDisplayName = user;
        passkey.userHandle = std::move(*handle);
        draft.passkey = std::move(passkey);
    }
    return draft;
}

// The draft's item with its passkey last, given the key and extensions the store exported for
// it; nothing when the passkey has no key to travel with, which takes its whole item with it.
std::optional<HZImportableItem> finished(Draft draft, ExportedPasskey exported = {}) {
    if (draft.passkey) {
        if (!exported.first) return std::nullopt;
        draft.passkey->key = plain(*exported.first);
        draft.passkey->fido2Extensions = std::move(exported.second);
        draft.item.credentials.push_back({std::move(*draft.passkey)});
    }
    return std::move(draft.item);
}

// The records from `next` on; each passkey's export is answered before the next record is read.
struct Conversion {
    std::vector<KRTSavedAccountPtr> accounts;
    std::size_t next = 0;
    std::vector<HZImportableItem> items;
    std::shared_ptr<KRTPasskeyStore> passkeyStore;
    outside::dispatch::QueuePtr queue;
    std::function<void(std::vector<HZImportableItem>)> completion;
};

void convertFrom(const std::shared_ptr<Conversion>& conversion) {
    while (conversion->next < conversion->accounts.size()) {
        const KRTSavedAccountPtr account = conversion->accounts[conversion->next++];
        if (!account) continue;
        auto draft = draftOf(*account);
        if (!draft) continue;
        if (!draft->passkey) {
            if (auto item = finished(std::move(*draft))) conversion->items.push_back(std::move(*item));
            continue;
        }
        auto waiting = std::make_shared<Draft>(std::move(*draft));
        exportPasskeyOn(conversion->passkeyStore, conversion->queue, *account->passkeyCredentialID(),
                        [conversion, waiting](std::optional<outside::crypto::SecureBytes> key, std::optional<HZImportableFIDO2Extensions> extensions) {
                            if (auto item = finished(std::move(*waiting), {std::move(key), std::move(extensions)}))
                                conversion->items.push_back(std::move(*item));
                            convertFrom(conversion);
                        });
        return;
    }
    if (conversion->completion) conversion->completion(std::move(conversion->items));
}


}  // namespace

void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion) {
    auto conversion = std::make_shared<Conversion>();
    conversion->accounts = std::move(forSavedAccounts);
    conversion->items.reserve(conversion->accounts.size());
    conversion->passkeyStore = store.passkeyStore();
    conversion->queue = store.queue();
    conversion->completion = std::move(completion);
    conversion->queue->async([conversion] { convertFrom(conversion); });
}

void hz_exportPasskey(const KRTSavedAccountStore& store, const KRTSavedAccount::PasskeyCredentialID& credentialID,
                      std::function<void(std::optional<outside::crypto::SecureBytes>, std::optional<HZImportableFIDO2Extensions>)> completion) {
    exportPasskeyOn(store.passkeyStore(), store.queue(), credentialID, std::move(completion));
}

void hz_exportPasskeyPrivateKey(const KRTSavedAccountStore& store, const KRTSavedAccount::PasskeyCredentialID& credentialID,
                                std::function<void(std::optional<outside::crypto::SecureBytes>)> completion) {
    store.queue()->async([passkeyStore = store.passkeyStore(), credentialID, completion = std::move(completion)] {
        std::optional<outside::crypto::SecureBytes> key;
        if (auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(credentialID)) {
            auto exported = passkeyStore->exportPrivateKey(*bytes);
            if (exported) key = std::move(*exported);
            else KRTOSLogAuthorization().error("Failed to export passkey private key: {}", {outside::log::Pub(exported.error().debugDescription())});
        }
        if (completion) completion(std::move(key));
    });
}

std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount, KRTPasskeyStore* passkeyStore) {
    auto draft = draftOf(savedAccount);
    if (!draft) return std::nullopt;
    ExportedPasskey exported;
    if (draft->passkey && passkeyStore) exported = exportPasskey(*passkeyStore, draft->passkey->credentialID);
    return finished(std::move(*draft), std::move(exported));
}

std::optional<HZImportableItem> hz_importableItem(const KRTVaultringPasskey& passkey, KRTPasskeyStore& passkeyStore) {
    auto [key, extensions] = exportPasskey(passkeyStore, passkey.credentialID);
    if (!key) return std::nullopt;
    using Keys = KRTVaultringPasskey::Metadata;
    Credential::Passkey exported;
    exported.credentialID = passkey.credentialID;
    exported.relyingPartyIdentifier = passkey.relyingPartyIdentifier;
    exported.userName = passkey.metadata.string(Keys::StringKeys::name).value_or("");
    exported.userDisplayName = passkey.metadata.string(Keys::StringKeys::displayName).value_or(exported.userName);
    exported.userHandle = passkey.metadata.data(Keys::DataKeys::userHandle).value_or(outside::Data{});
    exported.key = plain(*key);
    exported.fido2Extensions = std::move(extensions);

    HZImportableItem item;
    item.id = freshIdentifier();
    item.lastModified = passkey.lastModifiedDate;
    item.created = passkey.lastModifiedDate;
    item.title = passkey.relyingPartyIdentifier;
    item.credentials.push_back({std::move(exported)});
    return item;
}

outside::Status hz_appendPasskeyStoreItems(KRTPasskeyStore& passkeyStore, std::vector<HZImportableItem>& items) {
    std::set<outside::Data> exported;
    for (const auto& item : items) {
        for (const auto& credential : item.credentials) {
            if (auto* passkey = std::get_if<Credential::Passkey>(&credential.value)) exported.insert(passkey->credentialID);
        }
    }
    auto kept = passkeyStore.allPasskeys();
    if (!kept) return kept.error();
    for (const auto& passkey : *kept) {
        if (!passkey.group.empty() || exported.contains(passkey.credentialID)) continue;
        if (auto item = hz_importableItem(passkey, passkeyStore)) items.push_back(std::move(*item));
    }
    return {};
}

void hz_wipeKeyMaterial(std::vector<HZImportableItem>& items) {
    auto wipe = [](outside::Data& bytes) {
        outside::crypto::secureWipe(bytes.data(), bytes.size());
        bytes.clear();
    };
    for (auto& item : items) {
        for (auto& credential : item.credentials) {
            auto* passkey = std::get_if<Credential::Passkey>(&credential.value);
            if (!passkey) continue;
            wipe(passkey->key);
            if (passkey->fido2Extensions && passkey->fido2Extensions->hmacCredentials) {
                wipe(passkey->fido2Extensions->hmacCredentials->credentialWithUV);
                wipe(passkey->fido2Extensions->hmacCredentials->credentialWithoutUV);
            }
        }
    }
}
