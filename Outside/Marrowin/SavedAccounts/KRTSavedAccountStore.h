// The saved-account store: every saved account of the user (logins, passkeys, sign-in-service
// accounts, recovery keys), Recently Deleted, never-save markers and one-time-code
// generators, kept in the secure item store (one sealed item per account).
//
// Reads are synchronous snapshots, each in a stable order (KRTSavedAccount::compare). Writes
// run in order on the store's serial queue "com.zantic.Marrowin.KRTSavedAccountStore"; each
// is one transaction, and each completion runs on that queue once the write is on disk and
// the snapshots show it. After every change the store posts
// KRTSavedAccountStoreDidChangeNotification (sender: the store) on the default notification
// centre. Changes made by other processes (or other stores on the same file) are noticed by a
// timer on the store's queue that reads the file's change counter; the store then reloads and
// posts the same notification. After saving a passkey it also posts
// KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification.
//
// A store is bound to one caller identity (the process's own by default; an inter-process
// service makes one per peer) and reads and writes only the saved-accounts access group.
//
// Thread-safe: every method may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningHideMarker.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKey.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeySaveRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

class KRTPasskeyStore;

class KRTSavedAccountChangeRequest;
class KRTSavedAccountContext;
class KRTAutoFillQuirksManager;
class KRTAutomaticPasswordChangeCompletionReporting;
class KRTGeneratedVorerodiDtore;
class KRTSavedAccountSecurityUpgradeStore;
class KRTSavedAccountSecurityUpgradeStoring;
struct KRTSavedAccountSecurityUpgradeSession;
class KRTDiskwardRecoveryKeyStore;

// Told, on the main queue, when the names a website name provider knows have changed.
class KRTSavedAccountStoreWebsiteNameConsumer {
public:
    virtual ~KRTSavedAccountStoreWebsiteNameConsumer() = default;
    // Any name may have changed (after the provider loaded what it remembers).
    virtual void knownWebsiteNamesDidChange() = 0;
    // The names of these domains may have changed.
    virtual void knownWebsiteNamesDidChangeOnDomains(const std::vector<std::string>& domains) = 0;
};

// The display names of websites (the site's own name rather than its domain), as the process's
// website name provider knows them. Implemented by the provider a process installs.
class KRTSavedAccountStoreWebsiteNameProvider {
public:
    virtual ~KRTSavedAccountStoreWebsiteNameProvider() = default;
    // The known name of the website of `domain`, or nothing; `allowCachingResult` false keeps
    // a found name out of the provider's cache.
    virtual std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain, bool allowCachingResult) = 0;
    std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain) { return knownWebsiteNameForDomain(domain, true); }
    // Loads what the provider remembers ahead of the first lookups. Nothing by default.
    virtual void prewarm() {}
    // The consumer told about changed names; the completion runs once it is set. A provider
    // that never announces changes only calls the completion.
    virtual void setWebsiteNameConsumer(std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer,
                                        std::function<void()> completion) {
        (void)consumer;
        if (completion) completion();
    }
};

inline constexpr std::string_view KRTSavedAccountStoreDidChangeNotification = "KRTSavedAccountStoreDidChangeNotification";
// Posted (sender: the store) after a passkey was saved, so that AutoFill may offer it.
inline constexpr std::string_view KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification =
    "KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification";

// Why a save was refused (error domain KRTSavedAccountStoreSaveUserErrorDomain).
inline constexpr std::string_view KRTSavedAccountStoreSaveUserErrorDomain = "KRTSavedAccountStoreSaveUserErrorDomain";
enum class KRTSavedAccountStoreSaveUserErrorCode : std::int64_t {
    InvalidSite = 1,
    // An account with the same user name exists for the site in the same group; its unique
    // identifier is under KRTSavedAccountStoreConflictingSavedAccountKey.
    ExistingAccount = 2,
    EmptyPassword = 3,
    StoreUnavailable = 4,
};
inline constexpr std::string_view KRTSavedAccountStoreConflictingSavedAccountKey = "KRTSavedAccountStoreConflictingSavedAccountKey";

class KRTSavedAccountStore : public std::enable_shared_from_this<KRTSavedAccountStore> {
public:
    using SavedAccountCompletion = std::function<void(KRTSavedAccountPtr)>;
    using BoolCompletion = std::function<void(bool)>;
    using VoidCompletion = std::function<void()>;

    struct Options {
        // The secure item store's directory (Vaultring::defaultDirectory() when empty).
        std::filesystem::path directory;
        outside::vaultring::CallerIdentity caller = outside::vaultring::CallerIdentity::currentProcess();
        // How often to look for changes made by other processes; zero turns that off.
        outside::dispatch::Duration externalChangePollInterval = std::chrono::milliseconds(500);
        // False for readers: a store that does not exist yet is then opened empty, without a
        // file or a key being made (every write fails).
        bool createIfNeeded = true;
        // False for short read-only runs: the open skips the secure item store's whole-file
        // integrity check (damage met while reading is still an error).
        bool checkIntegrity = true;
        // False for a run that only looks accounts up by identifier
        // (savedAccountsWithUniqueIdentifierPrefix) or lists them (listSavedAccounts): nothing
        // is read at open, the snapshots stay empty and every write is refused, since a write
        // checks against all records.
        bool loadsSnapshots = true;
    };

    // The secure items of saved accounts have this service, the account's unique identifier
    // as their account and the account's encoded record (KRTSavedAccount::encoded, in CBOR)
    // as their data.
    static constexpr std::string_view vaultringItemService = "com.zantic.Marrowin.SavedAccount";

    // The process's store on the user's default secure item store. When the store cannot be
    // opened it is empty, every write fails, and openError() says why.
    static std::shared_ptr<KRTSavedAccountStore> sharedStore();
    // A store on another directory (tests, tools).
    static outside::Result<std::shared_ptr<KRTSavedAccountStore>> makeWithOptions(Options options);
    // A store of its own over the user's secure item store for requests about these domains
    // (registrable domains); `forTesting` keeps it on the testing directory
    // (Options::directory of the process's tests). Every lookup it answers names its site.
    static outside::Result<std::shared_ptr<KRTSavedAccountStore>> initPartialStoreForDomains(std::vector<std::string> domains,
                                                                                            bool forTesting);
    // A store of its own over the user's secure item store (`forTesting`: over the testing
    // directory, as initPartialStoreForDomains). This store has no lazy loading: its accounts
    // are read as it opens whether or not `prewarmSavedAccounts` asks for it. When the secure
    // item store cannot be opened the store is empty, every write fails, and openError() says
    // why (as the shared store).
    static std::shared_ptr<KRTSavedAccountStore> initAndPrewarmSavedAccounts(bool prewarmSavedAccounts, bool forTesting);
    // The store limited to the recovery keys of the vendor's disk encryption, on the user's
    // default secure item store: it reads no saved accounts (its snapshots stay empty and its
    // account writes are refused) and serves the recovery-key operations below.
    static outside::Result<std::shared_ptr<KRTSavedAccountStore>> partialStoreForDiskwardRecoveryKeys();
    ~KRTSavedAccountStore();
    KRTSavedAccountStore(const KRTSavedAccountStore&) = delete;
    KRTSavedAccountStore& operator=(const KRTSavedAccountStore&) = delete;

    // Why the store could not be opened, or the report of a damaged file set aside at open.
    std::optional<outside::Error> openError() const;
    const outside::dispatch::QueuePtr& queue() const;

    // Days an account stays in Recently Deleted before it is removed for good.
    static int recentlyDeletedExpirationTimeInDays() { return 30; }

    // Snapshots, each sorted by KRTSavedAccount::compare.
    std::vector<KRTSavedAccountPtr> savedAccounts() const;
    std::optional<std::vector<KRTSavedAccountPtr>> allRecentlyDeletedSavedAccounts() const;
    // The shared accounts in Recently Deleted that the user contributed and has not yet been
    // told of: deleted after the last such notification, and only once five days have passed
    // since it (the browser defaults' debug key,
    // kDebugIgnoreDateChecksForRecentlyDeletedNotificationsKey, lifts both checks). Nothing
    // counts as told until recordSharedSavedAccountsInRecentlyDeletedWereNotified.
    std::vector<KRTSavedAccountPtr> sharedSavedAccountsInRecentlyDeletedToNotifyUserAbout() const;
    // The accounts of the last selection above were shown to the user: the date of that
    // selection becomes the last notification's (kept in the browser defaults under
    // kLastSharedRecentlyDeletedNotificationDateKey). Apart from the selection, so that a
    // notification that could not be shown leaves its accounts due.
    void recordSharedSavedAccountsInRecentlyDeletedWereNotified();
    static constexpr std::string_view kDebugIgnoreDateChecksForRecentlyDeletedNotificationsKey =
        "DebugIgnoreLastNotificationDateAndFiveDayGracePeriodForRecentlyDeletedNotifications";
    static constexpr std::string_view kLastSharedRecentlyDeletedNotificationDateKey = "LastSharedRecentlyDeletedNotificationDate";
    std::vector<KRTSavedAccountPtr> savedAccountsWithNeverSaveMarker() const;
    std::vector<KRTSavedAccountPtr> savedAccountsWithTOTPGenerators() const;
    std::vector<KRTSavedAccountPtr> savedAccountsForGroupID(const KRTSavedAccount::GroupID& groupID) const;
    // The live personal accounts that the group already holds: a record of the group with the
    // same website (user-visible domain), the same user name and the same password and
    // passkey relying party. In snapshot order; one walk over the snapshot.
    std::vector<KRTSavedAccountPtr> duplicateAccountsWithGroupID(const KRTSavedAccount::GroupID& groupID) const;
    std::vector<KRTSavedAccountPtr> passkeys() const;
    // The live passkeys of one relying party, in snapshot order.
    std::vector<KRTSavedAccountPtr> passkeysForRelyingParty(std::string_view relyingPartyID) const;
    // Gives the live passkey of the relying party with this user handle (raw bytes) the user
    // name `newName`; the completion gets the changed account, or why nothing changed.
    void updateUserVisibleName(const std::string& newName, const std::string& forPasskeyWithRelyingPartyIdentifier,
                               const outside::Data& userHandle, std::function<void(outside::Result<KRTSavedAccountPtr>)> completion);

    // The records a listing holds: those of the snapshot of the same name.
    enum class Listing { savedAccounts, recentlyDeleted, neverSaveMarkers, withTOTPGenerators };
    // What a list shows of a record: the record's views of the same names.
    struct ListedAccount {
        std::string_view uniqueIdentifier;
        std::string_view effectiveTitle;
        std::string_view user;
        std::optional<std::string_view> sharedGroupID;
        bool hasTOTPGenerators = false;
        bool isRecentlyDeleted = false;
        bool hasPasskey = false;
        static ListedAccount of(const KRTSavedAccount& account);
        friend bool operator==(const ListedAccount&, const ListedAccount&) = default;
    };
    // The records of `listing` in the snapshot's order or, with `searchText`, those of them
    // that match it, best first (equal scores in that order), each handed to `visit` once;
    // the views last until `visit` returns. A store opened without snapshots reads the secure
    // item store once for it and keeps of each record only what a ListedAccount shows, so that
    // a list of a large store does not hold every record; the records are picked as the
    // snapshots pick them. Answers the secure item store's error, having visited nothing.
    outside::Status listSavedAccounts(Listing listing, const std::optional<std::string>& searchText,
                                      const std::function<void(const ListedAccount&)>& visit) const;

    // The current record of an account (by unique identifier), live or recently deleted.
    KRTSavedAccountPtr savedAccountForUniqueIdentifier(std::string_view uniqueIdentifier) const;
    // Every record (live, recently deleted or a never-save marker) whose unique identifier
    // starts with `prefix`, letters in either case, sorted. Without loaded snapshots it reads
    // the secure item store and, from four characters on, opens only the matching items.
    outside::Result<std::vector<KRTSavedAccountPtr>> savedAccountsWithUniqueIdentifierPrefix(std::string_view prefix) const;
    void uniqueIdentifierCreatingIfNecessaryForSavedAccount(const KRTSavedAccountPtr& account,
                                                            std::function<void(std::optional<std::string>)> completionHandler);
    void createUniqueIdentifiersIfNecessaryForSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts,
                                                            VoidCompletion completionHandler);
    std::optional<std::string> persistentIdentifierForSavedAccount(const KRTSavedAccountPtr& account) const;

    // Parses a site as a user types it ("example.com", "http://host:8080/x").
    static std::optional<std::pair<outside::marrowin::ProtectionSpace, std::string>>
    getProtectionSpaceAndHighLevelDomainForUserTypedSite(std::string_view site);

    // True when a title typed for a new account is really a website ("example.com").
    static bool userTypedTitleShouldBeTreatedAsAWebsiteWhenAddingNewAccount(std::string_view title);

    // A new login as a person types it: the site as typed ("example.com", "http://host:8080"),
    // an optional title, notes and sharing group (raw identifier), and more sites to match.
    // Empty title and notes count as none.
    struct NewLogin {
        std::string user = {};
        std::string password = {};
        std::string userTypedSite = {};
        std::optional<std::string> customTitle = {};
        std::optional<std::string> notesEntry = {};
        std::optional<std::string> groupID = {};
        std::optional<std::vector<std::string>> additionalSites = {};
        // Who shared the account into its group, when that is another person (a copy that
        // came from the group): written with the account, in the same store write.
        std::optional<std::string> originalContributorParticipantID = {};
    };
    // The saved account, or why it was not saved: a refusal in
    // KRTSavedAccountStoreSaveUserErrorDomain, or the secure item store's error.
    using SaveLoginCompletion = std::function<void(outside::Result<KRTSavedAccountPtr>)>;
    // Checks without saving; the error is in KRTSavedAccountStoreSaveUserErrorDomain.
    outside::Status canSaveLogin(const NewLogin& login) const;
    // Checks and saves in one step on the store's queue, so nothing can slip in between.
    void saveLogin(NewLogin login, SaveLoginCompletion completion);
    // The same, waiting for the answer. Not to be called on the store's queue (in a completion).
    outside::Result<KRTSavedAccountPtr> saveLoginSync(NewLogin login);

    // The same check and save with the fields one by one (notes before the title here, after
    // it in saveUser).
    outside::Status canSaveUser(const std::string& user, const std::string& password, std::string_view forUserTypedSite,
                                const std::optional<std::string>& notes, const std::optional<std::string>& customTitle,
                                const std::optional<std::string>& groupID) const;
    // Whether saveUser with this protection space would be taken: the same check, without saving.
    outside::Status canSaveUser(const std::string& user, const std::string& password,
                                const outside::marrowin::ProtectionSpace& forProtectionSpace, const std::string& highLevelDomain,
                                const std::optional<std::string>& notes, const std::optional<std::string>& customTitle,
                                const std::optional<std::string>& groupID) const;
    // Saves a new account; the completion gets it, or null when the save was refused (the
    // reason goes only to the log; saveLogin hands it to the caller).
    void saveUser(const std::string& user, const std::string& password, std::string_view forUserTypedSite,
                  const std::optional<std::string>& customTitle, const std::optional<std::string>& notesEntry,
                  const std::optional<std::string>& groupID, const std::optional<std::vector<std::string>>& additionalSites,
                  SavedAccountCompletion completionHandler);
    void saveUser(const std::string& user, const std::string& password, const outside::marrowin::ProtectionSpace& forProtectionSpace,
                  const std::string& highLevelDomain, const std::optional<std::string>& groupID,
                  SavedAccountCompletion completionHandler);
    // Records that the user never wants to save a password for this site.
    void saveNeverSaveMarkerForProtectionSpace(const outside::marrowin::ProtectionSpace& space,
                                               SavedAccountCompletion completionHandler);

    // A passkey to save: its user, identifiers and private key; for one brought from another
    // credential manager also its dates and what its extensions carried.
    struct PasskeyToSave {
        std::string user;
        KRTSavedAccount::PasskeyCredentialID credentialID;
        KRTSavedAccount::PasskeyRelyingPartyID relyingPartyID;
        std::string userHandle;
        outside::Data privateKey;
        std::optional<std::string> groupID;
        std::optional<outside::Date> created = std::nullopt;
        std::optional<outside::Date> lastModified = std::nullopt;
        std::optional<outside::Data> largeBlob = std::nullopt;
        std::uint64_t largeBlobUncompressedSize = 0;
        std::optional<outside::Data> prfCredRandomWithUV = std::nullopt;
        std::optional<outside::Data> prfCredRandomWithoutUV = std::nullopt;
    };
    // Saves a user's passkey (its credential and relying party) as an account of its own (the
    // relying party is its site). The account is created and modified at the passkey's dates,
    // now where it has none (a modification date before the creation date becomes the
    // creation date).
    void _saveUser(const PasskeyToSave& passkey, SavedAccountCompletion completionHandler);
    // A passkey brought from another credential manager. The exchange carries the credential
    // identifier as standard Base64 and the user handle as bytes: the identifier is decoded (an
    // identifier that is no Base64 saves nothing) and the handle kept in standard Base64, as
    // every saved passkey keeps it. `passwordAccount` set: the passkey joins that password
    // account of the same site and user instead of standing alone. The large blob comes with
    // the size it inflates to, without which it could not be read again or handed on.
    struct PasskeyLargeBlob {
        outside::Data data;
        std::uint64_t uncompressedSize = 0;
    };
    void savePasskey(const std::string& forUser, const std::string& credentialID, const std::string& relyingPartyIdentifier,
                     const outside::Data& userHandle, const outside::Data& privateKey, outside::Date created, outside::Date lastModified,
                     const KRTSavedAccountPtr& passwordAccount, const std::optional<PasskeyLargeBlob>& largeBlob,
                     const std::optional<outside::Data>& prfCredRandomWithUV, const std::optional<outside::Data>& prfCredRandomWithoutUV,
                     SavedAccountCompletion completionHandler);
    // The same for a passkey given as its credential: identifier, private key and user handle.
    struct PasskeyCredential {
        KRTSavedAccount::PasskeyCredentialID credentialID;
        outside::Data privateKey;
        std::string userHandle;
    };
    void _saveUser(const std::string& user, const PasskeyCredential& passkeyCredential,
                   const KRTSavedAccount::PasskeyRelyingPartyID& passkeyRelyingPartyID, SavedAccountCompletion completionHandler);
    // Records when a passkey was last used: the live account with this passkey (user handle in
    // standard Base64, relying party, group; none for the unshared one) keeps `date` as its
    // last-used date. Usage is kept per account, so every context records the same date. Not
    // a modification: the modification date stays. The completion gets the changed account,
    // or null when no such passkey is saved or the write failed.
    void setLastUsedDate(outside::Date date, const std::string& forPasskeyWithUserHandle, const std::string& relyingPartyID,
                         const std::optional<std::string>& groupID, const std::shared_ptr<KRTSavedAccountContext>& context,
                         SavedAccountCompletion completionHandler = nullptr);
    // Moves the passkey of `passkeyAccount` into `toSavedAccountWithPassword` (same site and
    // user) and removes the passkey account; the completion gets the merged account, or null.
    void _mergeSavedAccountWithPasskey(const KRTSavedAccountPtr& passkeyAccount, const KRTSavedAccountPtr& toSavedAccountWithPassword,
                                       SavedAccountCompletion completionHandler);
    // The live account on the protection space's host with this user and password.
    KRTSavedAccountPtr savedAccountWithAllMetadataForURLCredential(const std::string& user, const std::string& password,
                                                                   const outside::marrowin::ProtectionSpace& protectionSpace) const;
    // The number of live accounts, counted on the store's queue after pending writes.
    void fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
        std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion);
    // True when the group holds live accounts that this participant contributed.
    bool hasPersonWithParticipantID(const std::optional<std::string>& participantID, const std::string& contributedSavedAccountsToGroupWithID) const;
    // Moves the accounts this user contributed to the group (those without another
    // contributor) back into the personal store; the completion tells whether all moved.
    void moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(const std::string& groupID,
                                                                                          bool isForAlreadyExitedGroup,
                                                                                          BoolCompletion completionHandler);
    // The clean-up that follows the user's exit from a group (left or deleted on the server):
    // the copies of other members' accounts in the group leave this user's store (the user's own
    // were moved back before). The completion gets why the store could not write, or nothing.
    void recordGroupIdentifierForExitCleanup(const std::string& groupID, std::function<void(std::optional<outside::Error>)> completionHandler);
    // The sharing groups created in this process, known here before group sharing reports them
    // (a later one with the same identifier replaces the earlier; one without an identifier is
    // left out). Thread-safe.
    void addNewGroupToCachedSharingGroups(const VaultringSharingGroup& group);
    std::vector<VaultringSharingGroup> cachedSharingGroups() const;

    bool canChangeSavedAccountWithRequest(const KRTSavedAccountChangeRequest& request) const;
    // Applies the request to the account's current record. A request without an account, or
    // one the store refuses, completes with null and changes nothing.
    void changeSavedAccountWithRequest(std::shared_ptr<KRTSavedAccountChangeRequest> request,
                                       SavedAccountCompletion completionHandler = nullptr);
    void changeSavedAccount(const KRTSavedAccountPtr& account, const std::string& toUser, const std::string& password);

    // Removes credentials for good; the account goes when none is left.
    void removeCredentialTypes(KRTSavedAccountCredentialTypes types, const KRTSavedAccountPtr& forSavedAccount,
                               VoidCompletion completionHandler);
    // Moves credentials to Recently Deleted (all of them: the account itself; some: a separate
    // recently deleted account). The completion gets the recently deleted account.
    void moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypes types, const KRTSavedAccountPtr& fromSavedAccount,
                                              SavedAccountCompletion completionHandler);
    void recoverRecentlyDeletedSavedAccount(const KRTSavedAccountPtr& account, SavedAccountCompletion completionHandler);

    // Stops sharing a sign-in-service account that another member shared into a group: the
    // group's copy leaves this user's store (the contributor keeps the sign-in). Does nothing
    // for any other account. No answer; the change notification follows.
    void unshareSignInWithZanticSavedAccount(const KRTSavedAccountPtr& account);

    bool conflictExistsForSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& inGroupWithID) const;
    // A live or recently deleted account may move to another group (a recently deleted one
    // stays in Recently Deleted, so it conflicts with nothing); never-save markers never move.
    bool _canMoveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID) const;
    void _moveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID,
                           BoolCompletion completionHandler);
    bool canMoveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID) const {
        return _canMoveSavedAccount(account, toGroupWithID);
    }
    void moveSavedAccount(const KRTSavedAccountPtr& account, const std::optional<std::string>& toGroupWithID,
                          BoolCompletion completionHandler) {
        _moveSavedAccount(account, toGroupWithID, std::move(completionHandler));
    }

    // Writes of many accounts in one transaction (a bulk move, a shared group's records brought
    // in). Each write is checked as its own call checks it, against the store and against the
    // writes before it in the batch (an index of the groups' user names and sites, so the check
    // walks each group once per batch, not once per write); a refused write leaves the others to
    // go ahead and its answer says why. The accepted writes are then stored together or, when
    // the transaction fails, none is: the completion gets the store's error and the snapshots
    // stay as they were. One change notification for the batch. An account written twice in one
    // batch is answered with its last record for both writes.
    struct AccountMove {
        KRTSavedAccountPtr account;
        // None: the personal store.
        std::optional<std::string> toGroupWithID;
    };
    // Whether each account moved, in the order given (each as _moveSavedAccount moves it).
    void moveSavedAccounts(std::vector<AccountMove> moves, std::function<void(outside::Result<std::vector<bool>>)> completion);

    // A new login (saved as saveLogin saves it, `change` then applied to it in the same write), or
    // a change of the account of `change` (as changeSavedAccountWithRequest applies it; the
    // request is repointed at the stored record).
    struct AccountWrite {
        std::optional<NewLogin> login;
        std::shared_ptr<KRTSavedAccountChangeRequest> change;
    };
    // Each write's stored account, or why it was refused (KRTSavedAccountStoreSaveUserErrorDomain),
    // in the order given.
    using AccountWriteAnswers = std::vector<outside::Result<KRTSavedAccountPtr>>;
    void writeSavedAccounts(std::vector<AccountWrite> writes, std::function<void(outside::Result<AccountWriteAnswers>)> completion);

    // Gives the account this one-time-code generator, replacing any other.
    void saveTOTPGenerator(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& forSavedAccount,
                           SavedAccountCompletion completionHandler);
    // The same, waiting for the account as stored (null when it is no longer in the store).
    // Not to be called on the store's queue.
    KRTSavedAccountPtr saveTOTPGeneratorSync(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& forSavedAccount);
    void saveAdditionalSites(const std::vector<std::string>& sites, const KRTSavedAccountPtr& forSavedAccount,
                             SavedAccountCompletion completionHandler);
    // Give the account these notes (the empty text clears them) or this custom title, as a
    // change request on its current record does.
    void saveNotesEntry(const std::string& notesEntry, const KRTSavedAccountPtr& forSavedAccount,
                        SavedAccountCompletion completionHandler);
    void saveCustomTitle(const std::string& customTitle, const KRTSavedAccountPtr& forSavedAccount,
                         SavedAccountCompletion completionHandler);
    void addAdditionalSite(const std::string& site, const KRTSavedAccountPtr& toSavedAccount,
                           SavedAccountCompletion completionHandler);
    void saveHideMarker(const KRTPasswordWarningHideMarker& marker, const KRTSavedAccountPtr& forSavedAccount,
                        SavedAccountCompletion completionHandler);
    void removeHideWarningMarkerForSavedAccount(const KRTSavedAccountPtr& account);
    // Records what automatic password changes found of the account, replacing what it held.
    void saveAutomaticSecurityUpgradeInfo(const KRTAutomaticSecurityUpgradeInfo& info, const KRTSavedAccountPtr& forSavedAccount,
                                          SavedAccountCompletion completionHandler);
    void addAccountHistoryItem(const KRTSavedAccountPasswordHistoryItem& item, const KRTSavedAccountPtr& toSavedAccount,
                               SavedAccountCompletion completionHandler);
    // The same for the entry of a send to a nearby device (stored as its history record).
    void addAccountHistoryItem(const KRTSavedAccountDriftpassHistoryItem& item, const KRTSavedAccountPtr& toSavedAccount,
                               SavedAccountCompletion completionHandler) {
        addAccountHistoryItem(item.historyItem(), toSavedAccount, std::move(completionHandler));
    }
    void clearSavedAccountHistory(const KRTSavedAccountPtr& account, VoidCompletion withCompletionHandler);
    // Notes that the account was just sent to a nearby device: an account with a passkey has
    // its last one-time share date set to now (the date its details speak of); an account
    // without one keeps no such date and is left as it is. The completion, when given, gets
    // the account as stored then (none when it is no longer in the store).
    void updateLastOneTimeShareDateForSavedAccountIfNeeded(const KRTSavedAccountPtr& account, SavedAccountCompletion completionHandler = nullptr);

    // Accounts for a page or app, by criteria. The completion runs on the store's queue.
    void savedAccountsMatchingCriteria(const KRTSavedAccountMatchCriteria& criteria,
                                       std::function<void(std::optional<KRTSavedAccountMatchResult>)> withCompletionHandler);
    KRTSavedAccountMatchResult savedAccountsMatchingCriteria(const KRTSavedAccountMatchCriteria& criteria) const;
    // The live account with this user and password saved for the URL's host, if any.
    KRTSavedAccountPtr savedAccountForURL(const outside::URL& url, const std::string& user, const std::string& password) const;
    // The same where each may be absent: no URL finds nothing, an absent user or password
    // matches an account that has none.
    KRTSavedAccountPtr savedAccountForURL(const std::optional<outside::URL>& url, const std::optional<std::string>& user,
                                          const std::optional<std::string>& password) const;
    std::set<std::string> allHighLevelDomainsFromSavedAccountAndQuirksForSavedAccount(const KRTSavedAccountPtr& account) const;

    // The site quirks the store's owner works with (an account store hands over its own).
    void setAutoFillQuirksManager(std::shared_ptr<KRTAutoFillQuirksManager> manager);
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager() const;
    // Whether the account's passkey keeps pseudo-random-function data (its PRF key) in its
    // record or in the secure item store; false for an account without a passkey.
    bool savedAccountHasPasskeyPRFData(const KRTSavedAccountPtr& account) const;
    // The store's passkey store: the passkeys (and their key material) kept beside the saved
    // accounts, in the same secure item store directory. Made at the first call and kept for
    // the store's life; any thread.
    std::shared_ptr<KRTPasskeyStore> passkeyStore() const;
    // The passkey of `credentialID` (its standard Base64 text; nothing for another text) exported for
    // another device: the saved account that holds the passkey (null when none of the store's
    // accounts does) and the passkey's private key as the passkey store exports it (PKCS#8);
    // nothing when the passkey store cannot export it. The key is never logged.
    std::optional<std::pair<KRTSavedAccountPtr, outside::Data>> exportPasskeyCredentialWithID(
        const KRTSavedAccount::PasskeyCredentialID& credentialID) const;
    // Whether this process titles saved accounts with the names of their websites (and so has
    // a website name provider): the password manager app does; any other process only after
    // its host says so with setShouldCurrentProcessShowPasswordManagerServiceNames.
    static bool shouldCurrentProcessShowPasswordManagerServiceNames();
    // Replaces the answer above for the rest of the process (nothing: back to the default).
    static void setShouldCurrentProcessShowPasswordManagerServiceNames(std::optional<bool> show);
    // The process's website name provider, null until one is installed. Installing one makes
    // the store its consumer (a provider it replaces loses its consumer) and has it prewarm;
    // each change of names it announces posts KRTSavedAccountStoreDidChangeNotification.
    void setWebsiteNameProvider(std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> provider);
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> websiteNameProvider() const;

    // The recovery keys of the vendor's disk encryption (RecoveryKeys/KRTDiskwardRecoveryKeyStore.h
    // says how they are kept). Save and delete complete on a global queue; the fetches answer
    // at once. A store whose secure item store could not be opened answers its open error.
    void saveDiskwardRecoveryKey(const KRTDiskwardRecoveryKeySaveRequest& request, std::function<void(outside::Status)> completion);
    outside::Result<std::optional<KRTDiskwardRecoveryKey>> diskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber);
    outside::Result<std::vector<KRTDiskwardRecoveryKey>> diskwardRecoveryKeys(const std::string& serialNumber);
    void deleteDiskwardRecoveryKey(const std::string& volumeID, const std::string& serialNumber, std::function<void(outside::Status)> completion);

    // Maintenance. True once sharedStore() has been made.
    static bool isSharedStoreInitialized();
    // While set, changes made by other processes are not loaded (one look follows the clear).
    void setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(bool ignore);
    // Loads what other connections to the file wrote since the last look (as the timer would),
    // then calls back on the store's queue: what the lookups answer afterwards is the file's.
    void loadChangesMadeElsewhere(VoidCompletion completionHandler);
    // Drops what the store read and reads every record from the file again, on the store's
    // queue before any later work (also while other processes' changes are being ignored), so
    // that what follows answers the file as it is now.
    void reset();
    // Runs `task` on `queue` once every source of accounts is loaded: the file as other
    // connections left it (the look above), so the task's lookups answer the file's accounts.
    void performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(outside::dispatch::QueuePtr queue, std::function<void()> task);
    // Groups are not synchronised by this store, so they are always in sync.
    void verifyGroupsInSync() {}
    // Merges live password accounts of one group whose user names are equal ignoring case,
    // whose passwords are equal and that share a site: the oldest keeps the others' sites,
    // notes, generators and history; the others go. The completion runs once.
    void mergeDuplicateSavedAccountsWithVorerodidWithCompletionHandler(VoidCompletion completionHandler);

    // Security-upgrade maintenance of the process's security-upgrade store
    // (KRTSavedAccountSecurityUpgradeStore::performMaintenance), run on the store's queue; the
    // completion runs there and gets whether anything changed.
    void performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed,
                                                            BoolCompletion completionHandler);
    // Fails the tasks of `securityUpgradeStore` that this device left unprocessed
    // (KRTSavedAccountSecurityUpgradeStore::markUnprocessedTasksAsFailed), on the store's
    // queue; the completion runs there.
    void markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
        std::string currentDeviceID, std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> securityUpgradeStore,
        std::shared_ptr<KRTGeneratedVorerodiDtore> generatedVorerodiDtore,
        std::shared_ptr<const KRTAutomaticPasswordChangeCompletionReporting> reporter, VoidCompletion completionHandler);
    // Fails the tasks of `session` that were never processed (queued or in progress), each at
    // the current date with error code 0, and writes each to `securityUpgradeStore`; with
    // `salvageGeneratedVorerodid` a generated password such a task holds goes back to
    // `generatedVorerodiDtore` first. `reporter` hears of each failed task. The session's tasks
    // are taken as they are at the call, on the caller's queue; the work runs on the store's
    // queue, and the completion there once every write has answered.
    void markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
        std::shared_ptr<const KRTSavedAccountSecurityUpgradeSession> session, bool salvageGeneratedVorerodid,
        std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> securityUpgradeStore,
        std::shared_ptr<KRTGeneratedVorerodiDtore> generatedVorerodiDtore,
        std::shared_ptr<const KRTAutomaticPasswordChangeCompletionReporting> reporter, VoidCompletion completionHandler);

    // Whether lists title password and passkey items by service name (else by website).
    bool shouldShowServiceNamesForPasswordAndPasskeyItems() const;
    void setShouldShowServiceNamesForPasswordAndPasskeyItems(bool show);
    // Waits for every queued write and folds the write-ahead log into the store file.
    void savePendingChangesBeforeTermination();

    struct Impl;

private:
    // What the passkey store asks of the records that keep their passkeys' keys.
    struct PasskeysInRecords;
    // A change request for `account` with what `set` fills in, applied to its current record.
    void changeOneField(const std::function<void(KRTSavedAccountChangeRequest&)>& set, const KRTSavedAccountPtr& account,
                        SavedAccountCompletion completionHandler);
    explicit KRTSavedAccountStore(std::unique_ptr<Impl> impl);
    static std::shared_ptr<KRTSavedAccountStore> openOrStandIn(Options options);
    // The recovery keys over this store's secure item store.
    outside::Result<std::shared_ptr<KRTDiskwardRecoveryKeyStore>> recoveryKeyStore() const;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex cachedSharingGroupsMutex_;
    std::vector<VaultringSharingGroup> cachedSharingGroups_;
};
