// The records of a credential exchange: what one credential manager hands to another, and
// their exchange JSON. An export holds accounts; an account holds items and collections (folders
// that link to items); an item holds credentials of sixteen kinds and extensions.
//
// JSON form: byte strings as Base64URL text without padding (the SSH private key with
// padding), dates as seconds since 2001-01-01 00:00:00 UTC, absent optional members left out,
// unknown members ignored. One decoding error ends the decoding of the whole document; the only
// element ever skipped is an item's extension with an unknown name.
//
// Plain values; any thread. They carry secrets: never log them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Dispatch/Date.h"

// ---- Decoding errors ---------------------------------------------------------------------

inline constexpr std::string_view HZExchangeDecodingErrorDomain = "com.zantic.Keystile.CredentialExchange.DecodingError";
enum class HZExchangeDecodingErrorCode : std::int64_t {
    keyNotFound = 1,    // a required key is missing
    valueNotFound = 2,  // a required key holds null
    typeMismatch = 3,   // a value of the wrong JSON type, or a text that is not Base64URL
    dataCorrupted = 4,  // an unacceptable value of the right type, or text that is no JSON
};
// The details of a decoding error: the localized description, and under this key the coding
// path from the root (an array of keys and array indices).
inline constexpr std::string_view HZExchangeCodingPathKey = "codingPath";
// A type mismatch names under this key the type that was expected: the byte-string type for a
// text that is not Base64URL, otherwise the JSON value's type ("String", "Dictionary", ...).
inline constexpr std::string_view HZExchangeExpectedTypeKey = "expectedType";
inline constexpr std::string_view HZExchangeByteStringTypeName = "Data";

// ---- Editable fields ---------------------------------------------------------------------

struct HZImportableEditableField {
    enum class FieldType {
        string,
        concealedString,
        email,
        number,
        boolean,
        date,
        yearMonth,
        wifiNetworkSecurityType,
        countryCode,
        subdivisionCode,
    };
    static std::optional<FieldType> fieldTypeFromRawValue(std::string_view text);
    static std::string_view rawValue(FieldType type);

    std::optional<outside::Data> id;
    FieldType fieldType = FieldType::string;
    // Always text, whatever the type: nothing is parsed or checked.
    std::string value;
    std::optional<std::string> label;
    friend bool operator==(const HZImportableEditableField&, const HZImportableEditableField&) = default;
};
using HZEditableField = std::optional<HZImportableEditableField>;

// ---- Collections and links ---------------------------------------------------------------

struct HZImportableLinkedItem {
    outside::Data item;
    std::optional<outside::Data> account;
    friend bool operator==(const HZImportableLinkedItem&, const HZImportableLinkedItem&) = default;
};

struct HZImportableCollection {
    outside::Data id;
    std::optional<outside::Date> created;
    std::optional<outside::Date> lastModified;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<HZImportableLinkedItem> items;
    std::vector<HZImportableCollection> subcollections;
    friend bool operator==(const HZImportableCollection&, const HZImportableCollection&) = default;
};

// ---- Passkey extensions ------------------------------------------------------------------

struct HZImportableFIDO2HMACCredential {
    enum class Algorithm { sha256 };  // "hmac-sha256"
    static std::optional<Algorithm> algorithmFromRawValue(std::string_view text);
    static std::string_view rawValue(Algorithm algorithm);

    Algorithm algorithm = Algorithm::sha256;
    outside::Data credentialWithUV;
    outside::Data credentialWithoutUV;
    friend bool operator==(const HZImportableFIDO2HMACCredential&, const HZImportableFIDO2HMACCredential&) = default;
};

struct HZImportableFIDO2LargeBlob {
    // As the exporter states it; nothing ties it to data's length.
    std::int64_t uncompressedSize = 0;
    outside::Data data;
    friend bool operator==(const HZImportableFIDO2LargeBlob&, const HZImportableFIDO2LargeBlob&) = default;
};

struct HZImportableFIDO2Extensions {
    std::optional<HZImportableFIDO2HMACCredential> hmacCredentials;
    std::optional<HZImportableFIDO2LargeBlob> largeBlob;
    friend bool operator==(const HZImportableFIDO2Extensions&, const HZImportableFIDO2Extensions&) = default;
};

// ---- Credentials -------------------------------------------------------------------------

struct HZImportableCredential {
    struct Address {
        HZEditableField streetAddress, postalCode, city, territory, country;
        HZEditableField telephone;  // "tel"
        friend bool operator==(const Address&, const Address&) = default;
    };
    struct APIKey {
        HZEditableField key, userName, keyType, url, validFrom, expiryDate;
        friend bool operator==(const APIKey&, const APIKey&) = default;
    };
    struct BasicAuthentication {
        HZEditableField userName, password;
        friend bool operator==(const BasicAuthentication&, const BasicAuthentication&) = default;
    };
    struct CreditCard {
        HZEditableField number, fullName, cardType, verificationNumber, pin, expiryDate, validFrom;
        friend bool operator==(const CreditCard&, const CreditCard&) = default;
    };
    struct CustomFields {
        std::optional<outside::Data> id;
        std::optional<std::string> label;
        std::vector<HZImportableEditableField> fields;
        friend bool operator==(const CustomFields&, const CustomFields&) = default;
    };
    struct DriversLicense {
        HZEditableField fullName, birthDate, issueDate, expiryDate, issuingAuthority, territory, country, licenseNumber,
            licenseClass;
        friend bool operator==(const DriversLicense&, const DriversLicense&) = default;
    };
    struct GeneratedPassword {
        std::string password;
        friend bool operator==(const GeneratedPassword&, const GeneratedPassword&) = default;
    };
    struct IdentityDocument {
        HZEditableField issuingCountry, documentNumber, identificationNumber, nationality, fullName, birthDate, birthPlace,
            sex, issueDate, expiryDate, issuingAuthority;
        friend bool operator==(const IdentityDocument&, const IdentityDocument&) = default;
    };
    struct ItemReference {
        HZImportableLinkedItem reference;
        friend bool operator==(const ItemReference&, const ItemReference&) = default;
    };
    struct Note {
        HZImportableEditableField content;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct Passkey {
        outside::Data credentialID;
        std::string relyingPartyIdentifier;
        std::string userName;
        std::string userDisplayName;
        outside::Data userHandle;
        outside::Data key;
        std::optional<HZImportableFIDO2Extensions> fido2Extensions;
        friend bool operator==(const Passkey&, const Passkey&) = default;
    };
    struct Passport {
        HZEditableField issuingCountry, passportType, passportNumber, nationalIdentificationNumber, nationality, fullName,
            birthDate, birthPlace, sex, issueDate, expiryDate, issuingAuthority;
        friend bool operator==(const Passport&, const Passport&) = default;
    };
    struct PersonName {
        HZEditableField title, given, givenInformal, given2, surnamePrefix, surname, surname2, credentials, generation;
        friend bool operator==(const PersonName&, const PersonName&) = default;
    };
    struct SSHKey {
        std::string keyType;
        outside::Data privateKey;  // written with Base64URL padding
        std::optional<std::string> keyComment;
        HZEditableField creationDate, expiryDate, keyGenerationSource;
        friend bool operator==(const SSHKey&, const SSHKey&) = default;
    };
    struct TOTP {
        enum class Algorithm { sha1, sha256, sha512 };
        static std::optional<Algorithm> algorithmFromRawValue(std::string_view text);
        static std::string_view rawValue(Algorithm algorithm);

        outside::Data secret;  // Base32 text in JSON
        std::uint16_t period = 0;
        std::uint16_t digits = 0;
        std::optional<std::string> userName;
        Algorithm algorithm = Algorithm::sha1;
        std::optional<std::string> issuer;
        friend bool operator==(const TOTP&, const TOTP&) = default;
    };
    struct WiFi {
        HZEditableField ssid, networkSecurityType, passphrase, hidden;
        friend bool operator==(const WiFi&, const WiFi&) = default;
    };

    // In the order of their "type" tags; the index is the kind's position.
    using Value = std::variant<Address, APIKey, BasicAuthentication, CreditCard, CustomFields, DriversLicense,
                               GeneratedPassword, IdentityDocument, ItemReference, Note, Passkey, Passport, PersonName,
                               SSHKey, TOTP, WiFi>;
    Value value;
    friend bool operator==(const HZImportableCredential&, const HZImportableCredential&) = default;

    // The kinds by their "type" tags, for the coding only (defined there).
    enum class CredentialType : std::uint8_t;
    // The envelope's own keys (only "type"); every other member of a credential's object is its
    // kind's. For the coding only (defined there).
    enum class CodingKeys : std::uint8_t;
};

// ---- Extensions --------------------------------------------------------------------------

struct HZImportableExtension {
    struct Shared {
        struct SharingAccessor {
            enum class AccessorType { user, group };
            enum class Permission { read, readSecret, update, create, delete_, share, manage };
            static std::optional<AccessorType> accessorTypeFromRawValue(std::string_view text);
            static std::string_view rawValue(AccessorType type);
            static std::optional<Permission> permissionFromRawValue(std::string_view text);
            static std::string_view rawValue(Permission permission);

            AccessorType type = AccessorType::user;
            outside::Data accountID;  // "accountId"
            std::string name;
            std::vector<Permission> permissions;
            friend bool operator==(const SharingAccessor&, const SharingAccessor&) = default;
        };
        std::vector<SharingAccessor> accessors;
        friend bool operator==(const Shared&, const Shared&) = default;
    };
    // The one extension this library knows ("shared"); others are skipped when read.
    std::variant<Shared> value;
    friend bool operator==(const HZImportableExtension&, const HZImportableExtension&) = default;
};

// ---- Items -------------------------------------------------------------------------------

struct HZImportableCredentialScope {
    struct AndroidAppCertificationFingerprint {
        outside::Data fingerprint;
        std::string hashAlgorithm;  // "hashAlg", free text
        friend bool operator==(const AndroidAppCertificationFingerprint&, const AndroidAppCertificationFingerprint&) = default;
    };
    struct AndroidAppID {
        std::string bundleID;  // "bundleId"
        std::optional<AndroidAppCertificationFingerprint> certificate;
        std::optional<std::string> name;
        friend bool operator==(const AndroidAppID&, const AndroidAppID&) = default;
    };
    // A text read without a scheme is taken under https.
    std::vector<outside::URL> urls;
    std::vector<AndroidAppID> androidApps;
    friend bool operator==(const HZImportableCredentialScope&, const HZImportableCredentialScope&) = default;
};

struct HZImportableItem {
    outside::Data id;
    std::optional<outside::Date> created;       // "creationAt", written as null when absent
    std::optional<outside::Date> lastModified;  // "modifiedAt", written as null when absent
    std::string title;
    std::optional<std::string> subtitle;
    bool favorite = false;
    std::optional<HZImportableCredentialScope> scope;
    std::vector<std::string> tags;  // free texts, in order, duplicates kept
    std::vector<HZImportableCredential> credentials;
    std::vector<HZImportableExtension> extensions;

    HZImportableItem() = default;
    // Every field; nothing is checked.
    HZImportableItem(outside::Data id, std::optional<outside::Date> created, std::optional<outside::Date> lastModified, std::string title,
                     std::optional<std::string> subtitle, bool favorite, std::optional<HZImportableCredentialScope> scope,
                     std::vector<HZImportableCredential> credentials, std::vector<std::string> tags, std::vector<HZImportableExtension> extensions)
        : id(std::move(id)),
          created(created),
          lastModified(lastModified),
          title(std::move(title)),
          subtitle(std::move(subtitle)),
          favorite(favorite),
          scope(std::move(scope)),
          tags(std::move(tags)),
          credentials(std::move(credentials)),
          extensions(std::move(extensions)) {}
    // Both dates present, no extensions.
    HZImportableItem(outside::Data id, outside::Date created, outside::Date lastModified, std::string title, std::optional<std::string> subtitle,
                     bool favorite, std::optional<HZImportableCredentialScope> scope, std::vector<HZImportableCredential> credentials,
                     std::vector<std::string> tags)
        : HZImportableItem(std::move(id), std::optional(created), std::optional(lastModified), std::move(title), std::move(subtitle), favorite,
                           std::move(scope), std::move(credentials), std::move(tags), {}) {}
    // No dates, no extensions.
    HZImportableItem(outside::Data id, std::string title, std::optional<std::string> subtitle, bool favorite,
                     std::optional<HZImportableCredentialScope> scope, std::vector<HZImportableCredential> credentials, std::vector<std::string> tags)
        : HZImportableItem(std::move(id), std::nullopt, std::nullopt, std::move(title), std::move(subtitle), favorite, std::move(scope),
                           std::move(credentials), std::move(tags), {}) {}

    // The web addresses of the scope, as text (none without a scope).
    std::vector<std::string> urls() const;
    // The title an interface shows for the item, never empty: the title (an https address
    // stands for its site's high-level domain); for an untitled item, what its credentials
    // say it is (a login's site, a card, a note, a passkey's relying party...).
    std::string displayTitle() const;
    // The same, its texts ("Credit Card", "Note", "Importable Item") looked up in the string
    // table of the library that shows it.
    std::string displayTitle(const KRTLibraryHandle& strings) const;

    friend bool operator==(const HZImportableItem&, const HZImportableItem&) = default;
};

struct HZImportableAccount {
    outside::Data id;
    std::string userName;  // "username"
    std::string email;
    std::optional<std::string> fullName;
    std::vector<HZImportableCollection> collections;
    std::vector<HZImportableItem> items;
    friend bool operator==(const HZImportableAccount&, const HZImportableAccount&) = default;
};

// ---- The exported data -------------------------------------------------------------------

// The versions of the exchange format this library knows, in order; "1.0" only. In JSON an
// object {"major": 1, "minor": 0}.
struct HZExportedCredentialDataFormatVersion {
    enum Case : int { v1 = 0 };
    Case value = v1;

    constexpr HZExportedCredentialDataFormatVersion() = default;
    constexpr HZExportedCredentialDataFormatVersion(Case c) : value(c) {}
    // Exact comparison with the raw texts; nothing for any other text.
    static std::optional<HZExportedCredentialDataFormatVersion> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    static std::vector<HZExportedCredentialDataFormatVersion> allCases();
    friend auto operator<=>(const HZExportedCredentialDataFormatVersion&, const HZExportedCredentialDataFormatVersion&) = default;
};

// The format version, the exporter's names and the time of the export are fixed when the
// record is made; the accounts can be changed afterwards.
class HZExportedCredentialData {
    using FormatVersionType = HZExportedCredentialDataFormatVersion;
    FormatVersionType formatVersion_;
    std::string exporterRelyingPartyIdentifier_;
    std::string exporterDisplayName_;
    outside::Date timestamp_;

public:
    using FormatVersion = HZExportedCredentialDataFormatVersion;

    std::vector<HZImportableAccount> accounts;

    // An export of nothing, version 1.0, with empty names at the reference date.
    HZExportedCredentialData() = default;
    HZExportedCredentialData(std::vector<HZImportableAccount> accounts, FormatVersion formatVersion, std::string exporterRelyingPartyIdentifier,
                             std::string exporterDisplayName, outside::Date timestamp)
        : formatVersion_(formatVersion),
          exporterRelyingPartyIdentifier_(std::move(exporterRelyingPartyIdentifier)),
          exporterDisplayName_(std::move(exporterDisplayName)),
          timestamp_(timestamp),
          accounts(std::move(accounts)) {}

    const FormatVersion& formatVersion() const { return formatVersion_; }
    const std::string& exporterRelyingPartyIdentifier() const { return exporterRelyingPartyIdentifier_; }
    const std::string& exporterDisplayName() const { return exporterDisplayName_; }
    const outside::Date& timestamp() const { return timestamp_; }

    // The items of all accounts in account order (items only a collection links to are not).
    std::vector<HZImportableItem> allItems() const;

    // The exchange JSON document, compact. Fails when a text is not UTF-8 or a date is not a
    // finite number.
    outside::Result<std::string> encodeJSON() const;
    static outside::Result<HZExportedCredentialData> decodeJSON(std::string_view json);

    friend bool operator==(const HZExportedCredentialData&, const HZExportedCredentialData&) = default;
};

// The activity with which an importing app is asked to import, and the key of its token.
inline constexpr std::string_view HZCredentialExchangeActivity = "HZCredentialExchangeActivity";
inline constexpr std::string_view HZCredentialImportToken = "HZCredentialImportToken";

// ---- Coding of the parts -----------------------------------------------------------------

// The JSON of one record as the document holds it, and back (for callers that exchange parts).
// Provided for the exported data, accounts, collections, linked items, items,
// credentials, editable fields, scopes with their Android apps and certificate fingerprints,
// the FIDO2 extensions with their HMAC credentials and large blob, and extensions with the shared
// extension (on its own only "accessors") and its accessors; the root of a decoded part has an
// empty coding path. The credential kinds code inside a credential, which holds their tag.
template <typename Record>
outside::Result<std::string> hz_exchangeJSON(const Record& record);
template <typename Record>
outside::Result<Record> hz_exchangeRecord(std::string_view json);

// Hashing consistent with equality. Every record hashes its fields in declaration order: a list
// as its element count and then each element, an optional as 0 when absent or 1 and then the
// value, an enumeration by its text, a URL by its absolute text.
template <typename Record>
struct HZExchangeHash;

class HZExchangeHasher {
public:
    HZExchangeHasher& operator<<(const outside::Date& date) {
        // -0.0 and 0.0 are the same date.
        const double seconds = date.secondsSinceReferenceDate;
        mix(std::hash<double>{}(seconds == 0 ? 0.0 : seconds));
        return *this;
    }
    HZExchangeHasher& operator<<(const outside::Data& bytes) {
        mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        return *this;
    }
    HZExchangeHasher& operator<<(std::string_view text) {
        mix(std::hash<std::string_view>{}(text));
        return *this;
    }
    HZExchangeHasher& operator<<(const std::string& text) { return *this << std::string_view(text); }
    HZExchangeHasher& operator<<(const outside::URL& url) { return *this << url.absoluteString(); }
    HZExchangeHasher& operator<<(bool flag) {
        mix(flag ? 1 : 0);
        return *this;
    }
    HZExchangeHasher& operator<<(std::uint16_t number) {
        mix(std::hash<std::uint16_t>{}(number));
        return *this;
    }
    HZExchangeHasher& operator<<(std::int64_t number) {
        mix(std::hash<std::int64_t>{}(number));
        return *this;
    }
    HZExchangeHasher& operator<<(std::size_t number) {
        mix(number);
        return *this;
    }
    template <typename T>
    HZExchangeHasher& operator<<(const T& record) {
        mix(HZExchangeHash<T>{}(record));
        return *this;
    }
    template <typename T>
    HZExchangeHasher& operator<<(const std::optional<T>& value) {
        mix(value ? 1 : 0);
        if (value) *this << *value;
        return *this;
    }
    template <typename T>
    HZExchangeHasher& operator<<(const std::vector<T>& list) {
        mix(list.size());
        for (const T& element : list) *this << element;
        return *this;
    }
    std::size_t value() const { return state_; }

private:
    void mix(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2); }
    std::size_t state_ = 0;
};

// The members of each credential kind, in declaration order.
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::Address& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::APIKey& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::BasicAuthentication& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::CreditCard& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::CustomFields& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::DriversLicense& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::GeneratedPassword& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::IdentityDocument& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::ItemReference& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::Note& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::Passkey& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::Passport& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::PersonName& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::SSHKey& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::TOTP& k);
void hz_hashMembers(HZExchangeHasher& h, const HZImportableCredential::WiFi& k);

template <>
struct HZExchangeHash<HZImportableEditableField::FieldType> {
    std::size_t operator()(HZImportableEditableField::FieldType type) const {
        return (HZExchangeHasher() << HZImportableEditableField::rawValue(type)).value();
    }
};
template <>
struct HZExchangeHash<HZImportableEditableField> {
    std::size_t operator()(const HZImportableEditableField& f) const {
        return (HZExchangeHasher() << f.id << f.fieldType << f.value << f.label).value();
    }
};
template <>
struct HZExchangeHash<HZImportableLinkedItem> {
    std::size_t operator()(const HZImportableLinkedItem& link) const { return (HZExchangeHasher() << link.item << link.account).value(); }
};
template <>
struct HZExchangeHash<HZImportableFIDO2HMACCredential> {
    std::size_t operator()(const HZImportableFIDO2HMACCredential& c) const {
        return (HZExchangeHasher() << HZImportableFIDO2HMACCredential::rawValue(c.algorithm) << c.credentialWithUV << c.credentialWithoutUV).value();
    }
};
template <>
struct HZExchangeHash<HZImportableFIDO2LargeBlob> {
    std::size_t operator()(const HZImportableFIDO2LargeBlob& b) const { return (HZExchangeHasher() << b.uncompressedSize << b.data).value(); }
};
template <>
struct HZExchangeHash<HZImportableFIDO2Extensions> {
    std::size_t operator()(const HZImportableFIDO2Extensions& e) const { return (HZExchangeHasher() << e.hmacCredentials << e.largeBlob).value(); }
};

// A credential: its kind's position (0 to 15, in the order of the tags), then the kind's members.
template <>
struct HZExchangeHash<HZImportableCredential> {
    std::size_t operator()(const HZImportableCredential& credential) const {
        HZExchangeHasher h;
        h << credential.value.index();
        std::visit([&h](const auto& kind) { hz_hashMembers(h, kind); }, credential.value);
        return h.value();
    }
};

// A credential kind (BasicAuthentication, Passkey, ...) hashes as the credential holding it.
template <typename Kind>
concept HZImportableCredentialKind = requires(Kind kind) { HZImportableCredential::Value(std::in_place_type<Kind>, kind); };
template <HZImportableCredentialKind Kind>
struct HZExchangeHash<Kind> {
    std::size_t operator()(const Kind& kind) const {
        return HZExchangeHash<HZImportableCredential>{}(HZImportableCredential{HZImportableCredential::Value(std::in_place_type<Kind>, kind)});
    }
};

template <>
struct HZExchangeHash<HZImportableExtension::Shared::SharingAccessor> {
    std::size_t operator()(const HZImportableExtension::Shared::SharingAccessor& a) const {
        using Accessor = HZImportableExtension::Shared::SharingAccessor;
        HZExchangeHasher h;
        h << Accessor::rawValue(a.type) << a.accountID << a.name << a.permissions.size();
        for (auto permission : a.permissions) h << Accessor::rawValue(permission);
        return h.value();
    }
};
template <>
struct HZExchangeHash<HZImportableExtension::Shared> {
    std::size_t operator()(const HZImportableExtension::Shared& shared) const { return (HZExchangeHasher() << shared.accessors).value(); }
};
template <>
struct HZExchangeHash<HZImportableExtension> {
    std::size_t operator()(const HZImportableExtension& extension) const {
        return (HZExchangeHasher() << extension.value.index() << std::get<HZImportableExtension::Shared>(extension.value).accessors).value();
    }
};

template <>
struct HZExchangeHash<HZImportableCredentialScope::AndroidAppCertificationFingerprint> {
    std::size_t operator()(const HZImportableCredentialScope::AndroidAppCertificationFingerprint& f) const {
        return (HZExchangeHasher() << f.fingerprint << f.hashAlgorithm).value();
    }
};
template <>
struct HZExchangeHash<HZImportableCredentialScope::AndroidAppID> {
    std::size_t operator()(const HZImportableCredentialScope::AndroidAppID& app) const {
        return (HZExchangeHasher() << app.bundleID << app.certificate << app.name).value();
    }
};
template <>
struct HZExchangeHash<HZImportableCredentialScope> {
    std::size_t operator()(const HZImportableCredentialScope& scope) const { return (HZExchangeHasher() << scope.urls << scope.androidApps).value(); }
};
template <>
struct HZExchangeHash<HZImportableItem> {
    std::size_t operator()(const HZImportableItem& i) const {
        return (HZExchangeHasher() << i.id << i.created << i.lastModified << i.title << i.subtitle << i.favorite << i.scope << i.tags
                                   << i.credentials << i.extensions)
            .value();
    }
};

// A format version hashes as its raw text.
template <>
struct HZExchangeHash<HZExportedCredentialDataFormatVersion> {
    std::size_t operator()(const HZExportedCredentialDataFormatVersion& version) const {
        return std::hash<std::string_view>{}(version.rawValue());
    }
};

template <>
struct HZExchangeHash<HZImportableCollection> {
    std::size_t operator()(const HZImportableCollection& c) const {
        return (HZExchangeHasher() << c.id << c.created << c.lastModified << c.title << c.subtitle << c.items << c.subcollections).value();
    }
};
template <>
struct HZExchangeHash<HZImportableAccount> {
    std::size_t operator()(const HZImportableAccount& a) const {
        return (HZExchangeHasher() << a.id << a.userName << a.email << a.fullName << a.collections << a.items).value();
    }
};
template <>
struct HZExchangeHash<HZExportedCredentialData> {
    std::size_t operator()(const HZExportedCredentialData& d) const {
        return (HZExchangeHasher() << d.formatVersion() << d.exporterRelyingPartyIdentifier() << d.exporterDisplayName() << d.timestamp()
                                   << d.accounts)
            .value();
    }
};
