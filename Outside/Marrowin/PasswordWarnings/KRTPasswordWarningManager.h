// Finds the password warnings of a saved-account store: weak passwords, passwords reused on
// sites of another registrable domain and, while breach detection is on, passwords known to
// be compromised. Only live accounts with a password are checked.
//
// Known-compromised passwords are held only as keyed digests (HMAC-SHA-256 under a key made
// for this manager), never as text. Acknowledged high-priority warnings are remembered in the
// given defaults by account identifier and issue types.
//
// Work runs on the manager's serial queue "com.zantic.Marrowin.KRTPasswordWarningManager";
// completions run there. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"

namespace outside {
class Defaults;
}
class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class KRTWebsitePasswordChangeURLReliabilityService;
class KRTWebsitePasskeyAvailabilityManager;
class KRTWebsiteVerdictStore;

// A breach check's verdict on one saved account, named by its persistent identifier.
struct KRTPasswordBreachResultRecord {
    static constexpr int kResultCompromised = 3;
    std::string persistentIdentifier;
    int result = 0;
    outside::Date dateLastModified;
};

class KRTPasswordWarningManager : public std::enable_shared_from_this<KRTPasswordWarningManager> {
public:
    using WarningsCompletion = std::function<void(std::optional<std::vector<KRTPasswordWarningPtr>>, std::optional<outside::Error>)>;

    static std::shared_ptr<KRTPasswordWarningManager> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                                           std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager,
                                                           std::shared_ptr<outside::Defaults> userDefaults,
                                                           std::shared_ptr<void> highLevelDomainsProvider = nullptr,
                                                           std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore = nullptr);
    ~KRTPasswordWarningManager();
    // What the manager was made with besides the store and defaults, as it was given: the
    // provider of high-level domains and the website metadata store (none when not given).
    const std::shared_ptr<void>& highLevelDomainsProvider() const;
    const std::shared_ptr<KRTWebsiteVerdictStore>& websiteMetadataStore() const;

    // Every warning, sorted by KRTPasswordWarning::compare. The result is cached until the
    // store changes; `forcingUpdate` recomputes it regardless.
    void getAllWarningsForcingUpdate(bool forcingUpdate, WarningsCompletion completionHandler);
    void getAllWarningsForAllSavedAccountsWithCompletionHandler(std::function<void(std::vector<KRTPasswordWarningPtr>)> completionHandler);
    // Computes the warnings unless they are cached, so that later questions are answered from
    // the cache; the completion runs once they are.
    void preWarmWarningsWithCompletionHandler(std::function<void()> completionHandler);

    static constexpr const char* kAnalyticsEventName = "com.zantic.Marrowin.PasswordWarnings";
    // Tells the process's analytics logger how many warnings the last computation found
    // ("numberOfWarnings", and "numberOfWeakPasswords", "numberOfReusedPasswords",
    // "numberOfCompromisedPasswords" by issue), once per computation; nothing without a logger
    // or while no computation is cached. Never computes.
    void reportAnalyticsIfNecessary();

    bool hasUnacknowledgedHighPriorityWarnings();
    void acknowledgeHighPriorityWarnings();

    // True when one of `savedAccounts` has the same (non-empty) password as `savedAccount`.
    bool savedAccountsFromGroup(const std::vector<KRTSavedAccountPtr>& savedAccounts, const KRTSavedAccountPtr& containsPasswordFromSavedAccount) const;

    // Records a password as found in a breach (for testing and debugging).
    void debug_addPasswordBreachResultRecord(const std::string& password, std::function<void(bool)> completionHandler);
    // Records a verdict on one saved account (for testing and debugging): with the compromised
    // result, that account alone is warned about, whoever else uses its password.
    void debug_addPasswordBreachResultRecord(const KRTPasswordBreachResultRecord& record, std::function<void(bool)> completionHandler);

    // Where the warnings learn what each site named of its passkeys (the verdicts of a passkey
    // availability check): from now on each warning carries its site's, and the cached
    // warnings are made again. Null: the warnings carry none.
    void setWebsitePasskeyAvailabilityManager(std::shared_ptr<const KRTWebsitePasskeyAvailabilityManager> manager);

    // The well-known change-password address of the account's first site once a check found it
    // reliable; none before, or when it was not. The verdicts are those the website metadata
    // store keeps (KRTWebsitePasswordChangeURLReliabilityManager): the agent's daily maintenance
    // reaches them, as does checkPasswordChangeURLs. A manager made without a store reads and
    // keeps verdicts of its own, in memory.
    std::optional<outside::URL> reliableChangePasswordURLForSavedAccount(const KRTSavedAccountPtr& account) const;

    // How long a site's verdict stands before it is checked again, in seconds (30 days).
    static constexpr double kChangePasswordURLRefreshInterval = 2'592'000;
    // Checks the change-password addresses of the accounts' first sites, each site once, skipping
    // those judged within the refresh interval; a site the service is not sure about keeps its
    // earlier verdict and is asked again next time. `completion` runs once on the manager's
    // queue, with whether any site's verdict changed. The verdicts are kept in the website
    // metadata store beside the maintenance's, for every manager and process.
    void checkPasswordChangeURLs(std::vector<KRTSavedAccountPtr> accounts,
                                 std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service,
                                 std::function<void(bool changed)> completion);
    // The well-known change-password address of the account's first site, under the site's
    // own protocol and port.
    std::optional<outside::URL> debugChangePasswordURLForSavedAccount(const KRTSavedAccountPtr& account) const;

    // The strength rule behind weak-password warnings.
    static bool isWeakPassword(std::string_view password);

    struct Impl;

private:
    explicit KRTPasswordWarningManager(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
