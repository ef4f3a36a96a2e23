// One saved account of the saved-account store: a login (user, password, sites), a passkey,
// a sign-in-service account or a recovery key, with its notes, title, one-time-code
// generators, group, history and markers.
//
// A record is immutable: the store makes a new record object for every change (with a higher
// revision), so a snapshot handed out never changes under its reader. Records are shared
// through std::shared_ptr<const KRTSavedAccount> and may be read from any thread.
//
// Equality is identity of the account and its revision: two objects of the same unchanged
// account are equal; the changed account is not equal to its former self. compare() is a
// total order (title, user, then identifier), so sorting and ordered containers are sound.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSearchMatch.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

// Bit set of the credentials an account holds.
using KRTSavedAccountCredentialTypes = std::uint32_t;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypePassword = 1;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypePasskey = 2;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypeSignInWithZantic = 4;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypeDiskwardRecoveryKey = 8;

class KRTSavedAccountContext;

class KRTSavedAccount {
public:
    // Small string- or byte-backed identifiers; compared and hashed by value.
    template <typename Tag, typename Raw = std::string>
    struct Identifier {
        Raw rawValue;
        friend auto operator<=>(const Identifier&, const Identifier&) = default;
        friend bool operator==(const Identifier&, const Identifier&) = default;
    };
    using GroupID = Identifier<struct GroupIDTag>;
    using PasskeyCredentialID = Identifier<struct PasskeyCredentialIDTag, outside::Data>;
    using PasskeyRelyingPartyID = Identifier<struct PasskeyRelyingPartyIDTag>;
    using SIWZClientID = Identifier<struct SIWZClientIDTag>;
    using SIWZUserID = Identifier<struct SIWZUserIDTag>;

    // The key of an account that survives every change of it. Its encoded form is a JSON
    // text, so that it can travel in links and be decoded again.
    struct StableID {
        std::string rawValue;
        std::string encoded() const;
        static std::optional<StableID> decode(std::string_view bytes);
        // The key of an account described by what it is rather than by a record: its user
        // name, sites, passkey, group and sign-in-service ids. Equal descriptions give equal
        // keys; absent and empty values are told apart.
        static StableID make(const std::optional<std::string>& userName, const std::optional<std::vector<std::string>>& sites,
                             const std::optional<PasskeyCredentialID>& passkeyCredentialID,
                             const std::optional<PasskeyRelyingPartyID>& passkeyRelyingPartyID,
                             const std::optional<GroupID>& groupID, const std::optional<SIWZClientID>& clientID,
                             const std::optional<SIWZUserID>& userID);
        friend auto operator<=>(const StableID&, const StableID&) = default;
        friend bool operator==(const StableID&, const StableID&) = default;
    };

    // An account of the vendor's sign-in service held by the store.
    struct SignInWithZanticRecord {
        SIWZClientID clientID;
        SIWZUserID userID;
        std::string serviceName;
        // The forwarding address the service made for the app, when the person hid their own.
        std::optional<std::string> privateEmail = std::nullopt;
        friend bool operator==(const SignInWithZanticRecord&, const SignInWithZanticRecord&) = default;
    };

    // Everything a record stores. The store fills it; callers read through the accessors.
    struct Fields {
        std::string uniqueIdentifier;
        // The secure item holding the record; empty until stored.
        std::string persistentIdentifier;
        std::uint64_t revision = 0;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> notesEntry;
        std::optional<std::string> customTitle;
        std::vector<outside::marrowin::ProtectionSpace> protectionSpaces;
        std::vector<std::string> additionalSites;
        std::optional<outside::Date> creationDate;
        std::optional<outside::Date> lastModifiedDate;
        std::optional<outside::Date> creationDateForPasskey;
        std::optional<outside::Date> lastUsedDate;
        bool isDiskwardRecoveryKey = false;
        std::optional<PasskeyCredentialID> passkeyCredentialID;
        std::optional<PasskeyRelyingPartyID> passkeyRelyingPartyID;
        std::optional<std::string> passkeyUserHandle;
        // The passkey's private key (sealed with the rest of the record, never logged).
        std::optional<outside::Data> passkeyPrivateKey;
        std::optional<SignInWithZanticRecord> signInWithZanticAccount;
        std::vector<KRTTOTPGenerator> totpGenerators;
        std::optional<GroupID> sharedGroupID;
        std::optional<std::string> originalContributorParticipantID;
        // Present while the account is in Recently Deleted: when it went there.
        std::optional<outside::Date> recentlyDeletedDate;
        bool userIsNeverSaveMarker = false;
        // The warning issue types the user chose to hide for this account.
        std::optional<std::uint64_t> hiddenWarningIssueTypes;
        std::vector<KRTSavedAccountPasswordHistoryItem> historyItems;
        bool isOneTimeSharable = false;
    };

    static std::shared_ptr<const KRTSavedAccount> make(Fields fields);
    explicit KRTSavedAccount(Fields fields);

    const Fields& fields() const { return fields_; }

    const std::string& uniqueIdentifier() const { return fields_.uniqueIdentifier; }
    const std::string& persistentIdentifier() const { return fields_.persistentIdentifier; }
    std::uint64_t revision() const { return fields_.revision; }
    StableID stableID() const { return StableID{fields_.uniqueIdentifier}; }

    const std::optional<std::string>& user() const { return fields_.user; }
    const std::optional<std::string>& password() const { return fields_.password; }
    const std::optional<std::string>& notesEntry() const { return fields_.notesEntry; }
    const std::optional<std::string>& customTitle() const { return fields_.customTitle; }
    const std::vector<outside::marrowin::ProtectionSpace>& protectionSpaces() const { return fields_.protectionSpaces; }
    const std::vector<std::string>& additionalSites() const { return fields_.additionalSites; }
    const std::optional<outside::Date>& creationDate() const { return fields_.creationDate; }
    const std::optional<outside::Date>& lastModifiedDate() const { return fields_.lastModifiedDate; }
    const std::optional<outside::Date>& creationDateForPasskey() const { return fields_.creationDateForPasskey; }
    const std::optional<outside::Date>& lastUsedDate() const { return fields_.lastUsedDate; }
    // Usage is kept per account, not per site or context.
    std::optional<outside::Date> lastUsedDateForSite(std::string_view, const std::shared_ptr<KRTSavedAccountContext>&) const {
        return fields_.lastUsedDate;
    }
    const std::optional<PasskeyCredentialID>& passkeyCredentialID() const { return fields_.passkeyCredentialID; }
    const std::optional<PasskeyRelyingPartyID>& passkeyRelyingPartyID() const { return fields_.passkeyRelyingPartyID; }
    const std::optional<std::string>& passkeyUserHandle() const { return fields_.passkeyUserHandle; }
    const std::optional<outside::Data>& passkeyPrivateKey() const { return fields_.passkeyPrivateKey; }
    const std::optional<SignInWithZanticRecord>& signInWithZanticAccount() const { return fields_.signInWithZanticAccount; }
    const std::optional<GroupID>& sharedGroupID() const { return fields_.sharedGroupID; }
    const std::optional<std::string>& originalContributorParticipantID() const { return fields_.originalContributorParticipantID; }
    // The store names a contributor only for accounts another group member shared; an account
    // without one is the current user's own.
    bool isCurrentUserOriginalContributor() const { return !fields_.originalContributorParticipantID.has_value(); }
    const std::vector<KRTSavedAccountPasswordHistoryItem>& historyItems() const { return fields_.historyItems; }
    bool isOneTimeSharable() const { return fields_.isOneTimeSharable; }
    // Whether the account may be handed to another credential manager: never an account of the
    // vendor's sign-in service (its key stays with the vendor), nor one that another person
    // shared into a group (it is theirs to give away).
    bool canBeExportedViaCredentialExchange() const {
        return !fields_.signInWithZanticAccount && !(fields_.sharedGroupID && !isCurrentUserOriginalContributor());
    }
    bool userIsNeverSaveMarker() const { return fields_.userIsNeverSaveMarker; }
    bool isRecentlyDeleted() const { return fields_.recentlyDeletedDate.has_value(); }
    const std::optional<outside::Date>& recentlyDeletedDate() const { return fields_.recentlyDeletedDate; }
    const std::optional<std::uint64_t>& hiddenWarningIssueTypes() const { return fields_.hiddenWarningIssueTypes; }

    // The account's one-time-code generators, in the order saved.
    const std::vector<KRTTOTPGenerator>& totpGenerators() const { return fields_.totpGenerators; }
    bool hasTOTPGenerators() const { return !fields_.totpGenerators.empty(); }

    KRTSavedAccountCredentialTypes credentialTypes() const;
    bool hasPasswordCredential() const { return (credentialTypes() & KRTSavedAccountCredentialTypePassword) != 0; }

    // The hosts of the protection spaces, each once, in order.
    std::vector<std::string> sites() const;
    // The protection spaces as web addresses: protocol, host and, when it is not the
    // protocol's default, the port ("https://forum.example.com:8443"); each once, in order.
    std::vector<std::string> siteURLStrings() const;
    // Whether a page at `port` under `protocol` is a service of `space`: equal ports, or both
    // the default port of their protocol.
    static bool portsAgree(const outside::marrowin::ProtectionSpace& space, std::string_view protocol, int port);
    // The sites as shown: without a leading "www.".
    std::vector<std::string> userVisibleSites() const;
    // The registrable domain of the first site (the host itself for hosts without one).
    std::optional<std::string> highLevelDomain() const;
    // True when the record's high-level domain is a generated identifier rather than a site
    // of the web (a record keyed by a UUID where it has no website).
    bool isBackedByUUIDHighLevelDomain() const;
    // The app identifiers named by app URLs among the additional sites, in order.
    std::vector<std::string> appIdentifiersFromAdditionalSites() const;
    // The registrable domains of every site and additional site.
    std::set<std::string> allHighLevelDomains() const;
    std::string userVisibleDomain() const;
    std::string effectiveTitle() const;
    std::string effectiveTitleForSorting() const;
    std::string monogramCharacter() const;
    bool hasValidWebsite() const;

    // A match of a typed search text (whitespace-separated words, each of which must match
    // the title, a site, the user name or the notes; never the password), scored so that
    // better matches score higher. Associated domains count as sites of lower weight.
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(std::string_view pattern) const;
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(
        std::string_view pattern, const std::set<std::string>& associatedDomains) const;
    // True when the hint names the account's title or one of its sites or domains.
    bool matchesServiceNameHintString(std::string_view hint) const;

    std::weak_ordering compare(const KRTSavedAccount& other) const;
    bool isEqual(const KRTSavedAccount& other) const;
    std::size_t hash() const;
    // For logs: identifier and sites, never the user name or password.
    std::string description() const;

    // Record <-> property-list value, for storage.
    outside::Value encoded() const;
    static std::optional<Fields> decodeFields(const outside::Value& value);
    // The fields of a record as stored (the CBOR of encoded()): the same answer as decoding
    // the bytes to a value and calling decodeFields, without building the value.
    static std::optional<Fields> decodeFieldsFromCBOR(std::span<const std::uint8_t> encoded);

private:
    // effectiveTitle() and userVisibleDomain() as views into the fields, made without copies.
    std::string_view effectiveTitleView() const;
    std::string_view userVisibleDomainView() const;

    Fields fields_;
    // Sort keys, made once: compare() runs often (every snapshot sorts every record).
    std::string sortTitle_;
    std::string sortUser_;
};

using KRTSavedAccountPtr = std::shared_ptr<const KRTSavedAccount>;

// Orders shared records by compare(); for std::sort and ordered containers.
struct KRTSavedAccountLess {
    bool operator()(const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) const { return a->compare(*b) < 0; }
};
