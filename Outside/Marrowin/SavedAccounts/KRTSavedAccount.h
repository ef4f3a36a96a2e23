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

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountHistoryEntry.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSearchMatch.h"
#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"

// Bit set of the credentials an account holds.
using KRTSavedAccountCredentialTypes = std::uint32_t;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypePassword = 1;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypePasskey = 2;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypeSignInWithZantic = 4;
inline constexpr KRTSavedAccountCredentialTypes KRTSavedAccountCredentialTypeDiskwardRecoveryKey = 8;

// What compare(other, type) orders records by first: the title (compare() itself) or the
// website, where records with a website come first, by their user-visible domain
// (case-insensitively), and compare() decides between records that the websites leave tied.
enum class KRTSavedAccountComparisonType : int { title = 0, website = 1 };

// The longest custom title and notes (in characters) the store takes for an account.
inline constexpr std::size_t KRTSavedAccountMaxCustomTitleCharacterCount = 256;
inline constexpr std::size_t KRTSavedAccountMaxNotesCharacterCount = 10000;

class KRTSavedAccountContext;
U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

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
    // A passkey's credential identifier: its rawValue is the identifier as standard Base64
    // text, as the store has always handed it on. The store reads the passkey store by the
    // identifier's bytes (passkeyCredentialIDBytes).
    using PasskeyCredentialID = Identifier<struct PasskeyCredentialIDTag>;
    // The identifier of these credential identifier bytes (their standard Base64 text).
    static PasskeyCredentialID passkeyCredentialIDWithBytes(std::span<const std::uint8_t> bytes);
    // The bytes of an identifier; nothing when its text is not standard Base64.
    static std::optional<outside::Data> passkeyCredentialIDBytes(const PasskeyCredentialID& credentialID);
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

    // The bits of what the sign-in service gave an app: the person's name, their e-mail
    // address, a private forwarding address.
    enum : std::uint64_t { SIWZScopeName = 1, SIWZScopeEmail = 2, SIWZScopePrivateEmail = 4 };

    // An account of the vendor's sign-in service held by the store. A record stored without a
    // user id reads with an empty one.
    struct SignInWithZanticRecord {
        SIWZClientID clientID;
        SIWZUserID userID;
        std::string serviceName;
        // The name of the app as the service shows it: the service name.
        const std::string& localizedAppName() const { return serviceName; }
        // The forwarding address the service made for the app, when the person hid their own.
        std::optional<std::string> privateEmail = std::nullopt;
        std::string localizedAppDeveloperName = {};
        std::optional<outside::Date> creationDate = std::nullopt;
        // SIWZScope bits; others are kept as stored.
        std::uint64_t sharedScopes = 0;
        std::optional<std::string> privacyPolicyURL = std::nullopt;
        bool hasEULA = false;
        // Present when the account lies in a shared group: the member who put it there, and the group.
        struct ShareInfo {
            std::string participantID;
            GroupID groupID;
            friend bool operator==(const ShareInfo&, const ShareInfo&) = default;
        };
        std::optional<ShareInfo> shareInfo = std::nullopt;
        friend bool operator==(const SignInWithZanticRecord&, const SignInWithZanticRecord&) = default;
    };

    // What the store knows of the computer a recovery key belongs to: its model name, the
    // model's variant (its chip) and the device type identifier that picks its icon.
    struct DiskwardRecoveryKeyDeviceInfo {
        std::optional<std::string> model = std::nullopt;
        std::optional<std::string> variant = std::nullopt;
        std::optional<std::string> deviceTypeIdentifier = std::nullopt;
        friend bool operator==(const DiskwardRecoveryKeyDeviceInfo&, const DiskwardRecoveryKeyDeviceInfo&) = default;
    };

    // Everything a record stores, in two parts: what nearly every account has, and what only
    // some have (notes, passkeys, sign-in-service accounts, groups, history). A record keeps the
    // second part only when something in it is set, so a store of plain logins stays small
    // (a large store is loaded whole, and memory first touched is dear).
    struct CommonFields {
        std::string uniqueIdentifier;
        // The secure item holding the record; empty until stored.
        std::string persistentIdentifier;
        std::uint64_t revision = 0;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> customTitle;
        std::vector<outside::marrowin::ProtectionSpace> protectionSpaces;
        std::vector<std::string> additionalSites;
        std::optional<outside::Date> creationDate;
        std::optional<outside::Date> lastModifiedDate;
        std::optional<outside::Date> lastUsedDate;
        std::vector<KRTTOTPGenerator> totpGenerators;
        // Present while the account is in Recently Deleted: when it went there.
        std::optional<outside::Date> recentlyDeletedDate;
        // The warning issue types the user chose to hide for this account.
        std::optional<std::uint64_t> hiddenWarningIssueTypes;
        bool isDiskwardRecoveryKey = false;
        bool userIsNeverSaveMarker = false;
        bool isOneTimeSharable = false;
    };
    struct OccasionalFields {
        std::optional<std::string> notesEntry;
        std::optional<outside::Date> creationDateForPasskey;
        // When the passkey was last sent to a nearby device; none when it never was.
        std::optional<outside::Date> lastOneTimeShareDateForPasskey;
        std::optional<PasskeyCredentialID> passkeyCredentialID;
        std::optional<PasskeyRelyingPartyID> passkeyRelyingPartyID;
        std::optional<std::string> passkeyUserHandle;
        // The passkey's private key (sealed with the rest of the record, never logged).
        std::optional<outside::Data> passkeyPrivateKey;
        // What a passkey brought from another credential manager carried besides its key,
        // sealed like it: its large blob with the uncompressed size the exporter stated, and
        // the two PRF secrets (with and without user verification).
        std::optional<outside::Data> passkeyLargeBlob;
        std::optional<std::uint64_t> passkeyLargeBlobSize;
        std::optional<outside::Data> passkeyPRFWithUV;
        std::optional<outside::Data> passkeyPRFWithoutUV;
        std::optional<SignInWithZanticRecord> signInWithZanticAccount;
        // The account's own service name: the app or service the account is for, as the one who
        // saved it named it. Apart from its sign-in record's name (the app as the sign-in
        // service shows it): either may be set without the other, and an empty name is a name.
        std::optional<std::string> serviceName;
        std::optional<GroupID> sharedGroupID;
        std::optional<std::string> originalContributorParticipantID;
        // The person's own history (an older record's single history list is this one) and
        // the history shared with the account's group.
        std::vector<KRTSavedAccountPasswordHistoryItem> historyItems;
        std::vector<KRTSavedAccountPasswordHistoryItem> sharedHistoryItems;
        std::optional<KRTAutomaticSecurityUpgradeInfo> automaticSecurityUpgradeInfo;
        // A recovery key's computer: its serial number and what is known of its model. The
        // running computer is told by comparing the serial number with its own.
        std::optional<std::string> recoveryKeySerialNumber;
        std::optional<DiskwardRecoveryKeyDeviceInfo> diskwardRecoveryKeyDeviceInfo;
        // Whether nothing above is set. A member added above must be added here too, or a
        // record holding only it would drop it (the record tests set each member alone).
        bool empty() const {
            return !notesEntry && !creationDateForPasskey && !lastOneTimeShareDateForPasskey && !passkeyCredentialID && !passkeyRelyingPartyID &&
                   !passkeyUserHandle && !passkeyPrivateKey && !passkeyLargeBlob && !passkeyLargeBlobSize &&
                   !passkeyPRFWithUV && !passkeyPRFWithoutUV && !signInWithZanticAccount && !serviceName && !sharedGroupID &&
                   !originalContributorParticipantID && historyItems.empty() && sharedHistoryItems.empty() && !automaticSecurityUpgradeInfo &&
                   !recoveryKeySerialNumber && !diskwardRecoveryKeyDeviceInfo;
        }
    };
    // The store fills it; callers read through the accessors.
    struct Fields : CommonFields, OccasionalFields {};

    // Fields handed over are moved into the record once (a store load makes tens of thousands).
    static std::shared_ptr<const KRTSavedAccount> make(Fields&& fields);
    static std::shared_ptr<const KRTSavedAccount> make(const Fields& fields) { return make(Fields(fields)); }
    explicit KRTSavedAccount(Fields&& fields);
    explicit KRTSavedAccount(const Fields& fields) : KRTSavedAccount(Fields(fields)) {}

    // A record from its stored bytes (the CBOR of encoded()) and its secure item's identifier;
    // null where decodeFieldsFromCBOR would answer nothing, so a damaged record is refused here
    // as before. The bytes are read through at once (every check the decoder makes); the text
    // and list fields are made from a copy of the bytes the record keeps, when one of them is
    // first read. A large store is loaded whole, and most of its records are only sorted,
    // filtered and counted until they are shown.
    static std::shared_ptr<const KRTSavedAccount> makeFromStored(std::span<const std::uint8_t> encoded,
                                                                 std::string_view persistentIdentifier);
    // The same, keeping `bytes` (the opened secure item, which `encoded` lies in) rather than
    // a copy of `encoded`.
    static std::shared_ptr<const KRTSavedAccount> makeFromStored(outside::crypto::SecureBytes&& bytes,
                                                                 std::span<const std::uint8_t> encoded,
                                                                 std::string_view persistentIdentifier);
    // What makeFromStored hands the record; made only there.
    struct Stored;
    explicit KRTSavedAccount(Stored&& stored);
    KRTSavedAccount(const KRTSavedAccount& other);
    KRTSavedAccount& operator=(const KRTSavedAccount&) = delete;
    ~KRTSavedAccount();

    // A copy of everything the record holds.
    Fields fields() const;

    const std::string& uniqueIdentifier() const { return common().uniqueIdentifier; }
    // The same text, read without decoding a stored record's other fields.
    std::string_view uniqueIdentifierView() const { return stored_ ? storedID_ : std::string_view(common_->uniqueIdentifier); }
    const std::string& persistentIdentifier() const { return common().persistentIdentifier; }
    std::uint64_t revision() const { return marks_.revision; }
    StableID stableID() const { return StableID{std::string(uniqueIdentifierView())}; }

    // Whether the user may edit the account, and so delete it: every account but one made by
    // signing in with the vendor's account, which that service manages.
    bool canUserEditSavedAccount() const { return !occasional().signInWithZanticAccount; }

    const std::optional<std::string>& user() const { return common().user; }
    // The user name (empty when there is none) and the shared group's identifier, read without
    // decoding a stored record's other fields (a list prints them for every account).
    std::string_view userView() const { return sortUserView(); }
    std::optional<std::string_view> sharedGroupIDView() const {
        if (stored_) return storedHasGroup_ ? std::optional(storedGroup_) : std::nullopt;
        const auto& group = occasional().sharedGroupID;
        return group ? std::optional<std::string_view>(group->rawValue) : std::nullopt;
    }
    const std::optional<std::string>& password() const { return common().password; }
    const std::optional<std::string>& notesEntry() const { return occasional().notesEntry; }
    const std::optional<std::string>& customTitle() const { return common().customTitle; }
    // Gives the account this custom title. The record itself stays as it is: with
    // `performSidecarUpdate` the store that holds the account writes it a new record (later,
    // on the store's queue); without it nothing is written, for a caller that sends the title
    // in a change request of its own.
    void setCustomTitle(const std::string& customTitle, bool performSidecarUpdate) const;
    const std::vector<outside::marrowin::ProtectionSpace>& protectionSpaces() const { return common().protectionSpaces; }
    const std::vector<std::string>& additionalSites() const { return common().additionalSites; }
    const std::optional<outside::Date>& creationDate() const { return marks_.creationDate; }
    const std::optional<outside::Date>& lastModifiedDate() const { return marks_.lastModifiedDate; }
    const std::optional<outside::Date>& creationDateForPasskey() const { return occasional().creationDateForPasskey; }
    const std::optional<outside::Date>& lastOneTimeShareDateForPasskey() const { return occasional().lastOneTimeShareDateForPasskey; }
    const std::optional<outside::Date>& lastUsedDate() const { return marks_.lastUsedDate; }
    // Usage is kept per account, not per site or context.
    std::optional<outside::Date> lastUsedDateForSite(std::string_view, const std::shared_ptr<KRTSavedAccountContext>&) const {
        return marks_.lastUsedDate;
    }
    // Whether the user made this account the one to fill first on `host`. The store keeps no such
    // choice (no interface sets one), so no account is the default of any host.
    bool isDefaultCredentialForFullyQualifiedHostname(std::string_view) const { return false; }
    const std::optional<PasskeyCredentialID>& passkeyCredentialID() const { return occasional().passkeyCredentialID; }
    const std::optional<PasskeyRelyingPartyID>& passkeyRelyingPartyID() const { return occasional().passkeyRelyingPartyID; }
    const std::optional<std::string>& passkeyUserHandle() const { return occasional().passkeyUserHandle; }
    const std::optional<outside::Data>& passkeyPrivateKey() const { return occasional().passkeyPrivateKey; }
    const std::optional<outside::Data>& passkeyLargeBlob() const { return occasional().passkeyLargeBlob; }
    const std::optional<std::uint64_t>& passkeyLargeBlobSize() const { return occasional().passkeyLargeBlobSize; }
    const std::optional<outside::Data>& passkeyPRFWithUV() const { return occasional().passkeyPRFWithUV; }
    const std::optional<outside::Data>& passkeyPRFWithoutUV() const { return occasional().passkeyPRFWithoutUV; }
    const std::optional<SignInWithZanticRecord>& signInWithZanticAccount() const { return occasional().signInWithZanticAccount; }
    // The account's own service name, absent when it has none, an empty one kept; never its
    // sign-in record's (that one is signInWithZanticAccount()->serviceName).
    const std::optional<std::string>& serviceName() const { return occasional().serviceName; }
    const std::optional<GroupID>& sharedGroupID() const { return occasional().sharedGroupID; }
    // Whether the record is kept in a shared group (it then names the group).
    bool isSavedInSharedGroup() const { return occasional().sharedGroupID.has_value(); }
    // The name of the record's shared group; none outside a group and for a group the host
    // does not know.
    std::optional<std::string> sharedGroupName() const;
    // The name of the group with this identifier, as the installed lookups know it.
    static std::optional<std::string> sharedGroupName(const GroupID& group);
    // Whether another record of a shared group has the same user name and high-level domain
    // as this one (itself in a shared group): the host then tells them apart by group.
    bool hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts() const;
    // The groups are kept by the host that syncs them (the password manager's groups and
    // account stores), which answers the two questions above for every record: it installs
    // its answers once, on the thread that asks them. Without answers a record names no
    // group and is like no other.
    struct SharedGroupLookups {
        std::function<std::optional<std::string>(const GroupID&)> groupName;
        std::function<bool(const KRTSavedAccount&)> hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts;
    };
    // Installs `lookups` and hands back the ones they replace.
    static SharedGroupLookups setSharedGroupLookups(SharedGroupLookups lookups);
    // The title of the alert that tells that recovering these records from the recently
    // deleted ones failed: "“Title” could not be recovered." for one record, else "N items
    // could not be recovered.".
    static std::string alertTitleForFailingToRecoverAccounts(const std::vector<std::shared_ptr<const KRTSavedAccount>>& records);
    const std::optional<std::string>& originalContributorParticipantID() const { return occasional().originalContributorParticipantID; }
    // The store names a contributor only for accounts another group member shared; an account
    // without one is the current user's own.
    bool isCurrentUserOriginalContributor() const { return !occasional().originalContributorParticipantID.has_value(); }
    // The stored records of the person's own history, and of the history shared with the
    // account's group (kept while the account is in one, and when it leaves).
    const std::vector<KRTSavedAccountPasswordHistoryItem>& historyItems() const { return occasional().historyItems; }
    const std::vector<KRTSavedAccountPasswordHistoryItem>& sharedHistoryRecords() const { return occasional().sharedHistoryItems; }
    // The same two lists as entries of their kinds, in the order stored.
    std::vector<KRTSavedAccountHistoryEntry> personalHistoryItems() const { return KRTSavedAccountHistoryEntriesFromRecords(historyItems()); }
    std::vector<KRTSavedAccountHistoryEntry> sharedHistoryItems() const { return KRTSavedAccountHistoryEntriesFromRecords(sharedHistoryRecords()); }
    // What automatic password changes recorded for the account; none until one was saved.
    const std::optional<KRTAutomaticSecurityUpgradeInfo>& automaticSecurityUpgradeInfo() const {
        return occasional().automaticSecurityUpgradeInfo;
    }
    // Whether automatic password changes may work on the account itself, from what they
    // recorded for it: 0 not known yet (nothing recorded), 1 eligible, 2 not (the person asked
    // never to change its password automatically).
    enum AutomaticPasswordChangeAccountLevelEligibility : std::int64_t { eligibilityUnknown = 0, eligible = 1, ineligible = 2 };
    std::int64_t automaticPasswordChangeAccountLevelEligibility() const;
    // Whether its site takes an automatic change: an eligible live account with a password and
    // a website, whose change-password page is known (`hasReliableChangePasswordURL`).
    bool automaticPasswordChangeSiteEligibilityWithHasReliableChangePasswordURL(bool hasReliableChangePasswordURL) const;
    bool isOneTimeSharable() const { return marks_.isOneTimeSharable; }
    // The computer of a recovery key; absent for other accounts and for keys saved without it.
    const std::optional<std::string>& recoveryKeySerialNumber() const { return occasional().recoveryKeySerialNumber; }
    const std::optional<DiskwardRecoveryKeyDeviceInfo>& diskwardRecoveryKeyDeviceInfo() const {
        return occasional().diskwardRecoveryKeyDeviceInfo;
    }
    // Whether a site's credential report may move this account's credential to Recently
    // Deleted: a live account of the person's own, never one of the vendor's sign-in service
    // nor one another person shared into a group.
    bool canBeDeletedByServiceViaCredentialUpdater() const {
        return !isRecentlyDeleted() && !userIsNeverSaveMarker() && !occasional().signInWithZanticAccount &&
               !(occasional().sharedGroupID && !isCurrentUserOriginalContributor());
    }
    // Whether the account may be handed to another credential manager: never an account of the
    // vendor's sign-in service (its key stays with the vendor), nor one that another person
    // shared into a group (it is theirs to give away).
    bool canBeExportedViaCredentialExchange() const {
        return !occasional().signInWithZanticAccount && !(occasional().sharedGroupID && !isCurrentUserOriginalContributor());
    }
    // Whether the account may go into a passwords file: a live password account with a
    // password and a site that its owner may give away, never a never-save marker, a recently
    // deleted or passkey-only account, one of the vendor's sign-in service, nor one that
    // another person shared into a group.
    bool canBeExportedToVorerodidCSVFile() const {
        return password() && !password()->empty() && !userIsNeverSaveMarker() && !isRecentlyDeleted() && !sites().empty() &&
               canBeExportedViaCredentialExchange();
    }
    bool userIsNeverSaveMarker() const { return marks_.userIsNeverSaveMarker; }
    bool isRecentlyDeleted() const { return marks_.recentlyDeletedDate.has_value(); }
    const std::optional<outside::Date>& recentlyDeletedDate() const { return marks_.recentlyDeletedDate; }
    const std::optional<std::uint64_t>& hiddenWarningIssueTypes() const { return marks_.hiddenWarningIssueTypes; }

    // The account's one-time-code generators, in the order saved.
    const std::vector<KRTTOTPGenerator>& totpGenerators() const { return common().totpGenerators; }
    bool hasTOTPGenerators() const { return (!stored_ || storedHasGenerators_) && !common().totpGenerators.empty(); }

    // True when the record holds something a person added beside its sites and password: notes,
    // a title, verification codes, more websites, a passkey, a sign-in-service record or
    // password history. Such a record is never removed as a stray password.
    bool hasSidecarData() const;

    KRTSavedAccountCredentialTypes credentialTypes() const;
    bool hasPasswordCredential() const { return (credentialTypes() & KRTSavedAccountCredentialTypePassword) != 0; }

    // The hosts of the protection spaces, each once, in order.
    std::vector<std::string> sites() const;
    // The protection spaces as web addresses: protocol, host and, when it is not the
    // protocol's default, the port ("https://forum.example.com:8443"); each once, in order.
    std::vector<std::string> siteURLStrings() const;
    // The well-known change-password address of the first site ("<site>/.well-known/change-password",
    // the site's own protocol and port); none without a site.
    std::optional<std::string> wellKnownChangePasswordURL() const;
    // Every automatic password change test site lives under this address.
    static constexpr std::string_view automaticPasswordChangeTestSiteBase = "https://password-change-test.zantic.com/k7q2m9#";
    // An account saved for the automatic password change test sites, on internal installs only:
    // its first site is on the test sites' host.
    bool isDebugAccountForAutomaticPasswordChange() const;
    // Whether a page at `port` under `protocol` is a service of `space`: equal ports, or both
    // the default port of their protocol.
    static bool portsAgree(const outside::marrowin::ProtectionSpace& space, std::string_view protocol, int port);
    // The sites as shown: without a leading "www.".
    std::vector<std::string> userVisibleSites() const;
    // The registrable domain of the first site (the host itself for hosts without one).
    std::optional<std::string> highLevelDomain() const;
    // The same, read from protectionSpaceDomains() without a copy; null without a site.
    const std::string* keptHighLevelDomain() const;
    // The registrable domain of each protection space's host (the host itself for hosts
    // without one; empty for an empty host), in protectionSpaces() order. Worked out when the
    // record is first matched against a page and kept with it: matching reads it for every
    // record of the store.
    const std::vector<std::string>& protectionSpaceDomains() const;
    // True when the record's high-level domain is a generated identifier rather than a site
    // of the web (a record keyed by a UUID where it has no website).
    bool isBackedByUUIDHighLevelDomain() const;
    // The app identifiers named by app URLs among the additional sites, in order.
    std::vector<std::string> appIdentifiersFromAdditionalSites() const;
    // The first of them: the app the record belongs to, when it names one.
    std::optional<std::string> firstAppBundleIdentifier() const;
    // The registrable domains of every site and additional site.
    std::set<std::string> allHighLevelDomains() const;
    // The same in order, each once, worked out when first asked for and kept with the record
    // (the password warnings read them for every record of the store).
    const std::vector<std::string>& keptAllHighLevelDomains() const;
    std::string userVisibleDomain() const;
    std::string effectiveTitle() const;
    std::string effectiveTitleForSorting() const;
    // The title an export to another credential manager gives the record: the shown title.
    std::string effectiveTitleForExporting() const { return effectiveTitle(); }
    // effectiveTitle() and userVisibleDomain() as views into the fields, made without copies.
    std::string_view effectiveTitleView() const;
    std::string_view userVisibleDomainView() const;
    std::string monogramCharacter() const;
    bool hasValidWebsite() const;

    // A match of a typed search text (whitespace-separated words, each of which must match
    // the title, a site, the user name or the notes; never the password), scored so that
    // better matches score higher. Associated domains count as sites of lower weight.
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(std::string_view pattern) const;
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(
        std::string_view pattern, const std::set<std::string>& associatedDomains) const;
    // A search text read once for a search of many records: its words, lower-cased.
    class SearchPattern {
    public:
        explicit SearchPattern(std::string_view text);
        bool empty() const { return words_.empty(); }
        const std::vector<std::string>& words() const { return words_; }

    private:
        std::vector<std::string> words_;
    };
    // The same match for a pattern read once, the associated domains given lower-cased. The
    // record's texts are lower-cased once, when it is first searched, and kept with it.
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(
        const SearchPattern& pattern, std::span<const std::string> lowercaseAssociatedDomains) const;
    // Without associated domains.
    std::optional<KRTSavedAccountSearchMatch> searchMatchForUserTypedSearchPattern(const SearchPattern& pattern) const {
        return searchMatchForUserTypedSearchPattern(pattern, std::span<const std::string>());
    }
    // Where a typed search text matches one text shown for an account (its title, its user name,
    // a line built from several fields), so a list row can mark the characters that made the
    // account match. The words are those the account search uses (split at white space,
    // compared without ASCII case) and a word matches anywhere in the text, as it does in that
    // search, so every matching type (the kind of field the text is) is matched alike. A word
    // is marked where it first starts a word of the text, else where it first occurs; word
    // starts are the word tokenizer's boundaries, or follow a byte that is not a letter or digit
    // when no tokenizer is given. The tokenizer is set to the text for this call. The score
    // is the number of words matched. None when the text holds no word of the search text.
    static std::optional<KRTSavedAccountSearchMatch> searchMatchWithTokenizer(icu::BreakIterator* tokenizer, std::string_view string,
                                                                              std::string_view searchPattern,
                                                                              KRTSavedAccountMatchingType matchingType);
    // That match's score alone, without its ranges: 0 where the pattern does not match.
    int searchScoreForUserTypedSearchPattern(const SearchPattern& pattern,
                                             std::span<const std::string> lowercaseAssociatedDomains) const;
    int searchScoreForUserTypedSearchPattern(const SearchPattern& pattern) const {
        return searchScoreForUserTypedSearchPattern(pattern, std::span<const std::string>());
    }
    // highLevelDomain(), worked out when the record is first searched and kept with it.
    const std::optional<std::string>& highLevelDomainForSearch() const;
    // credentialTypes(), likewise.
    KRTSavedAccountCredentialTypes credentialTypesForSearch() const;
    // For a search walking a long list of records: asks the processor to bring in what
    // searching this record reads, a stage at a time, each stage reading only what the stage
    // before brought in (0: the record's place for its search keys; 1: the keys, once made; 2:
    // their texts). A search calls the stages for records ahead of the one it searches, the
    // first stage farthest ahead. Changes nothing and makes nothing.
    void prefetchForSearch(int stage) const noexcept;
    // True when the hint names the account's title or one of its sites or domains.
    bool matchesServiceNameHintString(std::string_view hint) const;

    std::weak_ordering compare(const KRTSavedAccount& other) const;
    std::weak_ordering compare(const KRTSavedAccount& other, KRTSavedAccountComparisonType type) const;
    // What compare() reads of a record, for ordering what is kept of records in their place.
    struct OrderParts {
        std::string_view effectiveTitle;
        std::string_view user;
        std::string_view uniqueIdentifier;
        std::uint64_t revision = 0;
    };
    OrderParts orderParts() const { return {effectiveTitleView(), sortUserView(), uniqueIdentifierView(), marks_.revision}; }
    // compare() of the records these parts were read from.
    static std::weak_ordering compare(const OrderParts& a, const OrderParts& b);
    // compare()'s leading keys as numbers, so that sorting many records seldom reads their
    // strings: the first sixteen bytes of the lower-case title and the first eight of the
    // lower-case user, big-endian and padded with zero bytes, and both lengths.
    struct SortKey {
        std::uint64_t title[2] = {0, 0};
        std::uint64_t user = 0;
        std::uint32_t titleLength = 0;
        std::uint32_t userLength = 0;
        // Less or greater where the keys settle the order as compare() would; equivalent
        // where only the whole strings can (then compare() decides).
        static std::weak_ordering order(const SortKey& a, const SortKey& b) {
            if (a.title[0] != b.title[0]) return a.title[0] <=> b.title[0];
            if (a.title[1] != b.title[1]) return a.title[1] <=> b.title[1];
            // The titles are known to be equal only when both lie wholly in the key.
            if (a.titleLength != b.titleLength || a.titleLength > sizeof(title)) return std::weak_ordering::equivalent;
            return a.user <=> b.user;
        }
    };
    const SortKey& sortKey() const { return sortKey_; }
    bool isEqual(const KRTSavedAccount& other) const;
    std::size_t hash() const;
    // For logs: identifier and sites, never the user name or password.
    std::string description() const;

    // Record <-> property-list value, for storage.
    //
    // The form of the value encodedFields writes, stored in every record under "form". A record
    // without it is of form 1, written before an account kept a service name of its own: the
    // name it was shown by and identified by was its sign-in record's. Decoding such a record
    // gives the account that name as its own (completeDecodedForm), so no stored account loses
    // its title or changes its identifier. A record of a later form keeps its own name as
    // stored, absent when absent, whatever its sign-in record holds.
    static constexpr std::uint64_t encodedForm = 2;
    // What both decoders do last, given the form the record named (1 where it named none).
    static void completeDecodedForm(OccasionalFields& fields, std::uint64_t form);
    outside::Value encoded() const;
    // The same value made from a record's fields, without making the record.
    static outside::Value encodedFields(const Fields& fields);
    static std::optional<Fields> decodeFields(const outside::Value& value);
    // The fields of a record as stored (the CBOR of encoded()): the same answer as decoding
    // the bytes to a value and calling decodeFields, without building the value.
    static std::optional<Fields> decodeFieldsFromCBOR(std::span<const std::uint8_t> encoded);

private:
    // The fields, decoded first for a record made from stored bytes. Numbers, dates and
    // markers of such a record are set at once (in marks_); only its texts and lists wait.
    const CommonFields& common() const {
        if (stored_) decodeStored();
        return *common_;
    }
    const OccasionalFields& occasional() const {
        if (stored_) decodeStored();
        return occasional_ ? *occasional_ : noOccasionalFields();
    }
    void decodeStored() const { std::call_once(decodeOnce_, [this] { fillFromStored(); }); }
    void fillFromStored() const;
    void setSortKey();
    static const OccasionalFields& noOccasionalFields();
    std::string_view sortUserView() const {
        if (stored_) return storedUser_;
        return common_->user ? std::string_view(*common_->user) : std::string_view();
    }

    // What every record reads without decoding: the common fields' numbers, dates and markers.
    struct Marks {
        std::uint64_t revision = 0;
        std::optional<outside::Date> creationDate;
        std::optional<outside::Date> lastModifiedDate;
        std::optional<outside::Date> lastUsedDate;
        std::optional<outside::Date> recentlyDeletedDate;
        std::optional<std::uint64_t> hiddenWarningIssueTypes;
        bool isDiskwardRecoveryKey = false;
        bool userIsNeverSaveMarker = false;
        bool isOneTimeSharable = false;
        static Marks of(const CommonFields& fields);
    };
    Marks marks_;
    // Every common field, the marks again among them. A record made from stored bytes makes
    // it, once and under decodeOnce_, when a text or list is first read; until then its record
    // stays small (a large store is loaded whole, and memory first touched is dear).
    mutable std::unique_ptr<const CommonFields> common_;
    // Null when every occasional field is unset; shared, since a record never changes.
    mutable std::shared_ptr<const OccasionalFields> occasional_;
    // A record made from stored bytes keeps them for its life, in wiping memory (they hold the
    // password); `stored_` is its CBOR in them, null for a record made from fields. The views
    // point into them and serve the sort, the identifier index and the title without decoding.
    outside::crypto::SecureBytes storedBytes_;
    const std::uint8_t* stored_ = nullptr;
    std::size_t storedEncodedSize_ = 0;
    std::string_view storedID_, storedUser_, storedDomain_, storedTitle_, storedGroup_;
    // The secure item's identifier, kept here until the fields are decoded (a longer one
    // sends the record the long way, through the value tree).
    char storedPersistentID_[40];
    std::uint8_t storedPersistentIDSize_ = 0;
    bool storedHasGenerators_ = false;
    bool storedHasGroup_ = false;
    mutable std::once_flag decodeOnce_;
    // The texts search reads, lower-cased: made on the first search of the record (most
    // records of a large store are never searched) and kept until it goes.
    struct SearchKeys;
    const SearchKeys& searchKeys() const;
    struct SearchKeysSlot {
        std::atomic<const SearchKeys*> keys{nullptr};
        SearchKeysSlot() = default;
        SearchKeysSlot(const SearchKeysSlot&) {}  // a copy makes its own when searched
        SearchKeysSlot& operator=(const SearchKeysSlot&) = delete;
        ~SearchKeysSlot();
    };
    mutable SearchKeysSlot searchKeys_;
    // protectionSpaceDomains() and keptAllHighLevelDomains(), each made once like the search keys.
    struct DomainsSlot {
        std::atomic<const std::vector<std::string>*> domains{nullptr};
        DomainsSlot() = default;
        DomainsSlot(const DomainsSlot&) {}  // a copy works its own out
        DomainsSlot& operator=(const DomainsSlot&) = delete;
        ~DomainsSlot() { delete domains.load(std::memory_order_acquire); }
        // The list kept, made by `make` first. As with the search keys, the first of two
        // threads at once to keep its list wins.
        template <typename Make>
        const std::vector<std::string>& get(Make&& make) {
            if (const auto* kept = domains.load(std::memory_order_acquire)) return *kept;
            auto made = std::make_unique<std::vector<std::string>>(make());
            const std::vector<std::string>* expected = nullptr;
            if (domains.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
                return *made.release();
            return *expected;
        }
    };
    mutable DomainsSlot protectionSpaceDomains_;
    mutable DomainsSlot allHighLevelDomains_;
    // Sort keys, made once: compare() runs often (every snapshot sorts every record). The
    // first bytes of the lower-case title and user as numbers settle most comparisons, so
    // no lower-case copy is kept; the rest compares the strings case-insensitively.
    SortKey sortKey_;
};

using KRTSavedAccountPtr = std::shared_ptr<const KRTSavedAccount>;

// Orders shared records by compare(); for std::sort and ordered containers.
struct KRTSavedAccountLess {
    bool operator()(const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) const { return a->compare(*b) < 0; }
};
