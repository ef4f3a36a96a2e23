// What the system knows of an app's websites and saved credentials, as class operations (the
// store has no instances and keeps no state):
//  - app-to-website associations: an app's approved associated domains, widened by the core
//    library's quirk tables, split by service kind, scored, and reduced to the one website
//    that best stands for the app;
//  - saved credentials for apps (see the second section);
//  - whether to offer saving an app's credential, and suggestion titles (third section).
//
// Thread contract of the association operations: none switches threads; each calls its
// completion on the calling thread before it returns, so callers may wait on them.
//
// Credential lookups block their caller only while the authentication agent is asked whether
// a passkey request runs (1.5 seconds at most, real time: not for use under a TestScheduler
// with a probe that answers through it); the provider extensions then get at most 1.5 seconds
// (on the dispatch clock), after which the lookup goes on without them. The final completion
// runs on the default global queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"
#include "Plinthor/AppCredentials/VerifiedApplication.h"
#include "Plinthor/AppCredentials/XJLumoraCredential.h"
#include "Plinthor/AppCredentials/XJWebcredshareDatabaseEntry.h"

namespace outside::desktop {
struct BundleRecord;
}
class KRTSavedAccount;
class KRTSavedAccountStore;
class XJAutoFillFeatureManager;
class XJCredentialProviderExtensionManager;
class XJProviderIdentitySource;

// What to offer when an app's user signs in.
enum XJLumoraCredentialStoreAction : std::int64_t {
    XJLumoraCredentialStoreActionNone = 0,
    XJLumoraCredentialStoreActionSave = 1,
    XJLumoraCredentialStoreActionUpdate = 2,
    XJLumoraCredentialStoreActionAlreadySaved = 3,
};

class XJLumoraCredentialStore {
public:
    XJLumoraCredentialStore() = delete;

    // ----- App-to-website associations

    // The domains of an app's entries by the kind of service they serve, each in first-seen
    // order without repeats: web credentials (7), app links (5) and every other service (1 to
    // 4 and 6).
    struct DomainSets {
        std::vector<std::string> webCredentials;
        std::vector<std::string> appLinks;
        std::vector<std::string> otherServices;
        bool empty() const { return webCredentials.empty() && appLinks.empty() && otherServices.empty(); }
    };
    using EntriesCompletion = std::function<void(XJWebcredshareDatabaseEntryList entries)>;
    using EntriesAndQuirkDomainsCompletion = std::function<void(XJWebcredshareDatabaseEntryList entries, std::vector<std::string> quirkDomains)>;

    static void getAllApprovedWebcredshareEntries(const EntriesCompletion& completion);
    static void getApprovedWebcredshareEntriesForAppWithAppID(const std::optional<std::string>& appID, const EntriesCompletion& completion);
    static void getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(const std::optional<std::string>& appID,
                                                                                  const EntriesCompletion& completion);
    static void getAllApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(const std::optional<std::string>& appID,
                                                                                     const EntriesCompletion& completion);
    static void _getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(const std::optional<std::string>& appID,
                                                                                   std::uint64_t maximumNumberOfEntriesToReturn,
                                                                                   const EntriesCompletion& completion);
    static void _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(const std::optional<std::string>& appID,
                                                                            bool appIsEntitledWebBrowser,
                                                                            const std::optional<std::string>& domain,
                                                                            const EntriesAndQuirkDomainsCompletion& completion);
    static void _approvedWebcredshareDatabaseEntriesForAppWithAppID(const std::optional<std::string>& appID,
                                                                    const EntriesCompletion& completion);
    static void _webcredshareDatabaseEntriesForAppWithAppID(const std::optional<std::string>& appID, const EntriesCompletion& completion);
    static void bestDomainForAppID(const std::optional<std::string>& appID,
                                   const std::function<void(std::optional<std::string>)>& completion);
    static void bestDomainAndAllApprovedDatabaseEntriesForAppID(
        const std::optional<std::string>& appID,
        const std::function<void(std::optional<std::string>, std::optional<XJWebcredshareDatabaseEntryList>)>& completion);

    static bool _shouldUseQuirks();
    static std::set<std::string> _highLevelDomainsFromDatabaseEntries(const XJWebcredshareDatabaseEntryList& entries);
    static DomainSets _getDomainsApprovedForWebCredentials(const XJWebcredshareDatabaseEntryList& entries);
    static std::int64_t _scoreForDomain(const std::string& domain, const DomainSets& sets, const std::vector<std::string>& appNames);
    // The best domain as a simplified site name; `allDomains`, when given, receives every
    // usable domain, best first.
    static std::optional<std::string> _bestDomainFromApprovedDomainsForWebCredentials(const DomainSets& sets, const std::optional<std::string>& appID,
                                                                     const std::vector<std::string>& appNames,
                                                                     std::vector<std::string>* allDomains = nullptr);
    static std::optional<std::string> bestDomainForAutoFillFromDomains(const std::vector<std::string>& domains,
                                                                       const std::optional<std::string>& appID);
    // The app's display names (no defined order); nothing for an absent identifier.
    static std::optional<std::vector<std::string>> appNamesForAppID(const std::optional<std::string>& appID);
    static bool appIsEntitledWebBrowser(const std::optional<std::string>& appID);
    static bool bundleRecordIsEntitledWebBrowser(const outside::desktop::BundleRecord& record);

    // ----- Saved credentials for apps

    using CredentialList = std::vector<XJLumoraCredentialPtr>;
    using CredentialsCompletion = std::function<void(CredentialList)>;
    using IdentitiesCompletion = std::function<void(std::vector<XJCredentialIdentityPtr>)>;
    // Asks the authentication agent whether a passkey assertion request runs for a frame or
    // an app; answers through its completion, once.
    using PasskeyRequestProbe = std::function<void(const std::optional<std::string>& webFrameIdentifier, const std::string& appID,
                                                   std::function<void(bool)> completion)>;

    static constexpr outside::dispatch::Duration passkeyRequestProbeTimeout = std::chrono::milliseconds(1500);
    static constexpr outside::dispatch::Duration providerCredentialsTimeout = std::chrono::milliseconds(1500);

    // What a lookup uses instead of the process's own parts. Every part left empty takes the
    // process's: the shared saved-account store, a new identity service proxy per lookup, the
    // authentication agent asked whether a passkey request runs, the shared AutoFill switches,
    // this process as the requester.
    struct TestOptions {
        std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
        std::function<std::shared_ptr<XJProviderIdentitySource>()> makeIdentitySource;
        PasskeyRequestProbe passkeyRequestProbe;
        // How long the lookup waits for the probe (passkeyRequestProbeTimeout when empty).
        std::optional<outside::dispatch::Duration> passkeyRequestProbeTimeout;
        std::shared_ptr<XJAutoFillFeatureManager> features;
        // The process asking. Domains it says it verified for the app count only when it
        // holds the system entitlement of credential identities.
        std::optional<outside::plinthor::VerifiedApplication> requester;
        std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager;
    };

    // The saved and provider credentials of `app` (for a page of a browser app: of the page's
    // URL), providers' first, then the saved ones in their scored order.
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app,
                                              const std::optional<std::string>& frameIdentifier,
                                              const std::optional<std::vector<std::string>>& externallyVerifiedAndApprovedWebcredshareDomains,
                                              const std::optional<outside::URL>& websiteURL,
                                              std::shared_ptr<const TestOptions> testOptions, CredentialsCompletion completion);
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app, CredentialsCompletion completion);
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app, const std::optional<outside::URL>& websiteURL,
                                              CredentialsCompletion completion);
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app,
                                              const std::optional<std::vector<std::string>>& externallyVerifiedAndApprovedWebcredshareDomains,
                                              CredentialsCompletion completion);
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app,
                                              const std::optional<std::vector<std::string>>& externallyVerifiedAndApprovedWebcredshareDomains,
                                              const std::optional<outside::URL>& websiteURL, CredentialsCompletion completion);
    static void getCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app,
                                              const std::optional<std::string>& frameIdentifier,
                                              const std::optional<std::vector<std::string>>& externallyVerifiedAndApprovedWebcredshareDomains,
                                              const std::optional<outside::URL>& websiteURL, CredentialsCompletion completion);
    // Every saved password credential, in the store's order.
    static void getAllCredentialsWithCompletionHandler(CredentialsCompletion completion,
                                                       std::shared_ptr<const TestOptions> testOptions = nullptr);
    static void getExternalPasskeyCredentialIdentitiesForDomains(std::vector<std::string> domains, IdentitiesCompletion completion,
                                                                 std::shared_ptr<const TestOptions> testOptions = nullptr);
    static void getAllExternalPasskeyCredentialIdentitiesWithCompletionHandler(IdentitiesCompletion completion,
                                                                              std::shared_ptr<const TestOptions> testOptions = nullptr);
    static void getOneTimeCodeCredentialsForAppWithAppID(const outside::plinthor::VerifiedApplication& app,
                                                         const std::optional<std::vector<std::string>>& externallyVerifiedAndApprovedWebcredshareDomains,
                                                         const std::optional<outside::URL>& websiteURL, CredentialsCompletion completion,
                                                         std::shared_ptr<const TestOptions> testOptions = nullptr);
    // The number of saved password and passkey accounts, as the authentication agent's
    // sharing-group service counts them (the test options' store counts its own).
    static void fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
        std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion,
        std::shared_ptr<const TestOptions> testOptions = nullptr);
    // Records the app's best website on the app's account of that user name.
    static void didUsePasswordForUserName(const std::string& userName, const outside::plinthor::VerifiedApplication& app,
                                          std::shared_ptr<const TestOptions> testOptions = nullptr);
    // The step behind it: the app's most recently used account of that user name (equal
    // ignoring case) gets the app's best domain as an additional site.
    static void _addBestDomainToAppCredentialWithAppID(const std::string& appID, const std::string& userName,
                                                       std::shared_ptr<const TestOptions> testOptions);

    // Steps of the lookup, for tests and the save rules.
    // The provider fetch and the saved-account fetch started together and joined: providers'
    // credentials first when they answer within providerCredentialsTimeout of the saved ones.
    // The first form has no quirk domains and no frame.
    static void _getCredentialsForAppWithAppID(const std::string& appID,
                                               const XJWebcredshareDatabaseEntryList& approvedAndValidWebcredshareDatabaseEntries,
                                               const std::optional<outside::URL>& websiteURL, bool isEntitledWebBrowser, bool hasPasskeyRequest,
                                               std::shared_ptr<const TestOptions> testOptions, CredentialsCompletion completionHandler);
    static void _getCredentialsForAppWithAppID(const std::string& appID,
                                               const XJWebcredshareDatabaseEntryList& approvedAndValidWebcredshareDatabaseEntries,
                                               const std::vector<std::string>& domainsAssociatedToApprovedDomainsByQuirks,
                                               const std::optional<outside::URL>& websiteURL, const std::optional<std::string>& webFrameIdentifier,
                                               bool isEntitledWebBrowser, bool hasPasskeyRequest, std::shared_ptr<const TestOptions> testOptions,
                                               CredentialsCompletion completionHandler);
    // The saved accounts' credentials (none while the AutoFill switch is off), on a global queue.
    static void _fetchVaultringCredentialsIfRequiredForAppID(const std::string& appID,
                                                             const XJWebcredshareDatabaseEntryList& withWebcredshareDatabaseEntries,
                                                             const std::vector<std::string>& domainsAssociatedToApprovedDomainsByQuirks,
                                                             const std::optional<outside::URL>& websiteURL,
                                                             const std::optional<std::string>& webFrameIdentifier, bool isEntitledWebBrowser,
                                                             std::shared_ptr<const TestOptions> testOptions, CredentialsCompletion completion);
    // Provider extensions' credentials for the entries' domains (a browser page's host) and the app.
    static void _getExternalCredentialsForAppID(const std::string& appID,
                                                const XJWebcredshareDatabaseEntryList& matchingWebcredshareDatabaseEntries,
                                                const std::optional<outside::URL>& websiteURL, bool isEntitledWebBrowser, bool hasPasskeyRequest,
                                                std::shared_ptr<const TestOptions> testOptions, CredentialsCompletion completion);
    static void _fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                  const std::shared_ptr<XJProviderIdentitySource>& withProxy,
                                                                  IdentitiesCompletion completion);
    // A new identity service proxy (the test options' source when they bring one).
    static std::shared_ptr<XJProviderIdentitySource> _brokerwellProxy(const TestOptions* testOptions);
    static CredentialList _credentialsForAppID(const std::string& appID, const XJWebcredshareDatabaseEntryList& entries,
                                               const std::vector<std::string>& quirkDomains, const std::optional<outside::URL>& websiteURL,
                                               const std::vector<std::shared_ptr<const KRTSavedAccount>>& savedAccounts);
    static void _credentialsForAppWithAppID(const std::string& appID, const KRTSavedAccountStore& store,
                                            const CredentialsCompletion& completionHandler);
    static CredentialList _credentialsForWebBrowserWithWebsiteURL(const outside::URL& websiteURL,
                                                                  const std::optional<std::string>& webFrameIdentifier,
                                                                  const KRTSavedAccountStore& store);
    static bool _savedAccount(const KRTSavedAccount& account, const std::set<std::string>& isRelatedToEntryHighLevelDomains,
                              const std::optional<outside::URL>& andWebsiteURL);
    static void _sortCredentials(CredentialList& credentials, const std::optional<std::string>& appID,
                                 const XJWebcredshareDatabaseEntryList& usingApprovedWebcredshareDatabaseEntries,
                                 const std::vector<std::string>& domainsAssociatedToApprovedDomainsByQuirks);
    // The credential-identity entitlement a requester needs for its verified domains to count.
    static bool requesterMayVouchForDomains(const TestOptions* testOptions);

    // ----- Saving app credentials and suggestion titles

    struct AllowedAction {
        XJLumoraCredentialStoreAction action = XJLumoraCredentialStoreActionNone;
        std::optional<std::string> domain;
        std::optional<std::vector<std::string>> allDomains;
        std::optional<std::vector<outside::marrowin::ProtectionSpace>> protectionSpaces;
        std::shared_ptr<const KRTSavedAccount> savedAccount;
    };
    using AllowedActionCompletion = std::function<void(AllowedAction)>;

    // Whether to offer saving (or updating) the credential the user just typed in `app`, and
    // for which website. The completion runs on a global queue, or at once when the app or the
    // switches rule saving out. (The full answer; callers outside the library ignore allDomains.)
    static void getAllowedActionForAppCredentialsWithAppID(const outside::plinthor::VerifiedApplication& app,
                                                           const std::optional<outside::URL>& websiteURL,
                                                           const std::optional<std::string>& user,
                                                           const std::optional<std::string>& password,
                                                           AllowedActionCompletion completion,
                                                           std::shared_ptr<const TestOptions> testOptions = nullptr);
    // Whether saving could be offered at all, without looking at saved accounts.
    static void getCanSaveCredentialsWithAppID(const outside::plinthor::VerifiedApplication& app,
                                               const std::optional<outside::URL>& websiteURL,
                                               std::function<void(bool canSave, std::optional<std::vector<std::string>> allDomains)> completion,
                                               std::shared_ptr<const TestOptions> testOptions = nullptr);
    static void _getAllowedActionForAppCredentialsWithAppID(const std::optional<std::string>& appID,
                                                            const std::optional<outside::URL>& websiteURL,
                                                            const std::optional<std::string>& user,
                                                            const std::optional<std::string>& password, bool shouldAnalyzeTallykeepAppState,
                                                            AllowedActionCompletion completion,
                                                            std::shared_ptr<const TestOptions> testOptions);
    static bool isAppIDEligibleForSavingVorerodid(const std::optional<std::string>& appID, bool isEnabledAsCredentialProvider);
    static const std::set<std::string, std::less<>>& _applicationIDsForAppsToNotOfferToSaveVorerodid();
    static const std::set<std::string, std::less<>>& _applicationIDsForAppsToOfferToSaveEvenIfEnabledAsCredentialProvider();
    static bool _isEnabledCredentialProviderAppID(const std::string& appID,
                                                  const std::vector<outside::desktop::ExtensionPtr>& enabledExtensions);
    static bool _isEnabledCredentialProviderApp(const outside::desktop::BundleRecord& record,
                                                const std::vector<outside::desktop::ExtensionPtr>& enabledExtensions);

    static std::string textSuggestionHeaderForCredential(const XJLumoraCredential& credential, const TestOptions* testOptions = nullptr);
    static std::string textSuggestionHeaderForExternalCredential(const XJLumoraCredential& credential,
                                                                 const TestOptions* testOptions = nullptr);
    static std::string titleForCredentialIdentity(const XJCredentialIdentity& identity, const std::optional<outside::URL>& formURL,
                                                  const TestOptions* testOptions = nullptr);
    static std::string _titleForCredentialIdentityType(std::int64_t type, const std::string& matchingSite, const std::string& providerName,
                                                       bool showCredentialProviderName, bool isForAppID);
};

// The greatest k such that k consecutive bytes of `a` equal k consecutive bytes of `b`.
std::size_t lengthOfLongestCommonSubstring(std::string_view a, std::string_view b);
std::size_t numberOfDotsInString(std::string_view s);
