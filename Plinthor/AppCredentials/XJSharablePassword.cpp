#include "Plinthor/AppCredentials/XJSharablePassword.h"

#include <cstdio>
#include <mutex>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/RsaPrivateKey.h"
#include "Outside/Crypto/RsaPublicKey.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::log::Pub;

namespace {

constexpr std::string_view kKeyService = "com.zantic.vorerodidharing";
constexpr unsigned kKeyBits = 2048;

const outside::log::Handle& sharingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "PasswordSharing");
    return handle;
}

void registerClassOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(XJSharablePassword::kClassName), [](outside::KeyedUnarchiver& coder)
                                                                                           -> std::shared_ptr<outside::SecureCoding> {
            XJSharablePassword::Fields f;
            f.username = coder.decodeString("username");
            f.password = coder.decodeString("password").value_or("");
            f.displayName = coder.decodeString("displayName").value_or("");
            f.highLevelDomain = coder.decodeString("highLevelDomain").value_or("");
            if (auto sites = coder.decodeValue("additionalSites")) {
                const auto* array = sites->asArray();
                if (!array) return nullptr;
                for (const auto& site : *array) {
                    if (!site.isString()) return nullptr;
                    f.additionalSites.push_back(*site.asString());
                }
            }
            f.otpAuthURL = coder.decodeString("otp");
            f.notesEntry = coder.decodeString("notes");
            f.customTitle = coder.decodeString("title");
            if (auto spaces = coder.decodeValue("protectionSpaces")) {
                const auto* array = spaces->asArray();
                if (!array) return nullptr;  // nothing but an array of protection spaces is accepted
                for (const auto& space : *array) {
                    const auto* host = space.find("host");
                    const auto* port = space.find("port");
                    const auto* protocol = space.find("protocol");
                    const auto* realm = space.find("realm");
                    if (!host || !host->isString() || !port || !port->asInt64() || !protocol || !protocol->isString()) return nullptr;
                    f.protectionSpaces.push_back({*host->asString(), static_cast<int>(*port->asInt64()), *protocol->asString(),
                                                  realm && realm->isString() ? *realm->asString() : std::string()});
                }
            }
            f.passkeyCredentialID = coder.decodeData("passkeyCredentialID");
            f.passkeyCredential = coder.decodeData("passkeyCredential");
            f.passkeyRelyingPartyID = coder.decodeString("passkeyCredentialRelyingPartyID");
            if (coder.error()) return nullptr;
            return std::make_shared<XJSharablePassword>(std::move(f));
        });
    });
}

outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> openKeyStore(const XJSharablePassword::KeyStoreOptions& options) {
    outside::vaultring::Vaultring::Options o;
    o.directory = options.directory.empty() ? outside::vaultring::Vaultring::defaultDirectory() : options.directory;
    return outside::vaultring::Vaultring::open(o);
}

// The process may hold sharing keys only when its identity names their access group.
std::optional<outside::vaultring::CallerIdentity> keyCaller() {
    auto caller = outside::vaultring::CallerIdentity::currentProcess();
    if (!caller.mayUseAccessGroup(XJSharablePassword::kKeyAccessGroup)) {
        sharingLog().error("This program may not keep sharing keys");
        return std::nullopt;
    }
    return caller;
}

outside::Data bytesOf(std::string_view text) { return outside::Data(text.begin(), text.end()); }

}  // namespace

XJSharablePassword::XJSharablePassword(Fields fields) : fields_(std::move(fields)) { registerClassOnce(); }

std::shared_ptr<XJSharablePassword> XJSharablePassword::fromSavedAccount(const KRTSavedAccount& account,
                                                                         std::optional<outside::Data> passkeyCredentialID,
                                                                         std::optional<outside::Data> exportedPasskeyData) {
    Fields f;
    f.username = account.user();
    f.password = account.password().value_or("");
    f.displayName = account.effectiveTitle();
    f.highLevelDomain = account.highLevelDomain().value_or("");
    if (account.passkeyRelyingPartyID()) f.passkeyRelyingPartyID = account.passkeyRelyingPartyID()->rawValue;
    f.protectionSpaces = account.protectionSpaces();
    f.additionalSites = account.additionalSites();
    if (account.hasTOTPGenerators()) {
        if (auto url = account.totpGenerators().front().exportableURL()) f.otpAuthURL = url->absoluteString();
    }
    f.notesEntry = account.notesEntry();
    f.customTitle = account.customTitle();
    f.passkeyCredentialID = std::move(passkeyCredentialID);
    f.passkeyCredential = std::move(exportedPasskeyData);
    return std::make_shared<XJSharablePassword>(std::move(f));
}

void XJSharablePassword::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (fields_.username) coder.encodeString("username", *fields_.username);
    coder.encodeString("password", fields_.password);
    coder.encodeString("displayName", fields_.displayName);
    coder.encodeString("highLevelDomain", fields_.highLevelDomain);
    outside::Value::Array sites;
    for (const auto& s : fields_.additionalSites) sites.emplace_back(s);
    coder.encodeValue("additionalSites", outside::Value(std::move(sites)));
    if (fields_.otpAuthURL) coder.encodeString("otp", *fields_.otpAuthURL);
    if (fields_.notesEntry) coder.encodeString("notes", *fields_.notesEntry);
    if (fields_.customTitle) coder.encodeString("title", *fields_.customTitle);
    outside::Value::Array spaces;
    for (const auto& space : fields_.protectionSpaces) {
        spaces.emplace_back(outside::Value::Dictionary{{"host", outside::Value(space.host)},
                                                       {"port", outside::Value(std::int64_t{space.port})},
                                                       {"protocol", outside::Value(space.protocol)},
                                                       {"realm", outside::Value(space.realm)}});
    }
    coder.encodeValue("protectionSpaces", outside::Value(std::move(spaces)));
    if (fields_.passkeyCredentialID) coder.encodeData("passkeyCredentialID", *fields_.passkeyCredentialID);
    if (fields_.passkeyCredential) coder.encodeData("passkeyCredential", *fields_.passkeyCredential);
    if (fields_.passkeyRelyingPartyID) coder.encodeString("passkeyCredentialRelyingPartyID", *fields_.passkeyRelyingPartyID);
}

outside::Result<outside::Data> XJSharablePassword::archivedData() const { return outside::KeyedArchiver::archivedData(*this); }

std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromData(const outside::Data& data) {
    registerClassOnce();
    auto object = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJSharablePassword>(data, {kClassName});
    if (!object) {
        sharingLog().error("Failed to unarchive sharable password with error {}", {Pub(object.error().debugDescription())});
        return nullptr;
    }
    return *object;
}

std::optional<XJSharablePassword::EncryptionInformation> XJSharablePassword::encryptionInformationWithNewKey(
    const KeyStoreOptions& options) const {
    auto caller = keyCaller();
    if (!caller) return std::nullopt;
    auto key = outside::crypto::RsaPrivateKey::generate(kKeyBits);
    if (!key) {
        sharingLog().error("Failed to create private key with error: {}", {Pub(key.error().debugDescription())});
        return std::nullopt;
    }
    auto payload = archivedData();
    auto contentKey = outside::crypto::AesGcm::generateKey();
    if (!payload || !contentKey) return std::nullopt;
    auto sealed = outside::crypto::AesGcm::seal(*contentKey, *payload);
    auto wrapped = key->publicKey().encrypt(*contentKey);
    if (!sealed || !wrapped) {
        sharingLog().error("Failed to encrypt password data with error: {}",
                           {Pub((!sealed ? sealed.error() : wrapped.error()).debugDescription())});
        return std::nullopt;
    }
    auto store = openKeyStore(options);
    if (!store) return std::nullopt;
    const double now = outside::Date::now().secondsSinceReferenceDate;
    char tag[96];
    std::snprintf(tag, sizeof tag, "%s.%f", std::string(kKeyService).c_str(), now);
    outside::vaultring::VaultringItem item;
    item.service = std::string(kKeyService);
    item.account = tag;
    item.accessGroup = std::string(kKeyAccessGroup);
    item.label = std::to_string(now + options.keyLifetimeSeconds);  // the key's end date
    item.synchronizable = false;
    item.data = key->pkcs8Der();
    auto added = (*store)->add(*caller, std::move(item));
    if (!added) {
        sharingLog().error("Failed to get persistent reference to private key with status: {}", {Pub(added.error().code)});
        return std::nullopt;
    }
    // The wrapped content key (its length first), then the sealed payload.
    outside::Data ciphertext{static_cast<std::uint8_t>(wrapped->size() >> 8), static_cast<std::uint8_t>(wrapped->size() & 0xff)};
    ciphertext.insert(ciphertext.end(), wrapped->begin(), wrapped->end());
    ciphertext.insert(ciphertext.end(), sealed->begin(), sealed->end());
    return EncryptionInformation{std::move(ciphertext), bytesOf(added->persistentID)};
}

std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromEncryptedData(const outside::Data& encryptedData,
                                                                                          const outside::Data& encryptionKeyReference,
                                                                                          const KeyStoreOptions& options) {
    auto caller = keyCaller();
    if (!caller) return nullptr;
    auto store = openKeyStore(options);
    if (!store) return nullptr;
    outside::vaultring::VaultringQuery query;
    query.persistentID = std::string(encryptionKeyReference.begin(), encryptionKeyReference.end());
    query.service = std::string(kKeyService);
    query.accessGroup = std::string(kKeyAccessGroup);
    auto found = (*store)->find(*caller, query);
    if (!found || found->size() != 1) {
        // Not a key of a sharing session this device started: refused.
        sharingLog().error("Failed to get private key with status {}", {Pub(found ? 0 : found.error().code)});
        return nullptr;
    }
    const auto item = found->front();
    // A key serves one transfer only, and not after its end date.
    (void)(*store)->remove(*caller, query);
    const double endDate = std::strtod(item.label.c_str(), nullptr);
    if (!(outside::Date::now().secondsSinceReferenceDate < endDate)) {
        sharingLog().error("Failed to get private key with status {}", {Pub("expired")});
        return nullptr;
    }
    auto key = outside::crypto::RsaPrivateKey::fromPkcs8Der(item.data);
    if (!key || encryptedData.size() < 2) return nullptr;
    const std::size_t wrappedSize = (std::size_t{encryptedData[0]} << 8) | encryptedData[1];
    if (encryptedData.size() < 2 + wrappedSize) return nullptr;
    const outside::crypto::ByteView bytes(encryptedData);
    auto contentKey = key->decrypt(bytes.subspan(2, wrappedSize));
    if (!contentKey) {
        sharingLog().error("Failed to decrypt password data with error {}", {Pub(contentKey.error().debugDescription())});
        return nullptr;
    }
    auto payload = outside::crypto::AesGcm::open(*contentKey, bytes.subspan(2 + wrappedSize));
    if (!payload) {
        sharingLog().error("Failed to decrypt password data with error {}", {Pub(payload.error().debugDescription())});
        return nullptr;
    }
    return sharablePasswordFromData(outside::Data(payload->begin(), payload->end()));
}

std::optional<outside::URL> XJSharablePassword::passwordManagerURL(const KeyStoreOptions& options) const {
    auto information = encryptionInformationWithNewKey(options);
    if (!information) return std::nullopt;
    return KRTPasswordManagerURL::passwordManagerURLWithParameters(
        {{std::string(KRTPasswordManagerURLEncryptedPasswordDataKey), outside::base64Encode(information->encryptedPasswordData)},
         {std::string(KRTPasswordManagerURLEncryptionKeyReferenceKey), outside::base64Encode(information->encryptionKeyReference)}});
}

bool XJSharablePassword::hasPasswordData() const {
    return !fields_.password.empty() && !fields_.highLevelDomain.empty() && !fields_.protectionSpaces.empty();
}

bool XJSharablePassword::hasPasskeyData() const {
    return fields_.passkeyCredential && !fields_.passkeyCredential->empty() && fields_.passkeyCredentialID &&
           !fields_.passkeyCredentialID->empty() && !fields_.highLevelDomain.empty();
}

bool XJSharablePassword::hasAnyCredentialData() const { return hasPasskeyData() || hasPasswordData(); }

bool XJSharablePassword::hasPasswordWithConflicts(const KRTSavedAccountStore& store) const {
    if (!hasPasswordData()) return false;
    for (const auto& space : fields_.protectionSpaces) {
        if (!store.canSaveUser(fields_.username.value_or(""), fields_.password, space.host, fields_.notesEntry, fields_.customTitle,
                               std::nullopt)) {
            return true;
        }
    }
    return false;
}

void XJSharablePassword::saveToVaultring(const std::shared_ptr<KRTSavedAccountStore>& store,
                                         std::function<void(KRTSavedAccountPtr)> completion) const {
    auto self = std::make_shared<XJSharablePassword>(fields_);
    auto finish = [self, store, completion](KRTSavedAccountPtr account) {
        if (!account) {
            completion(nullptr);
            return;
        }
        // The extras in one change of the saved account.
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        const auto& f = self->fields_;
        if (!f.additionalSites.empty()) request->additionalSites = f.additionalSites;
        request->notesEntry = f.notesEntry.value_or("");
        if (f.customTitle && !f.customTitle->empty()) request->customTitle = f.customTitle;
        if (f.otpAuthURL) {
            if (auto url = outside::URL::parse(*f.otpAuthURL)) request->totpGenerator = KRTTOTPGenerator::initWithOTPAuthURL(*url);
        }
        store->changeSavedAccountWithRequest(request, [account, completion](KRTSavedAccountPtr changed) {
            auto result = changed ? changed : account;
            outside::dispatch::Queue::main()->async([completion, result] { completion(result); });
        });
    };
    auto savePasskey = [self, store, finish](KRTSavedAccountPtr passwordAccount) {
        if (!self->hasPasskeyData()) {
            finish(passwordAccount);
            return;
        }
        KRTSavedAccountStore::PasskeyToSave passkey;
        passkey.user = self->fields_.username.value_or("");
        passkey.credentialID = KRTSavedAccount::PasskeyCredentialID{*self->fields_.passkeyCredentialID};
        passkey.relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{self->fields_.passkeyRelyingPartyID.value_or(self->fields_.highLevelDomain)};
        passkey.privateKey = *self->fields_.passkeyCredential;
        store->savePasskey(passkey, [store, passwordAccount, finish](KRTSavedAccountPtr passkeyAccount) {
            if (passwordAccount && passkeyAccount) {
                store->mergePasskeyAccount(passkeyAccount, passwordAccount,
                                           [passwordAccount, finish](KRTSavedAccountPtr merged) { finish(merged ? merged : passwordAccount); });
            } else {
                finish(passwordAccount ? passwordAccount : passkeyAccount);
            }
        });
    };
    if (!hasPasswordData()) {
        savePasskey(nullptr);
        return;
    }
    // One save per protection space; the last one is the password account.
    auto spaces = std::make_shared<std::vector<outside::marrowin::ProtectionSpace>>(fields_.protectionSpaces);
    auto next = std::make_shared<std::function<void(std::size_t, KRTSavedAccountPtr)>>();
    *next = [self, store, spaces, next, savePasskey](std::size_t index, KRTSavedAccountPtr last) {
        if (index == spaces->size()) {
            savePasskey(last);
            *next = nullptr;  // ends the cycle of the recursive step
            return;
        }
        store->saveUser(self->fields_.username.value_or(""), self->fields_.password, (*spaces)[index], self->fields_.highLevelDomain,
                        std::nullopt, [next, index, last](KRTSavedAccountPtr saved) {
                            if (*next) (*next)(index + 1, saved ? saved : last);
                        });
    };
    (*next)(0, nullptr);
}

void XJSharablePassword::savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                                    const KRTSavedAccountPtr& passwordAccount) const {
    if (!hasPasskeyData() || !passwordAccount) return;
    KRTSavedAccountStore::PasskeyToSave passkey;
    passkey.user = fields_.username.value_or("");
    passkey.credentialID = KRTSavedAccount::PasskeyCredentialID{*fields_.passkeyCredentialID};
    passkey.relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{fields_.passkeyRelyingPartyID.value_or(fields_.highLevelDomain)};
    passkey.privateKey = *fields_.passkeyCredential;
    store->savePasskey(passkey, [store, passwordAccount](KRTSavedAccountPtr passkeyAccount) {
        if (passkeyAccount) store->mergePasskeyAccount(passkeyAccount, passwordAccount, nullptr);
    });
}
