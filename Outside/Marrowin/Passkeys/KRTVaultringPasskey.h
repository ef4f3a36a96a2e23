// One passkey of the passkey store as its callers see it: the credential identifier, the
// relying party, the sharing group, where it is kept (access group, synchronisable flag), when
// it last changed, and its metadata (the user's names, the user handle and the large blob).
// The private key and the random PRF key never leave the store; this value does not hold them.
//
// A plain value; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"

// The group of the user's own, unshared passkeys.
inline constexpr std::string_view KRTOngoingSharingGroupIDNone = "";

namespace outside::vaultring {
struct VaultringItem;
}

struct KRTVaultringPasskey {
    struct Metadata {
        enum class StringKeys { name, displayName };
        enum class DataKeys { userHandle, largeBlob };

        std::optional<std::string> string(StringKeys key) const;
        std::optional<outside::Data> data(DataKeys key) const;
        void setString(StringKeys key, std::optional<std::string> value);
        void setData(DataKeys key, std::optional<outside::Data> value);

        std::map<StringKeys, std::string> strings;
        std::map<DataKeys, outside::Data> bytes;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    // The passkey of one secure item store item of the passkey store (its attributes and its
    // opened data); nothing for an item that is not a passkey of the store's layout. The key
    // material the item holds is wiped, never kept in the value.
    static std::optional<KRTVaultringPasskey> fromVaultringDictionary(const outside::vaultring::VaultringItem& item);

    outside::Data credentialID;
    KRTPublicKeyCredentialIdentifier identifier;
    std::string relyingPartyIdentifier;
    std::string group;
    std::string accessGroup;
    bool isSynchronizable = false;
    outside::Date lastModifiedDate;
    Metadata metadata;
};
