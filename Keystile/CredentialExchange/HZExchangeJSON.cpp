// The exchange JSON of the credential exchange records. Decoding walks the parsed document with
// the coding path of each value; the first fault unwinds to the entry point, which answers it
// as one decoding error (nothing partial survives). Encoding writes straight into the text.
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/JSONWriter.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLog.h"

// The kinds by their tags, in the order of the tag table and of the credential's cases.
enum class HZImportableCredential::CredentialType : std::uint8_t {
    // Each enumerator's number is used as an index into credentialTags and into the variant of
    // kinds, so totp is 14 in all three. A new kind must go in at the same position everywhere;
    // the static_asserts further down catch a difference in length but not in order.
    address, apiKey, basicAuthentication, creditCard, customFields, driversLicense, generatedPassword, identityDocument,
    itemReference, note, passkey, passport, personName, sshKey, totp, wifi,
};

// The credential envelope's one key.
enum class HZImportableCredential::CodingKeys : std::uint8_t { type };

namespace {

using outside::Data;
using outside::Value;
using Dict = Value::Dictionary;
using Code = HZExchangeDecodingErrorCode;

// ---- Text-backed enumerations ------------------------------------------------------------

template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::string_view, N>& texts, std::string_view text) {
    // The position in the table is the enumerator's number: "email" is at 2 in fieldTypeTexts, so
    // it becomes the field type numbered 2. This needs enumerations that count from 0 without
    // gaps, in table order. The comparison is exact, so "Email" is not found.
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// These tables serve both directions: fromRaw() searches them when reading, and the writers index
// them by enumerator. Editing a text changes the document format, and reordering a table without
// its enumeration changes the meaning of stored values.
constexpr std::array<std::string_view, 10> fieldTypeTexts{"string", "concealed-string", "email", "number", "boolean",
                                                          "date", "year-month", "wifi-network-security-type",
                                                          "country-code", "subdivision-code"};
constexpr std::array<std::string_view, 3> totpAlgorithmTexts{"sha1", "sha256", "sha512"};
constexpr std::array<std::string_view, 1> hmacAlgorithmTexts{"hmac-sha256"};
constexpr std::array<std::string_view, 2> accessorTypeTexts{"user", "group"};
constexpr std::array<std::string_view, 7> permissionTexts{"read", "readSecret", "update", "create", "delete", "share", "manage"};
constexpr std::array<std::string_view, 16> credentialTags{
    "address",  "api-key",        "basic-auth", "credit-card", "custom-fields", "drivers-license", "generated-password",
    "identity-document", "item-reference", "note", "passkey", "passport", "person-name", "ssh-key", "totp", "wifi"};

// ---- Decoding ----------------------------------------------------------------------------

struct Failure {
    // Thrown by fail() and caught in decodeWith(), so the readers can return plain values and need
    // no error check after each member.
    outside::Error error;
};

// The keys and indices from the root to the value being read.
using Path = std::vector<Value>;

// A type mismatch also names the type that was expected.
[[noreturn]] void fail(Code code, const Path& path, std::string description, std::string_view expectedType = {}) {
    // The path becomes an array that mixes keys and indices, for instance "accounts", 0, "items",
    // 2 for a fault reported at the third item of the first account.
    outside::Error error(std::string(HZExchangeDecodingErrorDomain), static_cast<std::int64_t>(code));
    error.set(outside::ErrorKey::localizedDescription, Value(std::move(description)));
    error.set(HZExchangeCodingPathKey, Value(Value::Array(path.begin(), path.end())));
    if (!expectedType.empty()) error.set(HZExchangeExpectedTypeKey, Value(expectedType));
    throw Failure{std::move(error)};
}

// The unknown extension name of an item's list: skipped there, an error anywhere else.
struct UnsupportedExtension {
    // A type separate from Failure, so that readExtensions() can catch this one alone. A known
    // extension with broken contents still throws Failure and ends the decoding.
    std::string extensionName;
};

const char* jsonTypeName(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "a boolean";
    // The parser tells three sorts of number apart, but JSON has just one, so the message names
    // them alike.
    case Value::Type::Integer:
    case Value::Type::Unsigned:
    case Value::Type::Real: return "a number";
    case Value::Type::String: return "a string";
    case Value::Type::Array: return "an array";
    case Value::Type::Dictionary: return "an object";
    default: return "another value";
    }
}

[[noreturn]] void mismatch(const Path& path, std::string_view expected, const Value& found) {
    // Maps the wording of the message to the type name stored beside it. When a title holds 5, the
    // text reads "Expected to decode a string but found a number instead." and the stored type is
    // "String". Wording that is not in the table is stored as it stands, so a new phrase used by a
    // reader should get a row here.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> typeNames{{{"an object", "Dictionary"},
                                                                                            {"an array", "Array"},
                                                                                            {"a string", "String"},
                                                                                            {"a number", "Double"},
                                                                                            {"an integer", "Int64"},
                                                                                            {"an unsigned integer", "UInt64"},
                                                                                            {"a boolean", "Bool"}}};
    std::string_view typeName = expected;
    for (const auto& [words, name] : typeNames) {
        if (words == expected) typeName = name;
    }
    fail(Code::typeMismatch, path, "Expected to decode " + std::string(expected) + " but found " + jsonTypeName(found) + " instead.", typeName);
}

// A keyed container: one JSON object and its path.
class Object {
public:
    // Holds a pointer into the parsed document and a reference to the caller's path, and copies
    // neither. Both must outlive the Object, and the path must not change while its members are
    // being read, or errors would name the wrong place.
    Object(const Value& v, Path& path) : path_(path) {
        dict_ = v.asDictionary();
        if (!dict_) mismatch(path_, "an object", v);
    }

    // Nothing for a missing key or a null.
    const Value* optional(std::string_view key) const {
        auto it = dict_->find(key);
        if (it == dict_->end() || it->second.isNull()) return nullptr;
        return &it->second;
    }
    // Unlike optional(), this counts a key whose value is null as present. readExtensions()
    // depends on that difference.
    bool contains(std::string_view key) const { return dict_->find(key) != dict_->end(); }
    const Value& required(std::string_view key) const {
        auto it = dict_->find(key);
        // The two faults carry different paths: a missing key is reported at the object that lacks
        // it, while a null is reported at the key itself, since there is a value there to point
        // to.
        if (it == dict_->end()) fail(Code::keyNotFound, path_, "No value associated with key \"" + std::string(key) + "\".");
        if (it->second.isNull()) {
            Path at = withKey(key);
            fail(Code::valueNotFound, at, "Cannot get value for key \"" + std::string(key) + "\" -- found null value instead.");
        }
        return it->second;
    }

    std::string text(std::string_view key) const { return asText(required(key), key); }
    std::optional<std::string> optionalText(std::string_view key) const {
        const Value* v = optional(key);
        if (!v) return std::nullopt;
        return asText(*v, key);
    }
    // Base64URL text; `name` words the error, whose path is this object's.
    Data bytes(std::string_view key, std::string_view name) const { return asBytes(text(key), name); }
    std::optional<Data> optionalBytes(std::string_view key, std::string_view name) const {
        auto t = optionalText(key);
        if (!t) return std::nullopt;
        return asBytes(*t, name);
    }
    outside::Date date(std::string_view key) const { return asDate(required(key), key); }
    std::optional<outside::Date> optionalDate(std::string_view key) const {
        const Value* v = optional(key);
        if (!v) return std::nullopt;
        return asDate(*v, key);
    }
    // A value that is not a number is a type mismatch, while a number that is out of range is
    // dataCorrupted. With a max of 65535, a period of 30 passes and 70000 is refused. Callers that
    // narrow the result pass the limit of their own type.
    std::uint64_t unsignedInteger(std::string_view key, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const {
        const Value& v = required(key);
        if (!v.isNumber()) mismatch(withKey(key), "an unsigned integer", v);
        auto n = v.asUInt64();
        if (!n || *n > max) fail(Code::dataCorrupted, withKey(key), "Parsed JSON number does not fit.");
        return *n;
    }
    std::int64_t integer(std::string_view key) const {
        const Value& v = required(key);
        if (!v.isNumber()) mismatch(withKey(key), "an integer", v);
        auto n = v.asInt64();
        if (!n) fail(Code::dataCorrupted, withKey(key), "Parsed JSON number does not fit.");
        return *n;
    }
    bool flag(std::string_view key) const {
        // Missing and null both mean false, which matches the writer leaving out a false favorite.
        // A number such as 1 is not taken as true but refused.
        const Value* v = optional(key);
        if (!v) return false;
        if (!v->isBool()) mismatch(withKey(key), "a boolean", *v);
        return *v->asBool();
    }
    template <typename E, std::size_t N>
    E enumeration(std::string_view key, const std::array<std::string_view, N>& texts) const {
        const std::string raw = text(key);
        auto e = fromRaw<E>(texts, raw);
        if (!e) fail(Code::dataCorrupted, withKey(key), "Cannot initialize from invalid raw value " + raw);
        return *e;
    }

    // A nested record under `key` (required or optional), read by `read(value, path)`.
    template <typename F>
    auto nested(std::string_view key, F read) const {
        Path at = withKey(key);
        return read(required(key), at);
    }
    template <typename F>
    auto optionalNested(std::string_view key, F read) const -> std::optional<decltype(read(std::declval<const Value&>(), std::declval<Path&>()))> {
        // A missing or null value ends here without calling read, so the readers of records are
        // not asked to handle null for an optional member.
        const Value* v = optional(key);
        if (!v) return std::nullopt;
        Path at = withKey(key);
        return read(*v, at);
    }
    // An array under `key`; each element read by `read(value, path)`. A missing or null
    // optional array is empty.
    template <typename F>
    auto array(std::string_view key, F read, bool isRequired = true) const {
        using T = decltype(read(std::declval<const Value&>(), std::declval<Path&>()));
        // One path serves the whole loop: the index is pushed before an element is read and popped
        // after it, so the third link of a collection is read at a path ending in "items", 2. If
        // read throws, the pop is skipped, which does no harm because this local path is destroyed
        // with the frame.
        std::vector<T> out;
        const Value* v = isRequired ? &required(key) : optional(key);
        if (!v) return out;
        Path at = withKey(key);
        const Value::Array* a = v->asArray();
        if (!a) mismatch(at, "an array", *v);
        out.reserve(a->size());
        for (std::size_t i = 0; i < a->size(); ++i) {
            at.push_back(Value(static_cast<std::int64_t>(i)));
            out.push_back(read((*a)[i], at));
            at.pop_back();
        }
        return out;
    }

    const Path& path() const { return path_; }
    // Returns a copy, so this object's own path stays as it was for the members read after a
    // nested one.
    Path withKey(std::string_view key) const {
        Path at = path_;
        at.push_back(Value(key));
        return at;
    }

private:
    std::string asText(const Value& v, std::string_view key) const {
        const std::string* s = v.asString();
        if (!s) mismatch(withKey(key), "a string", v);
        return *s;
    }
    Data asBytes(std::string_view text, std::string_view name) const {
        // Padding is optional because both forms occur: the writer pads the private key of an SSH
        // key and leaves the other byte strings unpadded.
        auto bytes = outside::base64URLDecode(text, outside::Base64Padding::Optional);
        if (!bytes) fail(Code::typeMismatch, path_, std::string(name) + " was not a proper Base64URL encoded string", HZExchangeByteStringTypeName);
        return std::move(*bytes);
    }
    outside::Date asDate(const Value& v, std::string_view key) const {
        // Checked first because the next line dereferences the result of asDouble(). The number
        // goes into the date unconverted, just as Out::date() writes it.
        if (!v.isNumber()) mismatch(withKey(key), "a number", v);
        return outside::Date{*v.asDouble()};
    }

    const Dict* dict_ = nullptr;
    Path& path_;
};

// The value is text whatever the field type says: a field of type "boolean" or "date" keeps its
// text unparsed, and the text is not checked against the type. An unknown field type, on the other
// hand, is refused.
HZImportableEditableField readField(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableEditableField f;
    f.id = o.optionalBytes("id", "id");
    f.fieldType = o.enumeration<HZImportableEditableField::FieldType>("fieldType", fieldTypeTexts);
    f.value = o.text("value");
    f.label = o.optionalText("label");
    return f;
}

// An absent or null field gives an empty optional. A field that is present but malformed is still
// an error.
HZEditableField optionalField(const Object& o, std::string_view key) { return o.optionalNested(key, readField); }

HZImportableLinkedItem readLink(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableLinkedItem link;
    link.item = o.bytes("item", "item");
    link.account = o.optionalBytes("account", "account");
    return link;
}

HZImportableCollection readCollection(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableCollection c;
    c.id = o.bytes("id", "collection ID");
    c.created = o.optionalDate("creationAt");
    c.lastModified = o.optionalDate("modifiedAt");
    c.title = o.text("title");
    c.subtitle = o.optionalText("subtitle");
    // A collection holds links to items rather than the items, and the links are not matched
    // against the account's items while reading.
    c.items = o.array("items", readLink);
    // Calls this same function for each child, so the stack grows with the nesting of the
    // document. The path grows too, as in "collections", 0, "subcollections", 1. A missing list
    // reads as empty, which is how a collection without children is written.
    c.subcollections = o.array("subcollections", readCollection, false);
    return c;
}

// ---- Kinds made of editable fields only --------------------------------------------------

template <typename Kind>
struct FieldTable;
// Pairs a JSON key with a pointer to the member it fills. The same table drives both readKind()
// and writeKind(), so a key is spelled once and the two directions cannot drift apart.
#define HZ_FIELD(kind, member, key) std::pair<std::string_view, HZEditableField kind::*>{key, &kind::member}
template <>
struct FieldTable<HZImportableCredential::Address> {
    using K = HZImportableCredential::Address;
    // Keys may differ from member names, as "tel" does for telephone, and it is the key that fixes
    // the document format. The order of the entries is the order in which the fields are written.
    static constexpr std::array fields{HZ_FIELD(K, streetAddress, "streetAddress"), HZ_FIELD(K, postalCode, "postalCode"),
                                       HZ_FIELD(K, city, "city"), HZ_FIELD(K, territory, "territory"),
                                       HZ_FIELD(K, country, "country"), HZ_FIELD(K, telephone, "tel")};
};
template <>
struct FieldTable<HZImportableCredential::APIKey> {
    using K = HZImportableCredential::APIKey;
    static constexpr std::array fields{HZ_FIELD(K, key, "key"), HZ_FIELD(K, userName, "username"),
                                       HZ_FIELD(K, keyType, "keyType"), HZ_FIELD(K, url, "url"),
                                       HZ_FIELD(K, validFrom, "validFrom"), HZ_FIELD(K, expiryDate, "expiryDate")};
};
template <>
struct FieldTable<HZImportableCredential::BasicAuthentication> {
    using K = HZImportableCredential::BasicAuthentication;
    static constexpr std::array fields{HZ_FIELD(K, userName, "username"), HZ_FIELD(K, password, "password")};
};
template <>
struct FieldTable<HZImportableCredential::CreditCard> {
    using K = HZImportableCredential::CreditCard;
    static constexpr std::array fields{HZ_FIELD(K, number, "number"), HZ_FIELD(K, fullName, "fullName"),
                                       HZ_FIELD(K, cardType, "cardType"), HZ_FIELD(K, verificationNumber, "verificationNumber"),
                                       HZ_FIELD(K, pin, "pin"), HZ_FIELD(K, expiryDate, "expiryDate"),
                                       HZ_FIELD(K, validFrom, "validFrom")};
};
template <>
struct FieldTable<HZImportableCredential::DriversLicense> {
    using K = HZImportableCredential::DriversLicense;
    static constexpr std::array fields{HZ_FIELD(K, fullName, "fullName"), HZ_FIELD(K, birthDate, "birthDate"),
                                       HZ_FIELD(K, issueDate, "issueDate"), HZ_FIELD(K, expiryDate, "expiryDate"),
                                       HZ_FIELD(K, issuingAuthority, "issuingAuthority"), HZ_FIELD(K, territory, "territory"),
                                       HZ_FIELD(K, country, "country"), HZ_FIELD(K, licenseNumber, "licenseNumber"),
                                       HZ_FIELD(K, licenseClass, "licenseClass")};
};
template <>
struct FieldTable<HZImportableCredential::IdentityDocument> {
    using K = HZImportableCredential::IdentityDocument;
    static constexpr std::array fields{
        HZ_FIELD(K, issuingCountry, "issuingCountry"), HZ_FIELD(K, documentNumber, "documentNumber"),
        HZ_FIELD(K, identificationNumber, "identificationNumber"), HZ_FIELD(K, nationality, "nationality"),
        HZ_FIELD(K, fullName, "fullName"), HZ_FIELD(K, birthDate, "birthDate"), HZ_FIELD(K, birthPlace, "birthPlace"),
        HZ_FIELD(K, sex, "sex"), HZ_FIELD(K, issueDate, "issueDate"), HZ_FIELD(K, expiryDate, "expiryDate"),
        HZ_FIELD(K, issuingAuthority, "issuingAuthority")};
};
template <>
struct FieldTable<HZImportableCredential::Passport> {
    using K = HZImportableCredential::Passport;
    static constexpr std::array fields{
        HZ_FIELD(K, issuingCountry, "issuingCountry"), HZ_FIELD(K, passportType, "passportType"),
        HZ_FIELD(K, passportNumber, "passportNumber"), HZ_FIELD(K, nationalIdentificationNumber, "nationalIdentificationNumber"),
        HZ_FIELD(K, nationality, "nationality"), HZ_FIELD(K, fullName, "fullName"), HZ_FIELD(K, birthDate, "birthDate"),
        HZ_FIELD(K, birthPlace, "birthPlace"), HZ_FIELD(K, sex, "sex"), HZ_FIELD(K, issueDate, "issueDate"),
        HZ_FIELD(K, expiryDate, "expiryDate"), HZ_FIELD(K, issuingAuthority, "issuingAuthority")};
};
template <>
struct FieldTable<HZImportableCredential::PersonName> {
    using K = HZImportableCredential::PersonName;
    static constexpr std::array fields{HZ_FIELD(K, title, "title"), HZ_FIELD(K, given, "given"),
                                       HZ_FIELD(K, givenInformal, "givenInformal"), HZ_FIELD(K, given2, "given2"),
                                       HZ_FIELD(K, surnamePrefix, "surnamePrefix"), HZ_FIELD(K, surname, "surname"),
                                       HZ_FIELD(K, surname2, "surname2"), HZ_FIELD(K, credentials, "credentials"),
                                       HZ_FIELD(K, generation, "generation")};
};
template <>
struct FieldTable<HZImportableCredential::WiFi> {
    using K = HZImportableCredential::WiFi;
    static constexpr std::array fields{HZ_FIELD(K, ssid, "ssid"), HZ_FIELD(K, networkSecurityType, "networkSecurityType"),
                                       HZ_FIELD(K, passphrase, "passphrase"), HZ_FIELD(K, hidden, "hidden")};
};
#undef HZ_FIELD

// Holds for a kind that has a FieldTable specialisation, since the primary template is declared
// without a body. Giving a kind a table is therefore enough to have it read and written; the other
// kinds need their own readKind() and writeKind().
template <typename Kind>
concept FieldsOnly = requires { FieldTable<Kind>::fields; };

template <FieldsOnly Kind>
Kind readKind(Kind*, const Object& o) {
    // No field is required here, so an object with nothing but its "type" is accepted and gives a
    // kind with all fields empty. The unnamed pointer parameter serves to choose the overload and
    // is not read.
    Kind kind;
    for (const auto& [key, member] : FieldTable<Kind>::fields) kind.*member = optionalField(o, key);
    return kind;
}

HZImportableCredential::CustomFields readKind(HZImportableCredential::CustomFields*, const Object& o) {
    HZImportableCredential::CustomFields k;
    k.id = o.optionalBytes("id", "id");
    k.label = o.optionalText("label");
    // The list itself is required, though it may be empty, while the id and the label may be
    // missing.
    k.fields = o.array("fields", readField);
    return k;
}
HZImportableCredential::GeneratedPassword readKind(HZImportableCredential::GeneratedPassword*, const Object& o) {
    return {o.text("password")};
}
HZImportableCredential::ItemReference readKind(HZImportableCredential::ItemReference*, const Object& o) {
    return {o.nested("reference", readLink)};
}
HZImportableCredential::Note readKind(HZImportableCredential::Note*, const Object& o) {
    return {o.nested("content", readField)};
}

HZImportableFIDO2HMACCredential readHMAC(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableFIDO2HMACCredential h;
    h.algorithm = o.enumeration<HZImportableFIDO2HMACCredential::Algorithm>("algorithm", hmacAlgorithmTexts);
    // The first argument is the key looked up in the document; the second is the name used in the
    // message when the text is not valid Base64URL.
    h.credentialWithUV = o.bytes("credWithUV", "credentialWithUV");
    h.credentialWithoutUV = o.bytes("credWithoutUV", "credentialWithoutUV");
    return h;
}
HZImportableFIDO2LargeBlob readLargeBlob(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableFIDO2LargeBlob b;
    b.uncompressedSize = o.integer("uncompressedSize");
    b.data = o.bytes("data", "data");
    return b;
}
HZImportableFIDO2Extensions readFIDO2(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableFIDO2Extensions e;
    // Both parts are optional, so an empty object gives an extensions record holding neither. That
    // differs from having no record at all, and the writer keeps the difference by writing an
    // empty object again.
    e.hmacCredentials = o.optionalNested("hmacCredentials", readHMAC);
    e.largeBlob = o.optionalNested("largeBlob", readLargeBlob);
    return e;
}
HZImportableCredential::Passkey readKind(HZImportableCredential::Passkey*, const Object& o) {
    HZImportableCredential::Passkey p;
    p.credentialID = o.bytes("credentialId", "credentialID");
    // These texts must be present and not null, but an empty string passes, so a passkey without a
    // display name has to carry "" for it.
    p.relyingPartyIdentifier = o.text("rpId");
    p.userName = o.text("username");
    p.userDisplayName = o.text("userDisplayName");
    p.userHandle = o.bytes("userHandle", "userHandle");
    p.key = o.bytes("key", "key");
    p.fido2Extensions = o.optionalNested("fido2Extensions", readFIDO2);
    return p;
}
HZImportableCredential::SSHKey readKind(HZImportableCredential::SSHKey*, const Object& o) {
    HZImportableCredential::SSHKey k;
    k.keyType = o.text("keyType");
    k.privateKey = o.bytes("privateKey", "privateKey");
    k.keyComment = o.optionalText("keyComment");
    // The dates of an SSH key are editable fields with a text value, not numbers like the dates of
    // an item or a collection.
    k.creationDate = optionalField(o, "creationDate");
    k.expiryDate = optionalField(o, "expiryDate");
    k.keyGenerationSource = optionalField(o, "keyGenerationSource");
    return k;
}
HZImportableCredential::TOTP readKind(HZImportableCredential::TOTP*, const Object& o) {
    HZImportableCredential::TOTP t;
    // A secret that is not Base32 is taken as empty, never as an error.
    t.secret = KRTTOTPGenerator::keyDataForBase32EncodedString(o.text("secret")).value_or(Data{});
    // The limit of 0xFFFF makes the cast to 16 bits lossless: 65535 is kept, and 65536 is refused
    // instead of wrapping round to 0.
    t.period = static_cast<std::uint16_t>(o.unsignedInteger("period", 0xFFFF));
    t.digits = static_cast<std::uint16_t>(o.unsignedInteger("digits", 0xFFFF));
    t.userName = o.optionalText("username");
    t.algorithm = o.enumeration<HZImportableCredential::TOTP::Algorithm>("algorithm", totpAlgorithmTexts);
    t.issuer = o.optionalText("issuer");
    return t;
}

// Turns a run-time index into a compile-time alternative by trying I = 0, 1, 2 and so on until it
// matches. Index 2, the tag "basic-auth", stops at the third alternative and calls the readKind()
// for that type. The null pointer passed along just carries the type for overload choice. A
// variant alternative without a readKind() does not compile.
template <std::size_t I = 0>
HZImportableCredential::Value readKindAt(std::size_t index, const Object& o) {
    if constexpr (I < std::variant_size_v<HZImportableCredential::Value>) {
        if (index == I) return HZImportableCredential::Value(std::in_place_index<I>, readKind(static_cast<std::variant_alternative_t<I, HZImportableCredential::Value>*>(nullptr), o));
        return readKindAt<I + 1>(index, o);
    } else {
        std::abort();  // unreachable: the tag table and the variant have the same length
    }
}
// Guards the lookup above: a tag beyond the end of the variant would otherwise reach the abort.
// Just the lengths are compared, so the order of the tags must be kept in step by hand.
static_assert(credentialTags.size() == std::variant_size_v<HZImportableCredential::Value>);
static_assert(static_cast<std::size_t>(HZImportableCredential::CredentialType::wifi) + 1 == credentialTags.size());

constexpr std::array<std::string_view, 1> credentialCodingKeys{"type"};
constexpr std::string_view credentialKey(HZImportableCredential::CodingKeys key) { return credentialCodingKeys[static_cast<std::size_t>(key)]; }

HZImportableCredential readCredential(const Value& v, Path& path) {
    Object o(v, path);
    const std::string typeKey(credentialKey(HZImportableCredential::CodingKeys::type));
    // The tag sits in the same object as the members of the kind, so the same Object is handed on
    // to the kind's reader. For {"type":"basic-auth","username":{...}} the tag picks index 2, and
    // that reader then looks up "username" beside it.
    const std::string tag = o.text(typeKey);
    auto type = fromRaw<HZImportableCredential::CredentialType>(credentialTags, tag);
    if (!type) fail(Code::dataCorrupted, o.withKey(typeKey), "Cannot initialize CredentialType from invalid String value " + tag);
    return {readKindAt(static_cast<std::size_t>(*type), o)};
}

HZImportableExtension::Shared::SharingAccessor readAccessor(const Value& v, Path& path) {
    using A = HZImportableExtension::Shared::SharingAccessor;
    Object o(v, path);
    A a;
    a.type = o.enumeration<A::AccessorType>("type", accessorTypeTexts);
    a.accountID = o.bytes("accountId", "accountId");
    a.name = o.text("name");
    a.permissions = o.array("permissions", [](const Value& p, Path& at) {
        // An element of a list of texts has no Object around it, so the type check that text()
        // would make is done by hand. The path already ends in the element's index.
        if (!p.isString()) mismatch(at, "a string", p);
        auto permission = fromRaw<A::Permission>(permissionTexts, *p.asString());
        // An unknown permission fails the whole document, in contrast to an unknown extension,
        // which is skipped.
        if (!permission) fail(Code::dataCorrupted, at, "Cannot initialize Permission from invalid String value " + *p.asString());
        return *permission;
    });
    return a;
}

HZImportableExtension readExtension(const Value& v, Path& path) {
    Object o(v, path);
    // The name is read before anything else, so the members of an unknown extension are not looked
    // at and cannot cause an error. An extension with no name at all is still a fault.
    std::string name = o.text("name");
    if (name != "shared") throw UnsupportedExtension{std::move(name)};
    return {HZImportableExtension::Shared{o.array("accessors", readAccessor)}};
}

std::vector<HZImportableExtension> readExtensions(const Object& item) {
    std::vector<HZImportableExtension> out;
    // A missing key is the normal case of an item without extensions, which the writer leaves out.
    // A null passes this test and is then refused by required().
    if (!item.contains("extensions")) return out;
    // Unlike other optional members, a null list is an error.
    const Value& v = item.required("extensions");
    Path at = item.withKey("extensions");
    const Value::Array* a = v.asArray();
    if (!a) mismatch(at, "an array", v);
    for (std::size_t i = 0; i < a->size(); ++i) {
        at.push_back(Value(static_cast<std::int64_t>(i)));
        // Catches the unknown name and nothing else, so any other fault in an extension leaves the
        // loop and ends the decoding.
        try {
            out.push_back(readExtension((*a)[i], at));
        } catch (const UnsupportedExtension& unsupported) {
            KRTOSLogAuthorization().notice("Skipping unsupported extension {}", {outside::log::Priv(unsupported.extensionName)});
        }
        // Runs after a skipped extension as well. The last entry is then still this loop's index,
        // because nested values are read with copies of the path; without the pop, later errors
        // would show a stale index.
        at.pop_back();
    }
    return out;
}

HZImportableCredentialScope::AndroidAppCertificationFingerprint readFingerprint(const Value& v, Path& path) {
    Object o(v, path);
    return {o.bytes("fingerprint", "fingerprint"), o.text("hashAlg")};
}
HZImportableCredentialScope::AndroidAppID readAndroidApp(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableCredentialScope::AndroidAppID app;
    app.bundleID = o.text("bundleId");
    app.certificate = o.optionalNested("certificate", readFingerprint);
    app.name = o.optionalText("name");
    return app;
}
HZImportableCredentialScope readScope(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableCredentialScope scope;
    const auto texts = o.array("urls", [](const Value& t, Path& at) {
        if (!t.isString()) mismatch(at, "a string", t);
        return *t.asString();
    }, false);
    // The texts are collected first and parsed here, outside the array reader, so a bad URL is
    // reported at the path of the scope and not at its index in the list.
    for (const auto& text : texts) {
        auto url = text.find("://") != std::string::npos ? outside::URL::parse(text) : outside::URL::parse("https://" + text);
        // A URL must have a host as well as parse, and one that does not is a fault of the whole
        // document rather than an entry to skip.
        if (!url || !url->host()) fail(Code::dataCorrupted, o.path(), "Invalid URL: " + text);
        scope.urls.push_back(std::move(*url));
    }
    scope.androidApps = o.array("androidApps", readAndroidApp, false);
    return scope;
}

HZImportableItem readItem(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableItem item;
    item.id = o.bytes("id", "id");
    item.created = o.optionalDate("creationAt");
    item.lastModified = o.optionalDate("modifiedAt");
    item.title = o.text("title");
    item.subtitle = o.optionalText("subtitle");
    item.favorite = o.flag("favorite");
    // An item with no scope stays different from one whose scope has empty lists: the first has no
    // value here, the second has a scope with nothing in it.
    item.scope = o.optionalNested("scope", readScope);
    item.credentials = o.array("credentials", readCredential);
    item.tags = o.array("tags", [](const Value& t, Path& at) {
        if (!t.isString()) mismatch(at, "a string", t);
        return *t.asString();
    }, false);
    item.extensions = readExtensions(o);
    return item;
}

HZImportableAccount readAccount(const Value& v, Path& path) {
    Object o(v, path);
    HZImportableAccount account;
    account.id = o.bytes("id", "account ID");
    account.userName = o.text("username");
    account.email = o.text("email");
    account.fullName = o.optionalText("fullName");
    // Both lists are required even when an account has nothing in them, which is why the writer
    // puts out empty arrays for them.
    account.collections = o.array("collections", readCollection);
    account.items = o.array("items", readItem);
    return account;
}

HZExportedCredentialData::FormatVersion readVersion(const Value& v, Path& path) {
    Object o(v, path);
    const auto major = o.unsignedInteger("major");
    const auto minor = o.unsignedInteger("minor");
    // Version 1.0 is the one pair accepted. The call below does not return, so no value is needed
    // after it.
    if (major == 1 && minor == 0) return HZExportedCredentialData::FormatVersion::v1;
    fail(Code::dataCorrupted, path, "Unrecognized version " + std::to_string(major) + "." + std::to_string(minor));
}

HZExportedCredentialData readData(const Value& v, Path& path) {
    Object o(v, path);
    // The order of these reads decides which fault is reported when there are several: with a
    // broken account and an unknown version in one document, the error names the account.
    auto accounts = o.array("accounts", readAccount);
    auto formatVersion = o.nested("version", readVersion);
    auto exporterRelyingPartyIdentifier = o.text("exporterRpId");
    auto exporterDisplayName = o.text("exporterDisplayName");
    auto timestamp = o.date("timestamp");
    return HZExportedCredentialData(std::move(accounts), formatVersion, std::move(exporterRelyingPartyIdentifier), std::move(exporterDisplayName),
                                    timestamp);
}

template <typename T, typename F>
outside::Result<T> decodeWith(std::string_view json, F read) {
    // A whole store travels in one document: room for some hundred thousand accounts. The
    // document comes from another app, so nesting stays capped (at the reader's depth limit)
    // rather than unbounded: a deep enough document would otherwise exhaust the stack of the
    // recursive reading of collections. An export nested deeper than that is refused whole.
    outside::DecodeLimits limits;
    // 256 MiB, or 268435456 bytes, the same limit that hz_readExchangeFile() puts on a file, so a
    // file it accepts is not refused here for its size.
    limits.maxInputBytes = 256u << 20;
    limits.maxElements = 32u << 20;
    auto parsed = outside::json::decode(json, limits);
    if (!parsed) {
        outside::Error error(std::string(HZExchangeDecodingErrorDomain), static_cast<std::int64_t>(Code::dataCorrupted));
        error.set(outside::ErrorKey::localizedDescription, Value("The given data was not valid JSON."));
        // Text that does not parse has no place in a document to point to, so the path is empty.
        // The parser's own error is kept underneath for the detail.
        error.set(HZExchangeCodingPathKey, Value(Value::Array{}));
        error.setUnderlyingError(parsed.error());
        return error;
    }
    // Starts empty at the root; the readers extend copies of it as they go down.
    Path path;
    try {
        return read(*parsed, path);
    } catch (const Failure& failure) {
        return failure.error;
    } catch (const UnsupportedExtension& unsupported) {
        // Reached when an extension is decoded as a record of its own: inside an item,
        // readExtensions() has already caught this. There is no list to skip it from, so the
        // unknown name becomes an error that carries the name.
        outside::Error error(std::string(HZExchangeDecodingErrorDomain), static_cast<std::int64_t>(Code::dataCorrupted));
        error.set(outside::ErrorKey::localizedDescription, Value("Unsupported extension"));
        error.set(HZExchangeCodingPathKey, Value(Value::Array{}));
        error.set("extensionName", Value(unsupported.extensionName));
        return error;
    }
}

// ---- Encoding ----------------------------------------------------------------------------

// The writer and the first value it could not write (nothing while all went well).
struct Out {
    // Must stay declared before the writer: members are initialised in order of declaration, and
    // the writer is constructed over this string.
    std::string text;
    outside::json::Writer w{text};
    // A view is enough because the messages passed to failWith() are string literals, which last
    // as long as the program.
    std::optional<std::string_view> fault;

    void failWith(std::string_view why) {
        // Keeps the first fault. Writing goes on after it, so the text may be malformed from there
        // on; encodeRecord() checks the fault before it gives the text out.
        if (!fault) fault = why;
    }
    void key(std::string_view k) {
        if (!w.key(k)) failWith("A text to write is not valid UTF-8.");
    }
    void string(std::string_view s) {
        if (!w.string(s)) failWith("A text to write is not valid UTF-8.");
    }
    // Without padding the single byte 0xFF is written as "_w", with padding as "_w==". The reader
    // takes both.
    void bytes(const Data& d, bool padded = false) { string(outside::base64URLEncode(d, padded)); }
    void date(outside::Date d) {
        const double seconds = d.secondsSinceReferenceDate;
        // JSON has no number for these; writing null would read back as a missing date.
        if (!std::isfinite(seconds)) failWith("A date to write is not a finite number.");
        // -0.0 and 0.0 are the same date, so they write the same text (hashing relies on it).
        w.real(seconds == 0 ? 0.0 : seconds);
    }
    void member(std::string_view k, std::string_view s) {
        key(k);
        string(s);
    }
    void memberBytes(std::string_view k, const Data& d, bool padded = false) {
        key(k);
        bytes(d, padded);
    }
    void optionalMember(std::string_view k, const std::optional<std::string>& s) {
        // An empty string that is present is written as "", so it reads back as present and not as
        // missing.
        if (s) member(k, *s);
    }
};

void write(Out& out, const HZImportableEditableField& f) {
    out.w.beginObject();
    if (f.id) out.memberBytes("id", *f.id);
    // Indexes the table by enumerator, the reverse of fromRaw().
    out.member("fieldType", fieldTypeTexts[static_cast<std::size_t>(f.fieldType)]);
    out.member("value", f.value);
    out.optionalMember("label", f.label);
    out.w.endObject();
}
void writeField(Out& out, std::string_view key, const HZEditableField& f) {
    // Leaves before the key is written: a key with no value after it would make the object
    // invalid. The reader takes the missing key as an empty field.
    if (!f) return;
    out.key(key);
    write(out, *f);
}

void write(Out& out, const HZImportableLinkedItem& link) {
    out.w.beginObject();
    out.memberBytes("item", link.item);
    if (link.account) out.memberBytes("account", *link.account);
    out.w.endObject();
}

void write(Out& out, const HZImportableCollection& c) {
    out.w.beginObject();
    // A missing date leaves out the key here, whereas an item writes null for it. Both read back
    // as no date.
    if (c.created) {
        out.key("creationAt");
        out.date(*c.created);
    }
    if (c.lastModified) {
        out.key("modifiedAt");
        out.date(*c.lastModified);
    }
    out.memberBytes("id", c.id);
    out.member("title", c.title);
    out.optionalMember("subtitle", c.subtitle);
    out.key("items");
    out.w.beginArray();
    for (const auto& link : c.items) write(out, link);
    out.w.endArray();
    // Left out when empty, unlike "items", because the reader takes a missing "subcollections" as
    // empty but insists on "items".
    if (!c.subcollections.empty()) {
        out.key("subcollections");
        out.w.beginArray();
        for (const auto& sub : c.subcollections) write(out, sub);
        out.w.endArray();
    }
    out.w.endObject();
}

void write(Out& out, const HZImportableFIDO2HMACCredential& h) {
    out.w.beginObject();
    out.member("algorithm", hmacAlgorithmTexts[static_cast<std::size_t>(h.algorithm)]);
    out.memberBytes("credWithUV", h.credentialWithUV);
    out.memberBytes("credWithoutUV", h.credentialWithoutUV);
    out.w.endObject();
}
void write(Out& out, const HZImportableFIDO2LargeBlob& b) {
    out.w.beginObject();
    out.key("uncompressedSize");
    out.w.integer(b.uncompressedSize);
    out.memberBytes("data", b.data);
    out.w.endObject();
}
void write(Out& out, const HZImportableFIDO2Extensions& e) {
    out.w.beginObject();
    if (e.hmacCredentials) {
        out.key("hmacCredentials");
        write(out, *e.hmacCredentials);
    }
    if (e.largeBlob) {
        out.key("largeBlob");
        write(out, *e.largeBlob);
    }
    out.w.endObject();
}

template <FieldsOnly Kind>
void writeKind(Out& out, const Kind& kind) {
    // Walks the same table as the reader, in table order, and leaves out the fields that are not
    // set.
    for (const auto& [key, member] : FieldTable<Kind>::fields) writeField(out, key, kind.*member);
}
void writeKind(Out& out, const HZImportableCredential::CustomFields& k) {
    if (k.id) out.memberBytes("id", *k.id);
    out.optionalMember("label", k.label);
    out.key("fields");
    out.w.beginArray();
    for (const auto& f : k.fields) write(out, f);
    out.w.endArray();
}
void writeKind(Out& out, const HZImportableCredential::GeneratedPassword& k) { out.member("password", k.password); }
void writeKind(Out& out, const HZImportableCredential::ItemReference& k) {
    out.key("reference");
    write(out, k.reference);
}
void writeKind(Out& out, const HZImportableCredential::Note& k) {
    out.key("content");
    write(out, k.content);
}
void writeKind(Out& out, const HZImportableCredential::Passkey& p) {
    out.memberBytes("credentialId", p.credentialID);
    out.member("rpId", p.relyingPartyIdentifier);
    out.member("username", p.userName);
    out.member("userDisplayName", p.userDisplayName);
    out.memberBytes("userHandle", p.userHandle);
    out.memberBytes("key", p.key);
    // Returns early, so the extensions have to stay the last member: anything written below this
    // line would be lost for passkeys without them.
    if (!p.fido2Extensions) return;
    out.key("fido2Extensions");
    write(out, *p.fido2Extensions);
}
void writeKind(Out& out, const HZImportableCredential::SSHKey& k) {
    out.member("keyType", k.keyType);
    // The one byte string written with padding. Dropping it would change the document, though this
    // reader would still accept it.
    out.memberBytes("privateKey", k.privateKey, true);
    out.optionalMember("keyComment", k.keyComment);
    writeField(out, "creationDate", k.creationDate);
    writeField(out, "expiryDate", k.expiryDate);
    writeField(out, "keyGenerationSource", k.keyGenerationSource);
}
void writeKind(Out& out, const HZImportableCredential::TOTP& t) {
    // Encoded afresh from the key bytes, so the text may differ from the one that was read: a
    // secret that was not Base32 was taken as empty, and its original text does not come back.
    out.member("secret", KRTTOTPGenerator::base32EncodedStringForKeyData(t.secret));
    out.key("period");
    out.w.unsignedInteger(t.period);
    out.key("digits");
    out.w.unsignedInteger(t.digits);
    out.optionalMember("username", t.userName);
    out.member("algorithm", totpAlgorithmTexts[static_cast<std::size_t>(t.algorithm)]);
    out.optionalMember("issuer", t.issuer);
}

void write(Out& out, const HZImportableCredential& c) {
    out.w.beginObject();
    // The index of the active alternative picks the tag, so a variant holding its third
    // alternative writes "basic-auth". This depends on the tags being in the same order as the
    // variant.
    out.member(credentialKey(HZImportableCredential::CodingKeys::type), credentialTags[c.value.index()]);
    // Picks the writeKind() for the active type, and the kind's members land in the same object as
    // "type", where readCredential() looks for them. A kind with no overload does not compile.
    std::visit([&](const auto& kind) { writeKind(out, kind); }, c.value);
    out.w.endObject();
}

void write(Out& out, const HZImportableExtension::Shared::SharingAccessor& a) {
    out.w.beginObject();
    out.member("type", accessorTypeTexts[static_cast<std::size_t>(a.type)]);
    out.memberBytes("accountId", a.accountID);
    out.member("name", a.name);
    out.key("permissions");
    out.w.beginArray();
    for (auto p : a.permissions) out.string(permissionTexts[static_cast<std::size_t>(p)]);
    out.w.endArray();
    out.w.endObject();
}
// The members of a shared extension beside its name.
void writeAccessors(Out& out, const HZImportableExtension::Shared& shared) {
    // Shared by the two forms of a shared extension: alone it is an object with just this list,
    // and inside an item it has a "name" beside it.
    out.key("accessors");
    out.w.beginArray();
    for (const auto& a : shared.accessors) write(out, a);
    out.w.endArray();
}
void write(Out& out, const HZImportableExtension::Shared& shared) {
    out.w.beginObject();
    writeAccessors(out, shared);
    out.w.endObject();
}
void write(Out& out, const HZImportableExtension& e) {
    out.w.beginObject();
    // The name is fixed because "shared" is the one extension that readExtension() accepts.
    // std::get would throw if the variant held another type, so a second extension kind needs its
    // own branch here.
    out.member("name", "shared");
    writeAccessors(out, std::get<HZImportableExtension::Shared>(e.value));
    out.w.endObject();
}

void write(Out& out, const HZImportableCredentialScope::AndroidAppCertificationFingerprint& f) {
    out.w.beginObject();
    out.memberBytes("fingerprint", f.fingerprint);
    out.member("hashAlg", f.hashAlgorithm);
    out.w.endObject();
}
void write(Out& out, const HZImportableCredentialScope::AndroidAppID& app) {
    out.w.beginObject();
    out.member("bundleId", app.bundleID);
    if (app.certificate) {
        out.key("certificate");
        write(out, *app.certificate);
    }
    out.optionalMember("name", app.name);
    out.w.endObject();
}
void write(Out& out, const HZImportableCredentialScope& s) {
    out.w.beginObject();
    // Both lists are written even when empty, though the reader would accept their absence.
    out.key("urls");
    out.w.beginArray();
    // A URL that was read without a scheme was given https, so it is written in that longer form
    // and not as the bare host of the source document.
    for (const auto& url : s.urls) out.string(url.absoluteString());
    out.w.endArray();
    out.key("androidApps");
    out.w.beginArray();
    for (const auto& app : s.androidApps) write(out, app);
    out.w.endArray();
    out.w.endObject();
}

void writeOptionalDateOrNull(Out& out, std::string_view key, const std::optional<outside::Date>& d) {
    // The key comes out in both cases, with null standing for no date; optionalDate() reads that
    // null as missing.
    out.key(key);
    if (d) out.date(*d);
    else out.w.null();
}

void write(Out& out, const HZImportableItem& item) {
    out.w.beginObject();
    out.memberBytes("id", item.id);
    writeOptionalDateOrNull(out, "creationAt", item.created);
    writeOptionalDateOrNull(out, "modifiedAt", item.lastModified);
    out.member("title", item.title);
    out.optionalMember("subtitle", item.subtitle);
    // Written just when true, since flag() reads a missing key as false.
    if (item.favorite) {
        out.key("favorite");
        out.w.boolean(true);
    }
    if (item.scope) {
        out.key("scope");
        write(out, *item.scope);
    }
    out.key("credentials");
    out.w.beginArray();
    for (const auto& c : item.credentials) write(out, c);
    out.w.endArray();
    if (!item.tags.empty()) {
        out.key("tags");
        out.w.beginArray();
        for (const auto& t : item.tags) out.string(t);
        out.w.endArray();
    }
    // Extensions skipped while reading were not kept in the item, so importing a document and
    // exporting it again drops them.
    if (!item.extensions.empty()) {
        out.key("extensions");
        out.w.beginArray();
        for (const auto& e : item.extensions) write(out, e);
        out.w.endArray();
    }
    out.w.endObject();
}

void write(Out& out, const HZImportableAccount& a) {
    out.w.beginObject();
    out.memberBytes("id", a.id);
    out.member("username", a.userName);
    out.member("email", a.email);
    out.optionalMember("fullName", a.fullName);
    // Collections and items are written even when empty, because readAccount() treats a missing
    // list as an error.
    out.key("collections");
    out.w.beginArray();
    for (const auto& c : a.collections) write(out, c);
    out.w.endArray();
    out.key("items");
    out.w.beginArray();
    for (const auto& i : a.items) write(out, i);
    out.w.endArray();
    out.w.endObject();
}

void write(Out& out, const HZExportedCredentialData& d) {
    out.w.beginObject();
    out.key("accounts");
    out.w.beginArray();
    for (const auto& a : d.accounts) write(out, a);
    out.w.endArray();
    out.key("version");
    out.w.beginObject();
    out.key("major");
    // Writes 1 and 0 as constants rather than taking them from the data, which holds while 1.0 is
    // the one version there is. Another version would need a change here and in readVersion().
    out.w.unsignedInteger(1);
    out.key("minor");
    out.w.unsignedInteger(0);
    out.w.endObject();
    out.member("exporterRpId", d.exporterRelyingPartyIdentifier());
    out.member("exporterDisplayName", d.exporterDisplayName());
    out.key("timestamp");
    out.date(d.timestamp());
    out.w.endObject();
}

template <typename Record>
outside::Result<std::string> encodeRecord(const Record& record) {
    Out out;
    write(out, record);
    // The fault is checked once, at the end, and the partly written text is then dropped. The
    // error has the domain and code used for decoding but carries no coding path.
    if (out.fault) {
        return outside::Error::withDescription(std::string(HZExchangeDecodingErrorDomain), static_cast<std::int64_t>(Code::dataCorrupted),
                                               std::string(*out.fault));
    }
    // Moved explicitly because a member of a local is not moved on its own when returned, and the
    // text may be the size of a whole store.
    return std::move(out.text);
}

// On its own a shared extension is its accessors; a "name" beside them is not read.
HZImportableExtension::Shared readShared(const Value& v, Path& p) { return {Object(v, p).array("accessors", readAccessor)}; }

// Each record whose coding is provided, with the function that reads it.
#define HZ_EXCHANGE_RECORDS(X)                                                       \
    X(HZExportedCredentialData, readData)                                            \
    X(HZImportableAccount, readAccount)                                              \
    X(HZImportableCollection, readCollection)                                        \
    X(HZImportableLinkedItem, readLink)                                              \
    X(HZImportableItem, readItem)                                                    \
    X(HZImportableCredential, readCredential)                                        \
    X(HZImportableEditableField, readField)                                          \
    X(HZImportableCredentialScope, readScope)                                        \
    X(HZImportableCredentialScope::AndroidAppID, readAndroidApp)                     \
    X(HZImportableCredentialScope::AndroidAppCertificationFingerprint, readFingerprint) \
    X(HZImportableFIDO2Extensions, readFIDO2)                                        \
    X(HZImportableFIDO2HMACCredential, readHMAC)                                     \
    X(HZImportableFIDO2LargeBlob, readLargeBlob)                                     \
    X(HZImportableExtension, readExtension)                                          \
    X(HZImportableExtension::Shared, readShared)                                     \
    X(HZImportableExtension::Shared::SharingAccessor, readAccessor)

// Declared without a body: each record type gets its specialisation from the list above, and a
// type that is not in the list fails to build instead of being read wrongly.
template <typename Record>
Record readRecord(const Value& v, Path& path);
#define HZ_READ_RECORD(T, reader) \
    template <>                   \
    T readRecord<T>(const Value& v, Path& p) { return reader(v, p); }
// One use of the record list. The same list makes the public instantiations below, so a single new
// line in it gives a record both its reader and its entry points.
HZ_EXCHANGE_RECORDS(HZ_READ_RECORD)
#undef HZ_READ_RECORD

}  // namespace

// ---- Public entry points -----------------------------------------------------------------

template <typename Record>
outside::Result<std::string> hz_exchangeJSON(const Record& record) {
    return encodeRecord(record);
}
template <typename Record>
outside::Result<Record> hz_exchangeRecord(std::string_view json) {
    // The lambda lets decodeWith() call the reader for the record type chosen at compile time,
    // starting from the root of the document.
    return decodeWith<Record>(json, [](const Value& v, Path& p) { return readRecord<Record>(v, p); });
}

#define HZ_EXCHANGE_RECORD(T, reader)                                   \
    template outside::Result<std::string> hz_exchangeJSON<T>(const T&); \
    template outside::Result<T> hz_exchangeRecord<T>(std::string_view);
// The bodies of the two templates are in this source file, so other sources can link against just
// the types instantiated here.
HZ_EXCHANGE_RECORDS(HZ_EXCHANGE_RECORD)
#undef HZ_EXCHANGE_RECORD
#undef HZ_EXCHANGE_RECORDS

outside::Result<std::string> HZExportedCredentialData::encodeJSON() const { return encodeRecord(*this); }
outside::Result<HZExportedCredentialData> HZExportedCredentialData::decodeJSON(std::string_view json) {
    return hz_exchangeRecord<HZExportedCredentialData>(json);
}

std::vector<HZImportableItem> HZExportedCredentialData::allItems() const {
    // Copies the items account by account, in order: accounts with 3 and 2 items give 5, the first
    // account's first. Changing the result leaves the accounts as they are.
    std::vector<HZImportableItem> items;
    for (const auto& account : accounts) items.insert(items.end(), account.items.begin(), account.items.end());
    return items;
}

std::optional<HZExportedCredentialDataFormatVersion> HZExportedCredentialDataFormatVersion::fromRawValue(std::string_view text) {
    // The text must match exactly, so "1" and "1.00" are not versions.
    if (text == "1.0") return HZExportedCredentialDataFormatVersion(v1);
    return std::nullopt;
}
// A constant is enough while v1 is the only version. It must stay the text that fromRawValue()
// accepts, and it must contain a dot, since ExportOptions::encodeJSON() splits it there.
std::string_view HZExportedCredentialDataFormatVersion::rawValue() const { return "1.0"; }
std::vector<HZExportedCredentialDataFormatVersion> HZExportedCredentialDataFormatVersion::allCases() { return {v1}; }

std::optional<HZImportableEditableField::FieldType> HZImportableEditableField::fieldTypeFromRawValue(std::string_view text) {
    return fromRaw<FieldType>(fieldTypeTexts, text);
}
// The index is not checked, so the argument must be a declared enumerator; a number cast from
// elsewhere could read past the table. The same holds for the other rawValue() functions that
// index a table.
std::string_view HZImportableEditableField::rawValue(FieldType type) { return fieldTypeTexts[static_cast<std::size_t>(type)]; }

std::optional<HZImportableFIDO2HMACCredential::Algorithm> HZImportableFIDO2HMACCredential::algorithmFromRawValue(std::string_view text) {
    return fromRaw<Algorithm>(hmacAlgorithmTexts, text);
}
std::string_view HZImportableFIDO2HMACCredential::rawValue(Algorithm a) { return hmacAlgorithmTexts[static_cast<std::size_t>(a)]; }

std::optional<HZImportableCredential::TOTP::Algorithm> HZImportableCredential::TOTP::algorithmFromRawValue(std::string_view text) {
    return fromRaw<Algorithm>(totpAlgorithmTexts, text);
}
std::string_view HZImportableCredential::TOTP::rawValue(Algorithm a) { return totpAlgorithmTexts[static_cast<std::size_t>(a)]; }

using Accessor = HZImportableExtension::Shared::SharingAccessor;
std::optional<Accessor::AccessorType> Accessor::accessorTypeFromRawValue(std::string_view text) {
    return fromRaw<AccessorType>(accessorTypeTexts, text);
}
std::string_view Accessor::rawValue(AccessorType t) { return accessorTypeTexts[static_cast<std::size_t>(t)]; }
// Gives nothing for an unknown text and leaves the decision to the caller, where the decoder turns
// the same case into an error. Case matters: "readSecret" is known, "readsecret" is not.
std::optional<Accessor::Permission> Accessor::permissionFromRawValue(std::string_view text) {
    return fromRaw<Permission>(permissionTexts, text);
}
std::string_view Accessor::rawValue(Permission p) { return permissionTexts[static_cast<std::size_t>(p)]; }
