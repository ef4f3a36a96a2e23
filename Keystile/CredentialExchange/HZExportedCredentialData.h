// The records of a credential exchange: what one credential manager hands to another. An
// export holds accounts; each account holds items (one per saved login, passkey or note) and
// each item its credentials. Plain values; any thread. They carry secrets: never log them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"

// The version of the exchange format both sides agreed on.
struct HZExportedCredentialDataFormatVersion {
    std::int64_t major = 1;
    std::int64_t minor = 0;
    friend bool operator==(const HZExportedCredentialDataFormatVersion&, const HZExportedCredentialDataFormatVersion&) = default;
};

struct HZImportableCredential {
    struct BasicAuthentication {
        std::optional<std::string> userName;
        std::optional<std::string> password;
        friend bool operator==(const BasicAuthentication&, const BasicAuthentication&) = default;
    };
    struct Passkey {
        outside::Data credentialID;
        std::string relyingPartyIdentifier;
        std::string userName;
        outside::Data userHandle;
        outside::Data key;
        friend bool operator==(const Passkey&, const Passkey&) = default;
    };
    struct TOTP {
        outside::Data secret;
        std::int64_t period = 30;
        std::int64_t digits = 6;
        std::string algorithm;  // "sha1", "sha256" or "sha512"
        std::optional<std::string> issuer;
        std::optional<std::string> userName;
        friend bool operator==(const TOTP&, const TOTP&) = default;
    };
    struct Note {
        std::string content;
        friend bool operator==(const Note&, const Note&) = default;
    };
    // A credential of a kind this system does not store (a card, an address, a Wi-Fi
    // network...), kept only as its kind so that an importer can say what it left out.
    struct Other {
        std::string kind;  // "address", "apiKey", "creditCard", "customFields", "driversLicense",
                           // "generatedPassword", "identityDocument", "itemReference", "passport",
                           // "personName", "sshKey", "wifi", or any other name
        friend bool operator==(const Other&, const Other&) = default;
    };
    std::variant<BasicAuthentication, Passkey, TOTP, Note, Other> value;
    friend bool operator==(const HZImportableCredential&, const HZImportableCredential&) = default;
};

struct HZImportableItem {
    outside::Data id;
    std::string title;
    std::optional<outside::Date> created;
    std::optional<outside::Date> lastModified;
    // The web addresses the item is for.
    std::vector<std::string> urls;
    std::vector<HZImportableCredential> credentials;

    // The title an interface shows for the item, never empty: the title (an https address
    // stands for its site's high-level domain); for an untitled item, what its credentials
    // say it is (a login's site, a card, a note, a passkey's relying party...).
    std::string displayTitle() const;

    friend bool operator==(const HZImportableItem&, const HZImportableItem&) = default;
};

struct HZImportableCollection {
    outside::Data id;
    std::string title;
    friend bool operator==(const HZImportableCollection&, const HZImportableCollection&) = default;
};

struct HZImportableAccount {
    outside::Data id;
    std::string userName;
    std::string email;
    std::optional<std::string> fullName;
    std::vector<HZImportableCollection> collections;
    std::vector<HZImportableItem> items;
    friend bool operator==(const HZImportableAccount&, const HZImportableAccount&) = default;
};

struct HZExportedCredentialData {
    using FormatVersion = HZExportedCredentialDataFormatVersion;

    std::vector<HZImportableAccount> accounts;
    FormatVersion formatVersion;
    std::string exporterRelyingPartyIdentifier;
    std::string exporterDisplayName;
    outside::Date timestamp;
    friend bool operator==(const HZExportedCredentialData&, const HZExportedCredentialData&) = default;
};
