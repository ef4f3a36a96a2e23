// The credential identities of one credential provider, kept in one SQLite file
// ("Identities.db", schema version 6). Only the identity service opens stores; it saves,
// replaces and removes a provider's identities and fetches them by kind or by domain. Domain
// matching is the SQL function "xj_identity_matches_domains": a row matches when its domain,
// URL host or app identifier falls under the same high-level domain as one of the requested
// domains. Each row keeps its match key (the high-level domain or app identifier the function
// reads) in the indexed column match_domain, so a lookup reads only the rows that can match.
// High-level domains follow the public suffix list, which changes: the file records the list
// its keys were computed with (table match_key_source), and an open with another list
// computes every key again before any other work.
//
// Queue contract: every operation runs on the store's database queue, one at a time, and calls
// its completion there. Operations asked for before the open has finished wait for it; after a
// failed open they find no database (writes answer false, fetches answer empty lists). A fetch
// by domains asked for from outside the queue while the queue is idle runs at once, as the
// queue's item, on the caller's thread: its completion may then run before the call returns.
// Create with std::make_shared; any thread may call the public methods.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/SQLite/KRTSQLiteStore.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class KRTSQLiteStatementCache;
class KRTSQLiteRow;

class XJExternalCredentialIdentityStore : public KRTSQLiteStore {
public:
    static constexpr std::int32_t currentSchemaVersion = 6;
    static constexpr const char* databaseFileName = "Identities.db";

    using IdentityList = std::vector<XJCredentialIdentityPtr>;
    using SuccessCompletion = std::function<void(bool success)>;
    using FetchCompletion = std::function<void(IdentityList identities)>;

    explicit XJExternalCredentialIdentityStore(std::filesystem::path url, std::int64_t protectionType = 2);
    ~XJExternalCredentialIdentityStore() override;

    // How the file is protected at rest (2: until the user first unlocks). Recorded for the
    // stores that care; files here are owner-only whatever the value.
    std::int64_t protectionType() const { return protectionType_; }

    // Opens through the base; on success registers the domain-matching function and prepares
    // the statement cache, then lets waiting operations run. The completion gets the status.
    void openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded, bool fallBackToMemoryStoreIfError,
                               std::int64_t lockingPolicy, std::function<void(std::int64_t status)> completionHandler);

    // Writes run without a completion too.
    void saveCredentialIdentities(IdentityList identities, SuccessCompletion completion);
    // One transaction: the old identities go only when the new ones are all saved.
    void replaceCredentialIdentitiesWithIdentities(IdentityList identities, SuccessCompletion completion);
    void removeAllCredentialIdentitiesWithCompletion(SuccessCompletion completion);
    void removeCredentialIdentities(IdentityList identities, SuccessCompletion completion);

    // Fetches do nothing without a completion. Results come in table order.
    void fetchCredentialIdentitiesWithCompletion(FetchCompletion completion);
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion);
    void fetchAllPasskeyCredentialIdentitiesWithCompletion(FetchCompletion completion);
    // True when the store holds no row.
    void fetchStoreEmptyStateWithCompletion(std::function<void(bool isEmpty)> completion);

protected:
    std::int32_t _currentSchemaVersion() override { return currentSchemaVersion; }
    int _createFreshDatabaseSchema() override;
    int _migrateToSchemaVersion(std::int32_t version) override;
    void _databaseWillClose() override;

private:
    // Runs `work` on the database queue once the open has finished.
    void enqueue(std::function<void()> work);
    bool openFinished();
    void fetchByDomains(std::vector<std::string> domains, std::int64_t type, FetchCompletion completion);
    int recoverIdentityTypes();
    // Adds the match_domain column and its index, and fills it in for every row.
    int addMatchDomains();
    // Sets every row's match key to what this process computes; `changed` counts the rows
    // whose key was another.
    int recomputeMatchKeys(std::size_t& changed);
    // When the keys were computed with another public suffix list (or none is recorded),
    // computes them again and records this one, in one transaction.
    void refreshMatchKeysIfTheListChanged();
    int saveIdentities(const IdentityList& identities);
    int insertIdentity(XJCredentialIdentity& identity);
    int updateIdentity(XJCredentialIdentity& identity, std::int64_t row);
    std::int64_t findRow(const XJCredentialIdentity& identity);
    bool saveInTransaction(const IdentityList& identities);
    int deleteAllRows();
    void vacuum();
    // The identities of one kind whose service matches one of `domains`.
    IdentityList fetchMatchingDomains(const std::vector<std::string>& domains, std::int64_t type);
    IdentityList fetchWithType(std::int64_t type);
    static XJCredentialIdentityPtr identityFromRow(const KRTSQLiteRow& row);

    const std::int64_t protectionType_;
    // Touched on the database queue only; present while the database is open.
    std::unique_ptr<KRTSQLiteStatementCache> statements_;

    std::mutex pendingMutex_;
    // Guarded by pendingMutex_: work asked for before the open finished, in order.
    bool openFinished_ = false;
    std::vector<std::function<void()>> pending_;
};
