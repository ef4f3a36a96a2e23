/*
 * Turns a sharable password into an encrypted link and back. On the way out the object is
 * archived, the archive is sealed under a one-time AES key, and that key is wrapped with the
 * public half of a newly stored RSA pair; the link carries the combined bytes and a reference to
 * the private half. On the way in the reference finds the private key, which unwraps the AES key,
 * which opens the archive, and the object is decoded from it. Both link formats share these two
 * paths, and a null key store argument stands for the process's shared one. The archive classes
 * have to be registered before anything is decoded.
 */
#include "Plinthor/Sharing/XJSharablePassword.h"

#include <mutex>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Plinthor/Sharing/ProtectionSpaceCoding.h"
#include "Plinthor/Sharing/SharablePasswordLog.h"
#include "Plinthor/Sharing/SharingKeyStore.h"
#include "Plinthor/Sharing/_XJSharablePasswordEncryptionInformation.h"

using outside::log::Pub;
using outside::plinthor::SharingKeyStore;
using outside::plinthor::sharingLog;

namespace {

// Upper bound for a decrypted archive, 1 << 20 = 1048576 bytes. It is compared with '>', so a
// payload of exactly that size is still accepted.
constexpr std::size_t kMaximumPayloadSize = 1u << 20;

// The result can still be null when there is no shared store, so callers check it before use.
std::shared_ptr<SharingKeyStore> orShared(const std::shared_ptr<SharingKeyStore>& store) {
    return store ? store : SharingKeyStore::shared();
}

// Handed to AesGcm both when sealing and when opening. The two calls must pass the same bytes or
// the ciphertext no longer opens, so changing the scheme constant also cuts off links that were
// made before.
outside::crypto::ByteView schemeBytes() { return outside::crypto::asBytes(XJSharablePasswordURLSchemeForDriftpass); }

// Two absent values count as equal here; an absent and a present one do not, even if the present
// one is empty.
template <typename T>
bool equalOrBothAbsent(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;
}
// Stricter than plain optional equality: two absent values are not equal.
template <typename T>
bool presentAndEqual(const std::optional<T>& a, const std::optional<T>& b) {
    return a && b && *a == *b;
}

// An absent value gives 0, which leaves the XOR in hash() unchanged.
std::size_t hashOf(const std::optional<std::string>& s) { return s ? std::hash<std::string>{}(*s) : 0; }
std::size_t hashOf(const std::optional<outside::Data>& d) {
    return d ? std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(d->data()), d->size())) : 0;
}

}  // namespace

// The first five parameters have the same type, so swapped arguments compile without complaint;
// check the order at each call. Extra sites, code URL, notes, custom title and passkey data are
// not set here but filled in afterwards by initWithSavedAccount or the archive decoder.
XJSharablePassword::XJSharablePassword(std::optional<std::string> username, std::optional<std::string> password,
                                       std::optional<std::string> displayName, std::optional<std::string> highLevelDomain,
                                       std::optional<std::string> passkeyRelyingPartyID,
                                       std::optional<std::vector<outside::marrowin::ProtectionSpace>> protectionSpaces)
    : username_(std::move(username)),
      password_(std::move(password)),
      displayName_(std::move(displayName)),
      highLevelDomain_(std::move(highLevelDomain)),
      protectionSpaces_(std::move(protectionSpaces)),
      passkeyRelyingPartyID_(std::move(passkeyRelyingPartyID)) {}

std::shared_ptr<XJSharablePassword> XJSharablePassword::initWithSavedAccount(const KRTSavedAccount& account,
                                                                             std::optional<outside::Data> passkeyCredentialID,
                                                                             std::optional<outside::Data> exportedPasskeyData) {
    std::optional<std::string> relyingParty;
    if (account.passkeyRelyingPartyID()) relyingParty = account.passkeyRelyingPartyID()->rawValue;
    // The display name takes the account's effective title, while the custom title is copied
    // separately below, so the receiver can still tell whether one had been set.
    auto value = std::make_shared<XJSharablePassword>(account.user(), account.password(), account.effectiveTitle(), account.highLevelDomain(),
                                                      relyingParty, account.protectionSpaces());
    value->additionalSites_ = account.additionalSites();
    // Only the first generator travels with the value; an account with several shares just that
    // one, in its exportable URL form.
    if (account.hasTOTPGenerators()) value->otpAuthURL_ = account.totpGenerators().front().exportableURL();
    value->notesEntry_ = account.notesEntry();
    value->customTitle_ = account.customTitle();
    // The credential and its identifier come from the caller and not from the account, which
    // supplies only the relying party.
    value->passkeyCredentialID_ = std::move(passkeyCredentialID);
    value->passkeyCredential_ = std::move(exportedPasskeyData);
    return value;
}

// --- archive ---

void XJSharablePassword::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // An absent field writes no key at all, so decoding yields an absent field again. An empty
    // string is written and stays distinct from an absent one.
    auto string = [&](std::string_view key, const std::optional<std::string>& v) {
        if (v) coder.encodeString(key, *v);
    };
    string("username", username_);
    string("password", password_);
    string("displayName", displayName_);
    string("highLevelDomain", highLevelDomain_);
    // A list that is present but empty is still written, as an empty array, so that it does not
    // come back as absent.
    if (additionalSites_) {
        outside::Value::Array sites;
        for (const auto& s : *additionalSites_) sites.emplace_back(s);
        coder.encodeValue("additionalSites", outside::Value(std::move(sites)));
    }
    if (otpAuthURL_) coder.encodeString("otp", otpAuthURL_->absoluteString());
    string("notes", notesEntry_);
    string("title", customTitle_);
    if (protectionSpaces_) {
        std::vector<std::shared_ptr<const outside::plinthor::ProtectionSpaceCoding>> spaces;
        // The archive stores coded objects, so each plain protection space is wrapped in its
        // coding class; the decoder unwraps it with space().
        for (const auto& s : *protectionSpaces_) spaces.push_back(std::make_shared<outside::plinthor::ProtectionSpaceCoding>(s));
        coder.encodeArrayOfObjects("protectionSpaces", spaces);
    }
    if (passkeyCredentialID_) coder.encodeData("passkeyCredentialID", *passkeyCredentialID_);
    if (passkeyCredential_) coder.encodeData("passkeyCredential", *passkeyCredential_);
    string("passkeyCredentialRelyingPartyID", passkeyRelyingPartyID_);
}

void XJSharablePassword::registerArchiveClass() {
    static std::once_flag once;
    // Runs once per process however often it is called, so each decoding or encrypting entry can
    // simply call it first. The nested protection space class is registered along with the outer
    // one because the outer decoder relies on it.
    std::call_once(once, [] {
        outside::plinthor::ProtectionSpaceCoding::registerArchiveClass();
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            std::optional<std::vector<outside::marrowin::ProtectionSpace>> spaces;
            // Asking for the key first separates an archive without protection spaces, which is
            // fine, from one whose list cannot be decoded, which is refused as a whole.
            if (c.containsValueForKey("protectionSpaces")) {
                // Only the protection space class is allowed inside the list; an object archived
                // under another class name makes the decoding fail.
                auto decoded = c.decodeArrayOfObjectsOfClasses<outside::plinthor::ProtectionSpaceCoding>(
                    "protectionSpaces", {outside::plinthor::ProtectionSpaceCoding::kArchiveClassName});
                if (!decoded) return nullptr;
                spaces.emplace();
                for (const auto& s : *decoded) spaces->push_back(s->space());
            }
            auto value = std::make_shared<XJSharablePassword>(c.decodeString("username"), c.decodeString("password"), c.decodeString("displayName"),
                                                              c.decodeString("highLevelDomain"), c.decodeString("passkeyCredentialRelyingPartyID"),
                                                              std::move(spaces));
            if (auto sites = c.decodeValue("additionalSites")) {
                const auto* array = sites->asArray();
                if (!array) {
                    c.failWithError(outside::Error::withDescription("com.zantic.Plinthor.Sharing", 2, "additionalSites is not a list"));
                    return nullptr;
                }
                value->additionalSites_.emplace();
                for (const auto& s : *array) {
                    // One entry that is not a string rejects the whole archive instead of being
                    // skipped, so a receiver does not get a silently shortened list.
                    if (!s.asString()) {
                        c.failWithError(outside::Error::withDescription("com.zantic.Plinthor.Sharing", 2, "additionalSites holds a non-string"));
                        return nullptr;
                    }
                    value->additionalSites_->push_back(*s.asString());
                }
            }
            // Text that does not parse as a URL leaves the code absent and does not reject the
            // rest of the password.
            if (auto otp = c.decodeString("otp")) value->otpAuthURL_ = outside::URL::parse(*otp);
            value->notesEntry_ = c.decodeString("notes");
            value->customTitle_ = c.decodeString("title");
            value->passkeyCredentialID_ = c.decodeData("passkeyCredentialID");
            value->passkeyCredential_ = c.decodeData("passkeyCredential");
            // The single decode calls above are not checked one by one; an error the coder
            // recorded during any of them is caught here, before the half-filled value can get
            // out.
            if (c.error()) return nullptr;
            return value;
        });
    });
}

// Registration comes first because the unarchiver builds objects by their registered class name.
// Failure is logged and answered with null.
std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromData(std::span<const std::uint8_t> data) {
    registerArchiveClass();
    auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJSharablePassword>(data, {kArchiveClassName});
    if (!decoded) {
        sharingLog().error("Failed to unarchive sharable password with error {}", {Pub(decoded.error().debugDescription())});
        return nullptr;
    }
    return *decoded;
}

// --- encryption ---

outside::Result<_XJSharablePasswordEncryptionInformation> XJSharablePassword::_encryptionInformationWithNewKey(
    const std::shared_ptr<SharingKeyStore>& keyStoreArgument) const {
    auto keyStore = orShared(keyStoreArgument);
    if (!keyStore) return outside::Error::withDescription("com.zantic.Plinthor.Sharing", 3, "No key store");
    // Every call makes its own pair, so each link can be opened only through its own stored key
    // and expires on its own.
    auto key = keyStore->makeKey();
    if (!key) {
        sharingLog().error("Failed to create private key with error: {}", {Pub(key.error().debugDescription())});
        return key.error();
    }
    // Logs the error and hands the same one back, so each step below can report and return in a
    // single statement.
    auto failed = [](const outside::Error& error) {
        sharingLog().error("Failed to encrypt password data with error: {}", {Pub(error.debugDescription())});
        return error;
    };
    registerArchiveClass();
    auto payload = outside::KeyedArchiver::archivedData(*this);
    if (!payload) return failed(payload.error());
    // RSA with a 2048-bit key can encrypt fewer than 256 bytes at a time, too little for an
    // archive. The archive is therefore sealed with AES and only the short AES key goes through
    // RSA.
    auto aesKey = outside::crypto::AesGcm::generateKey();
    if (!aesKey) return failed(aesKey.error());
    auto wrapped = key->publicKey.encrypt(*aesKey);
    if (!wrapped) return failed(wrapped.error());
    auto sealed = outside::crypto::AesGcm::seal(*aesKey, *payload, schemeBytes());
    // The clear archive is overwritten before the result of the sealing is looked at, so this also
    // happens when sealing failed.
    std::fill(payload->begin(), payload->end(), 0);
    if (!sealed) return failed(sealed.error());
    outside::Data ciphertext;
    // The layout is a two-byte big-endian length, the wrapped key, then the sealed archive. A
    // 2048-bit key wraps to 256 bytes, so the prefix is 01 00. The sealed part needs no length
    // because it runs to the end. _decryptedDataForEncryptedData reads the same layout, so the two
    // must change together.
    ciphertext.push_back(static_cast<std::uint8_t>(wrapped->size() >> 8));
    ciphertext.push_back(static_cast<std::uint8_t>(wrapped->size() & 0xff));
    ciphertext.insert(ciphertext.end(), wrapped->begin(), wrapped->end());
    ciphertext.insert(ciphertext.end(), sealed->begin(), sealed->end());
    auto reference = keyStore->persistentReferenceForKey(*key);
    if (!reference) {
        sharingLog().error("Failed to get persistent reference to private key with status: {}", {Pub(reference.error().code)});
        return reference.error();
    }
    return _XJSharablePasswordEncryptionInformation(std::move(ciphertext), outside::Data(reference->begin(), reference->end()));
}

std::optional<outside::Data> XJSharablePassword::_decryptedDataForEncryptedData(const outside::Data& encryptedData,
                                                                                 const outside::Data& encryptionKeyReference,
                                                                                 const std::shared_ptr<SharingKeyStore>& keyStoreArgument) {
    auto keyStore = orShared(keyStoreArgument);
    if (!keyStore) return std::nullopt;
    // This lookup also enforces the lifetime: an expired key is deleted and refused here, before
    // any of the ciphertext is read.
    auto key = keyStore->privateKeyForReference(std::string(encryptionKeyReference.begin(), encryptionKeyReference.end()));
    if (!key) {
        sharingLog().error("Failed to get private key with status {}", {Pub(key.error().code)});
        return std::nullopt;
    }
    auto fail = [](const std::string& why) -> std::optional<outside::Data> {
        sharingLog().error("Failed to decrypt password data with error {}", {Pub(why)});
        return std::nullopt;
    };
    // Both length bytes must exist before they are read in the next step.
    if (encryptedData.size() < 2) return fail("the ciphertext is truncated");
    // Undoes the prefix written when encrypting: bytes 01 00 give (1 << 8) | 0 = 256.
    const std::size_t wrappedSize = (std::size_t(encryptedData[0]) << 8) | encryptedData[1];
    // The length comes from the link and may claim more than is there. Two bytes reach at most
    // 65535, so the sum cannot overflow, and once this check has passed the subtraction below
    // cannot wrap below zero.
    if (encryptedData.size() < 2 + wrappedSize) return fail("the ciphertext is truncated");
    auto aesKey = key->decrypt(outside::crypto::ByteView(encryptedData.data() + 2, wrappedSize));
    if (!aesKey) return fail(aesKey.error().debugDescription());
    // The sealed archive is whatever follows the wrapped key: of 1000 bytes with a 256-byte key it
    // starts at offset 258 and is 1000 - 2 - 256 = 742 bytes long.
    auto payload = outside::crypto::AesGcm::open(*aesKey, outside::crypto::ByteView(encryptedData.data() + 2 + wrappedSize,
                                                                                     encryptedData.size() - 2 - wrappedSize),
                                                 schemeBytes());
    if (!payload) return fail(payload.error().debugDescription());
    if (payload->size() > kMaximumPayloadSize) return fail("the payload is too large");
    return outside::Data(payload->begin(), payload->end());
}

std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromEncryptedData(const outside::Data& encryptedData,
                                                                                          const outside::Data& encryptionKeyReference,
                                                                                          const std::shared_ptr<SharingKeyStore>& keyStore) {
    auto payload = _decryptedDataForEncryptedData(encryptedData, encryptionKeyReference, keyStore);
    if (!payload) return nullptr;
    auto value = sharablePasswordFromData(*payload);
    // The buffer may be overwritten only after decoding, which reads from it. It happens whether
    // or not decoding produced a value.
    std::fill(payload->begin(), payload->end(), 0);
    return value;
}

// --- links ---

outside::Result<outside::URL> XJSharablePassword::urlRepresentationForDriftpass(const std::shared_ptr<SharingKeyStore>& keyStore) const {
    auto info = _encryptionInformationWithNewKey(keyStore);
    if (!info) return info.error();
    // The data item comes before the key item; the tests pick the key by its position.
    std::vector<outside::URLQueryItem> items{{"data", outside::base64Encode(info->encryptedPasswordData())},
                                             {"key", outside::base64Encode(info->encryptionKeyReference())}};
    // A bare name without a value, placed outside the ciphertext so that
    // lumoraCredentialURLHasPasskey can answer before anything is decrypted. It depends on the
    // exported credential, not on the credential identifier.
    if (passkeyCredential_) items.push_back({"hasPasskey", std::nullopt});
    outside::URLComponents components;
    components.scheme = std::string(XJSharablePasswordURLSchemeForDriftpass);
    components.setQueryItems(items);
    auto url = components.url();
    if (!url) return outside::Error::withDescription("com.zantic.Plinthor.Sharing", 4, "Could not build the sharing link");
    return *url;
}

outside::Result<outside::URL> XJSharablePassword::passwordManagerURL(const std::shared_ptr<SharingKeyStore>& keyStore) const {
    auto info = _encryptionInformationWithNewKey(keyStore);
    if (!info) return info.error();
    // Carries the same two Base64 fields as the sharing link under other names, plus the entry
    // that allows use without local authentication.
    auto url = KRTPasswordManagerURL::passwordManagerURLWithDictionary(
        {{std::string(KRTPasswordManagerURLEncryptedPasswordDataKey), outside::Value(outside::base64Encode(info->encryptedPasswordData()))},
         {std::string(KRTPasswordManagerURLEncryptionKeyReferenceKey), outside::Value(outside::base64Encode(info->encryptionKeyReference()))},
         {std::string(KRTPasswordManagerURLAllowWithoutLocalAuthenticationKey), outside::Value(std::string(KRTPasswordManagerURLAllowKey))}});
    if (!url) return outside::Error::withDescription("com.zantic.Plinthor.Sharing", 4, "Could not build the password manager link");
    return *url;
}

std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromURL(const outside::URL& url,
                                                                                const std::shared_ptr<SharingKeyStore>& keyStore) {
    if (url.scheme() != XJSharablePasswordURLSchemeForDriftpass) {
        sharingLog().error("Failed to create sharable password from URL because it has incorrect scheme");
        return nullptr;
    }
    std::optional<outside::Data> data;
    std::optional<outside::Data> key;
    for (const auto& item : url.queryItems()) {
        if (item.name != "data" && item.name != "key") continue;
        // Starts out empty for each item, so with repeated names the last one wins even when it is
        // bad: a valid "data" followed by one that is not Base64 leaves data absent, and the link
        // is refused.
        std::optional<outside::Data> decoded;
        if (item.value) {
            if (auto bytes = outside::base64Decode(*item.value)) decoded = std::move(*bytes);
        }
        (item.name == "data" ? data : key) = std::move(decoded);
    }
    if (!data || !key) {
        sharingLog().error("Failed to create sharable password from URL because it's missing data or key reference");
        return nullptr;
    }
    return sharablePasswordFromEncryptedData(*data, *key, keyStore);
}

std::shared_ptr<XJSharablePassword> XJSharablePassword::sharablePasswordFromURLString(std::string_view text,
                                                                                      const std::shared_ptr<SharingKeyStore>& keyStore) {
    const auto colon = text.find(':');
    auto url = outside::URL::parse(text);
    // The scheme is compared in the text as it was written, so "LUMORACREDENTIAL:" is refused
    // whatever the URL parser does with letter case. The test for a missing colon is needed too:
    // substr would then return the whole text, and the bare word "lumoracredential" would match.
    if (colon == std::string_view::npos || text.substr(0, colon) != XJSharablePasswordURLSchemeForDriftpass || !url) {
        sharingLog().error("Failed to create sharable password from URL because it has incorrect scheme");
        return nullptr;
    }
    return sharablePasswordFromURL(*url, keyStore);
}

bool XJSharablePassword::lumoraCredentialURLHasPasskey(const outside::URL& url) {
    // Looks at item names only, so a value attached to the item makes no difference, and the
    // scheme is left for the caller to check.
    for (const auto& item : url.queryItems()) {
        if (item.name == "hasPasskey") return true;
    }
    return false;
}

// --- equality ---

bool XJSharablePassword::isEqual(const XJSharablePassword& o) const {
    // More than a shortcut: a value without, say, a username equals itself through this line, but
    // not a copy of itself, since the first five comparisons need both sides present.
    if (this == &o) return true;
    return presentAndEqual(username_, o.username_) && presentAndEqual(password_, o.password_) && presentAndEqual(displayName_, o.displayName_) &&
           presentAndEqual(highLevelDomain_, o.highLevelDomain_) && presentAndEqual(protectionSpaces_, o.protectionSpaces_) &&
           equalOrBothAbsent(additionalSites_, o.additionalSites_) && equalOrBothAbsent(otpAuthURL_, o.otpAuthURL_) &&
           equalOrBothAbsent(notesEntry_, o.notesEntry_) && equalOrBothAbsent(customTitle_, o.customTitle_) &&
           equalOrBothAbsent(passkeyCredentialID_, o.passkeyCredentialID_) && equalOrBothAbsent(passkeyCredential_, o.passkeyCredential_) &&
           equalOrBothAbsent(passkeyRelyingPartyID_, o.passkeyRelyingPartyID_);
}

std::size_t XJSharablePassword::hash() const {
    // XOR ignores order, and equal parts cancel out: a custom title identical to the display name
    // contributes nothing together with it. Such values merely collide, and isEqual still tells
    // them apart. Any field added here must also be compared in isEqual, or equal values could
    // hash differently.
    std::size_t h = hashOf(username_) ^ hashOf(password_) ^ hashOf(displayName_) ^ hashOf(highLevelDomain_) ^ hashOf(notesEntry_) ^
                    hashOf(customTitle_) ^ hashOf(passkeyCredentialID_) ^ hashOf(passkeyCredential_) ^ hashOf(passkeyRelyingPartyID_);
    if (otpAuthURL_) h ^= std::hash<outside::URL>{}(*otpAuthURL_);
    if (additionalSites_) {
        for (const auto& s : *additionalSites_) h ^= std::hash<std::string>{}(s);
    }
    if (protectionSpaces_) {
        // Host and port are enough for a hash; spaces that differ only in protocol collide and are
        // separated by isEqual.
        for (const auto& s : *protectionSpaces_) h ^= std::hash<std::string>{}(s.host) ^ static_cast<std::size_t>(s.port);
    }
    return h;
}
