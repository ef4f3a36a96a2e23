// The saved-credential lookups of XJLumoraCredentialStore: saved accounts and provider
// identities for an app or a page, gathered at once and joined within bounded waits.
#include <algorithm>

#include "Outside/Base/AsciiCase.h"
#include <cctype>
#include <map>
#include <mutex>
#include <unordered_set>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using outside::URL;
using outside::dispatch::Queue;
using outside::plinthor::credentialsLog;
using outside::plinthor::VerifiedApplication;
using Entries = XJWebcredshareDatabaseEntryList;
using CredentialList = XJLumoraCredentialStore::CredentialList;
using TestOptions = XJLumoraCredentialStore::TestOptions;

namespace {

// The authentication agent's answer, through its AutoFill service; one proxy for the process.
const XJLumoraCredentialStore::PasskeyRequestProbe& agentPasskeyRequestProbe() {
    static const XJLumoraCredentialStore::PasskeyRequestProbe probe = [](const std::optional<std::string>& frame, const std::string& appID,
                                                                          std::function<void(bool)> completion) {
        static const auto proxy = std::make_shared<KRTKeyminderProxy>();
        proxy->getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(frame, appID, std::move(completion));
    };
    return probe;
}

constexpr std::string_view kSettingsAppID = "com.zantic.Preferences";
constexpr std::string_view kVendorAppPrefix = "com.zantic.";

std::optional<std::string> hostOf(const std::optional<URL>& url) {
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return url->host();
}

std::optional<std::string> highLevelDomainOfHost(const std::optional<URL>& url) {
    auto host = hostOf(url);
    return host ? lumora_highLevelDomainForPasswordManager(*host) : std::nullopt;
}

// With test options, a private store: the one they carry, else a new one on the secure item
// store's testing directory (so a testing run never reads the user's accounts). Null when that
// store cannot be opened.
std::shared_ptr<KRTSavedAccountStore> storeFor(const TestOptions* options) {
    if (!options) return KRTSavedAccountStore::sharedStore();
    if (options->savedAccountStore) return options->savedAccountStore;
    KRTSavedAccountStore::Options testing;
    testing.directory = outside::vaultring::Vaultring::defaultDirectory() / "Testing";
    testing.externalChangePollInterval = outside::dispatch::Duration::zero();
    auto store = KRTSavedAccountStore::makeWithOptions(std::move(testing));
    if (!store) {
        credentialsLog().error("Could not open the testing saved-account store: {}", {outside::log::Pub(store.error().debugDescription())});
        return nullptr;
    }
    return *store;
}

std::shared_ptr<XJProviderIdentitySource> identitySourceFor(const TestOptions* options) {
    return options && options->makeIdentitySource ? options->makeIdentitySource() : XJProviderIdentitySource::makeBrokerwellSource();
}

XJAutoFillFeatureManager& featuresFor(const TestOptions* options) {
    return options && options->features ? *options->features : *XJAutoFillFeatureManager::sharedFeatureManager();
}

std::optional<std::string> groupNameOf(const KRTSavedAccount& account) {
    return account.sharedGroupID() ? std::optional(account.sharedGroupID()->rawValue) : std::nullopt;
}

XJLumoraCredentialPtr credentialFor(const KRTSavedAccount& account, std::string site, std::optional<std::string> requestedHost) {
    return std::make_shared<XJLumoraCredential>(account.user().value_or(""), account.password().value_or(""), std::move(site),
                                                account.lastModifiedDate().value_or(outside::Date{}), account.customTitle(),
                                                groupNameOf(account), std::move(requestedHost));
}

bool hasPassword(const KRTSavedAccount& account) { return account.hasPasswordCredential(); }

// The text two credentials that would read the same share: user and site ("%@@%@").
std::string usernameAndWebsiteStringFromCredential(const XJLumoraCredential& credential) {
    return credential.user() + "@" + credential.site();
}

// The join of the provider fetch and the saved-account fetch. The provider's result is written
// only under the mutex and only while no answer has been given, so a reply that comes after the
// wait has ended can never touch what the answer is being built from.
struct Join {
    std::mutex mutex;
    bool answered = false;
    bool providerDone = false;
    std::optional<CredentialList> saved;  // set once the saved part has finished
    CredentialList provider;
    XJLumoraCredentialStore::CredentialsCompletion completion;

    // Called with mutex held; gives the answer at most once.
    std::optional<CredentialList> takeAnswerIfReady(bool timedOut) {
        if (answered || !saved || (!providerDone && !timedOut)) return std::nullopt;
        answered = true;
        CredentialList all = providerDone ? provider : CredentialList{};
        all.insert(all.end(), saved->begin(), saved->end());
        return all;
    }
};

void deliver(const std::shared_ptr<Join>& join, std::optional<CredentialList> answer) {
    if (answer) join->completion(std::move(*answer));
}

}  // namespace

std::shared_ptr<XJProviderIdentitySource> XJLumoraCredentialStore::_brokerwellProxy(const TestOptions* testOptions) {
    return identitySourceFor(testOptions);
}

void XJLumoraCredentialStore::_fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                                const std::shared_ptr<XJProviderIdentitySource>& withProxy,
                                                                                IdentitiesCompletion completion) {
    withProxy->fetchPasswordCredentialIdentitiesMatchingDomains(std::move(domains), std::move(completion));
}

void XJLumoraCredentialStore::_getExternalCredentialsForAppID(const std::string& appID, const Entries& matchingWebcredshareDatabaseEntries,
                                                              const std::optional<URL>& websiteURL, bool isEntitledWebBrowser,
                                                              bool hasPasskeyRequest, std::shared_ptr<const TestOptions> testOptions,
                                                              CredentialsCompletion completion) {
    std::vector<std::string> domains;
    if (isEntitledWebBrowser && websiteURL) {
        if (auto host = hostOf(websiteURL)) {
            domains.push_back(*host);
            if (auto hld = lumora_highLevelDomainForPasswordManager(*host); hld && *hld != *host) domains.push_back(*hld);
        }
    } else {
        for (const auto& e : matchingWebcredshareDatabaseEntries) domains.push_back(e.domain());
    }
    // Provider identities saved for the app itself name the app as their service.
    if (!appID.empty()) domains.push_back(appID);
    if (domains.empty()) return completion({});

    auto proxy = _brokerwellProxy(testOptions.get());
    auto urlDomain = highLevelDomainOfHost(websiteURL);
    const bool hasHost = hostOf(websiteURL).has_value();
    auto onReply = [proxy, urlDomain, hasHost, appID, entries = matchingWebcredshareDatabaseEntries,
                    completion = std::move(completion)](std::vector<XJCredentialIdentityPtr> identities) {
        std::stable_sort(identities.begin(), identities.end(),
                         [](const auto& a, const auto& b) { return a->compareForAutoFill(*b) < 0; });
        CredentialList credentials;
        for (auto& identity : identities) {
            bool keep = !hasHost || identity->serviceIdentifierType() == XJCredentialServiceIdentifierTypeApp;
            if (!keep && urlDomain) {
                auto site = identity->site();
                auto siteDomain = site ? lumora_highLevelDomainForPasswordManager(*site) : std::nullopt;
                keep = siteDomain && outside::asciiLowercase(*siteDomain) == outside::asciiLowercase(*urlDomain);
            }
            if (keep) credentials.push_back(XJLumoraCredential::initWithExternalCredential(identity));
        }
        _sortCredentials(credentials, appID, entries, {});
        CredentialList unique;
        for (auto& c : credentials) {
            if (std::none_of(unique.begin(), unique.end(), [&](const auto& u) { return u->isEqual(*c); })) unique.push_back(std::move(c));
        }
        completion(std::move(unique));
        proxy->invalidate();
    };
    if (hasPasskeyRequest) {
        proxy->fetchAllCredentialIdentitiesMatchingDomains(std::move(domains), std::move(onReply));
    } else {
        _fetchPasswordCredentialIdentitiesMatchingDomains(std::move(domains), proxy, std::move(onReply));
    }
}

void XJLumoraCredentialStore::_fetchVaultringCredentialsIfRequiredForAppID(
    const std::string& appID, const Entries& withWebcredshareDatabaseEntries, const std::vector<std::string>& domainsAssociatedToApprovedDomainsByQuirks,
    const std::optional<URL>& websiteURL, const std::optional<std::string>& webFrameIdentifier, bool isEntitledWebBrowser,
    std::shared_ptr<const TestOptions> testOptions, CredentialsCompletion completion) {
    if (!featuresFor(testOptions.get()).shouldAutoFillVorerodidFromZanticTallykeep()) return completion({});
    auto store = storeFor(testOptions.get());
    if (!store) return completion({});
    store->performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(Queue::global(), [=] {
        // A page of a browser app is matched on the shared store, test options or not.
        if (isEntitledWebBrowser && websiteURL) {
            return completion(_credentialsForWebBrowserWithWebsiteURL(*websiteURL, webFrameIdentifier, *KRTSavedAccountStore::sharedStore()));
        }
        std::vector<std::shared_ptr<const KRTSavedAccount>> accounts;
        for (auto& a : store->savedAccounts()) {
            if (hasPassword(*a)) accounts.push_back(std::move(a));
        }
        auto credentials = _credentialsForAppID(appID, withWebcredshareDatabaseEntries, domainsAssociatedToApprovedDomainsByQuirks, websiteURL,
                                                accounts);
        _credentialsForAppWithAppID(appID, *store, [&](CredentialList appOnly) {
            credentials.insert(credentials.end(), appOnly.begin(), appOnly.end());
            _sortCredentials(credentials, appID, withWebcredshareDatabaseEntries, domainsAssociatedToApprovedDomainsByQuirks);
            completion(std::move(credentials));
        });
    });
}

void XJLumoraCredentialStore::_getCredentialsForAppWithAppID(const std::string& appID, const Entries& approvedAndValidWebcredshareDatabaseEntries,
                                                             const std::optional<URL>& websiteURL, bool isEntitledWebBrowser,
                                                             bool hasPasskeyRequest, std::shared_ptr<const TestOptions> testOptions,
                                                             CredentialsCompletion completionHandler) {
    _getCredentialsForAppWithAppID(appID, approvedAndValidWebcredshareDatabaseEntries, {}, websiteURL, std::nullopt, isEntitledWebBrowser,
                                   hasPasskeyRequest, std::move(testOptions), std::move(completionHandler));
}

void XJLumoraCredentialStore::_getCredentialsForAppWithAppID(const std::string& appID, const Entries& approvedAndValidWebcredshareDatabaseEntries,
                                                             const std::vector<std::string>& domainsAssociatedToApprovedDomainsByQuirks,
                                                             const std::optional<URL>& websiteURL,
                                                             const std::optional<std::string>& webFrameIdentifier, bool isEntitledWebBrowser,
                                                             bool hasPasskeyRequest, std::shared_ptr<const TestOptions> testOptions,
                                                             CredentialsCompletion completionHandler) {
    auto join = std::make_shared<Join>();
    join->completion = std::move(completionHandler);
    _getExternalCredentialsForAppID(appID, approvedAndValidWebcredshareDatabaseEntries, websiteURL, isEntitledWebBrowser, hasPasskeyRequest,
                                    testOptions, [join](CredentialList provider) {
                                        std::unique_lock lock(join->mutex);
                                        if (join->answered) return;  // too late: the answer went out without it
                                        join->provider = std::move(provider);
                                        join->providerDone = true;
                                        auto answer = join->takeAnswerIfReady(false);
                                        lock.unlock();
                                        deliver(join, std::move(answer));
                                    });
    _fetchVaultringCredentialsIfRequiredForAppID(
        appID, approvedAndValidWebcredshareDatabaseEntries, domainsAssociatedToApprovedDomainsByQuirks, websiteURL, webFrameIdentifier,
        isEntitledWebBrowser, testOptions, [join](CredentialList saved) {
            std::erase_if(saved, [](const auto& c) { return !lumora_isPasswordEligibleForAutoFill(c->password()); });
            std::unique_lock lock(join->mutex);
            join->saved = std::move(saved);
            auto answer = join->takeAnswerIfReady(false);
            lock.unlock();
            if (answer) return deliver(join, std::move(answer));
            Queue::global()->after(providerCredentialsTimeout, [join] {
                std::unique_lock lock(join->mutex);
                auto late = join->takeAnswerIfReady(true);
                lock.unlock();
                deliver(join, std::move(late));
            });
        });
}

bool XJLumoraCredentialStore::requesterMayVouchForDomains(const TestOptions* testOptions) {
    if (testOptions && testOptions->requester) return testOptions->requester->hasEntitlement(XJCredentialProviderSystemEntitlement);
    auto self = VerifiedApplication::forCurrentProcess(*outside::desktop::ApplicationRegistry::shared());
    return self && self->hasEntitlement(XJCredentialProviderSystemEntitlement);
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app, CredentialsCompletion completion) {
    getCredentialsForAppWithAppID(app, std::nullopt, std::nullopt, std::nullopt, nullptr, std::move(completion));
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app, const std::optional<URL>& websiteURL,
                                                            CredentialsCompletion completion) {
    getCredentialsForAppWithAppID(app, std::nullopt, std::nullopt, websiteURL, nullptr, std::move(completion));
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app,
                                                            const std::optional<std::vector<std::string>>& externallyVerifiedDomains,
                                                            CredentialsCompletion completion) {
    getCredentialsForAppWithAppID(app, std::nullopt, externallyVerifiedDomains, std::nullopt, nullptr, std::move(completion));
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app,
                                                            const std::optional<std::vector<std::string>>& externallyVerifiedDomains,
                                                            const std::optional<URL>& websiteURL, CredentialsCompletion completion) {
    getCredentialsForAppWithAppID(app, std::nullopt, externallyVerifiedDomains, websiteURL, nullptr, std::move(completion));
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app, const std::optional<std::string>& frameIdentifier,
                                                            const std::optional<std::vector<std::string>>& externallyVerifiedDomains,
                                                            const std::optional<URL>& websiteURL, CredentialsCompletion completion) {
    getCredentialsForAppWithAppID(app, frameIdentifier, externallyVerifiedDomains, websiteURL, nullptr, std::move(completion));
}

void XJLumoraCredentialStore::getCredentialsForAppWithAppID(const VerifiedApplication& app,
                                                            const std::optional<std::string>& frameIdentifier,
                                                            const std::optional<std::vector<std::string>>& externallyVerifiedDomains,
                                                            const std::optional<URL>& websiteURL,
                                                            std::shared_ptr<const TestOptions> testOptions,
                                                            CredentialsCompletion completion) {
    if (!completion) return;
    const std::string appID = app.applicationIdentifier();
    Entries verified;
    if (externallyVerifiedDomains && !externallyVerifiedDomains->empty()) {
        if (requesterMayVouchForDomains(testOptions.get())) {
            for (const auto& d : *externallyVerifiedDomains) {
                if (auto e = XJWebcredshareDatabaseEntry::_initWithDomain(d, appID, XJWebcredshareDatabaseEntry::serviceNone, true)) {
                    verified.push_back(std::move(*e));
                }
            }
        } else {
            credentialsLog().error("Ignoring web credential domains vouched for by a process without the {} entitlement",
                                   {outside::log::Pub(std::string(XJCredentialProviderSystemEntitlement))});
        }
    }

    // The agent's answer is awaited here, on the calling thread, for a bounded time. The answer
    // comes on the agent connection's own queue, never on the caller's, so the wait cannot hold
    // up the answer it waits for.
    const auto& ask = testOptions && testOptions->passkeyRequestProbe ? testOptions->passkeyRequestProbe : agentPasskeyRequestProbe();
    const auto probeTimeout = testOptions && testOptions->passkeyRequestProbeTimeout ? *testOptions->passkeyRequestProbeTimeout
                                                                                       : passkeyRequestProbeTimeout;
    const auto running = outside::dispatch::waitForOneAnswer<bool>(
        std::chrono::duration_cast<std::chrono::milliseconds>(probeTimeout),
        [&](std::function<void(bool)> done) { ask(frameIdentifier, appID, std::move(done)); });
    if (!running) credentialsLog().error("Timed out while querying for passkey request");
    const bool hasPasskeyRequest = running.value_or(false);

    const bool isEntitledWebBrowser = appIsEntitledWebBrowser(appID);
    Entries entries;
    std::vector<std::string> quirkDomains;
    _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(appID, isEntitledWebBrowser, highLevelDomainOfHost(websiteURL),
                                                                [&](Entries e, std::vector<std::string> q) {
                                                                    entries = std::move(e);
                                                                    quirkDomains = std::move(q);
                                                                });
    entries.insert(entries.end(), verified.begin(), verified.end());
    if (appID == kSettingsAppID) {
        entries.clear();
        quirkDomains.clear();
    } else if (appID.compare(0, kVendorAppPrefix.size(), kVendorAppPrefix) == 0) {
        std::erase_if(entries, [](const auto& e) { return e.service() != XJWebcredshareDatabaseEntry::serviceWebCredentials; });
        quirkDomains.clear();
    }
    _getCredentialsForAppWithAppID(appID, entries, quirkDomains, websiteURL, frameIdentifier, isEntitledWebBrowser, hasPasskeyRequest,
                                   std::move(testOptions), std::move(completion));
}

// ----- the synchronous steps

bool XJLumoraCredentialStore::_savedAccount(const KRTSavedAccount& account, const std::set<std::string>& related,
                                            const std::optional<URL>& websiteURL) {
    std::vector<std::string> candidates;
    if (auto hld = account.highLevelDomain()) candidates.push_back(*hld);
    for (const auto& site : account.additionalSites()) {
        if (KRTSavedAccountAppURL::isAppURLString(site)) continue;
        candidates.push_back(lumora_highLevelDomainForPasswordManager(site).value_or(site));
    }
    if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return related.count(c) != 0; })) return false;
    if (!hostOf(websiteURL)) return true;
    const auto urlDomain = highLevelDomainOfHost(websiteURL).value_or(*hostOf(websiteURL));
    return std::find(candidates.begin(), candidates.end(), urlDomain) != candidates.end();
}

CredentialList XJLumoraCredentialStore::_credentialsForAppID(const std::string&, const Entries& entries,
                                                            const std::vector<std::string>& quirkDomains, const std::optional<URL>& websiteURL,
                                                            const std::vector<std::shared_ptr<const KRTSavedAccount>>& savedAccounts) {
    auto related = _highLevelDomainsFromDatabaseEntries(entries);
    related.insert(quirkDomains.begin(), quirkDomains.end());
    std::optional<std::string> requestedHost = hostOf(websiteURL);
    if (!requestedHost && !entries.empty()) requestedHost = entries.front().domain();
    if (!requestedHost && !quirkDomains.empty()) requestedHost = quirkDomains.front();
    const std::string lastUsedSite = hostOf(websiteURL).value_or("");

    CredentialList credentials;
    std::vector<const KRTSavedAccount*> accountOf;
    std::map<std::string, int> counts;
    for (const auto& account : savedAccounts) {
        if (account->userIsNeverSaveMarker() || !_savedAccount(*account, related, websiteURL)) continue;
        auto c = credentialFor(*account, lumora_simplifiedSiteNameForCredentialLookup(account->userVisibleDomain()), requestedHost);
        c->setLastUsedDate(account->lastUsedDateForSite(lastUsedSite, KRTSavedAccountContext::defaultContext()));
        c->setIsDefaultForAnAssociatedDomain(std::any_of(related.begin(), related.end(), [&](const std::string& domain) {
            return account->isDefaultCredentialForFullyQualifiedHostname(domain);
        }));
        ++counts[usernameAndWebsiteStringFromCredential(*c)];
        credentials.push_back(std::move(c));
        accountOf.push_back(account.get());
    }
    // Two accounts that would read the same: show each under its own first site instead.
    for (std::size_t i = 0; i < credentials.size(); ++i) {
        const auto& c = credentials[i];
        if (counts[usernameAndWebsiteStringFromCredential(*c)] < 2) continue;
        const auto sites = accountOf[i]->sites();
        auto replacement = credentialFor(*accountOf[i], lumora_simplifiedSiteNameForCredentialLookup(sites.empty() ? "" : sites.front()),
                                         std::nullopt);
        replacement->setLastUsedDate(c->lastUsedDate());
        replacement->setIsDefaultForAnAssociatedDomain(c->isDefaultForAnAssociatedDomain());
        credentials[i] = std::move(replacement);
    }
    return credentials;
}

void XJLumoraCredentialStore::_credentialsForAppWithAppID(const std::string& appID, const KRTSavedAccountStore& store,
                                                          const CredentialsCompletion& completionHandler) {
    CredentialList credentials;
    if (appID.empty()) return completionHandler(std::move(credentials));
    const auto criteria = KRTSavedAccountMatchCriteria::criteriaForAppIdentifier(appID, KRTSavedAccountMatchOptionAssociatedDomains,
                                                                                 KRTStringQuery::queryThatMatchesEverything());
    for (const auto& match : store.savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill()) {
        const auto& account = *match.savedAccount;
        if (account.userIsNeverSaveMarker()) continue;
        auto c = credentialFor(account, account.userVisibleDomain(), std::nullopt);
        c->setLastUsedDate(account.lastUsedDateForSite(account.highLevelDomain().value_or(""), KRTSavedAccountContext::defaultContext()));
        c->setIsForAppID(true);
        credentials.push_back(std::move(c));
    }
    completionHandler(std::move(credentials));
}

CredentialList XJLumoraCredentialStore::_credentialsForWebBrowserWithWebsiteURL(const URL& websiteURL,
                                                                                 const std::optional<std::string>& webFrameIdentifier,
                                                                                 const KRTSavedAccountStore& store) {
    const KRTSavedAccountMatchOptions options = KRTSavedAccountMatchOptionExactHost | KRTSavedAccountMatchOptionSameHighLevelDomain |
                                                (webFrameIdentifier ? 0 : KRTSavedAccountMatchOptionAssociatedDomains);
    KRTSavedAccountMatchCriteria criteria(websiteURL, options, KRTStringQuery::queryThatMatchesEverything(),
                                          KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false)->associatedDomainsManager(),
                                          webFrameIdentifier);
    CredentialList credentials;
    for (const auto& match : store.savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill()) {
        const auto& account = *match.savedAccount;
        if (account.userIsNeverSaveMarker()) continue;
        credentials.push_back(credentialFor(account, lumora_simplifiedSiteNameForCredentialLookup(account.userVisibleDomain()), websiteURL.host()));
    }
    return credentials;
}

void XJLumoraCredentialStore::_sortCredentials(CredentialList& credentials, const std::optional<std::string>& appID, const Entries& entries,
                                               const std::vector<std::string>& quirkDomains) {
    DomainSets sets;
    std::unordered_set<std::string> web, links, other;
    for (const auto& e : entries) {
        auto& set = e.service() == XJWebcredshareDatabaseEntry::serviceWebCredentials ? sets.webCredentials
                    : e.service() == XJWebcredshareDatabaseEntry::serviceAppLinks     ? sets.appLinks
                                                                                       : sets.otherServices;
        if (std::find(set.begin(), set.end(), e.domain()) == set.end()) set.push_back(e.domain());
    }
    for (const auto& q : quirkDomains) {
        if (std::find(sets.otherServices.begin(), sets.otherServices.end(), q) == sets.otherServices.end()) sets.otherServices.push_back(q);
    }
    const auto names = appNamesForAppID(appID).value_or(std::vector<std::string>{});
    std::map<std::string, std::int64_t> scores;
    auto scoreOf = [&](const std::string& site) {
        auto [it, inserted] = scores.try_emplace(site, 0);
        if (inserted) it->second = _scoreForDomain(site, sets, names);
        return it->second;
    };
    std::stable_sort(credentials.begin(), credentials.end(), [&](const XJLumoraCredentialPtr& a, const XJLumoraCredentialPtr& b) {
        const auto sa = scoreOf(a->site()), sb = scoreOf(b->site());
        if (sa != sb) return sa > sb;
        const auto& da = a->lastUsedDate();
        const auto& db = b->lastUsedDate();
        if (da || db) {
            if (!da || !db) return da.has_value();
            return *da > *db;
        }
        if (a->isDefaultForAnAssociatedDomain() != b->isDefaultForAnAssociatedDomain()) return a->isDefaultForAnAssociatedDomain();
        const auto dotsA = numberOfDotsInString(a->site()), dotsB = numberOfDotsInString(b->site());
        if (dotsA != dotsB) return dotsA < dotsB;
        return outside::asciiLowercase(a->site()) < outside::asciiLowercase(b->site());
    });
}

// ----- other lookups

void XJLumoraCredentialStore::getAllCredentialsWithCompletionHandler(CredentialsCompletion completion,
                                                                     std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    Queue::global()->async([completion = std::move(completion), testOptions] {
        CredentialList credentials;
        auto store = storeFor(testOptions.get());
        for (const auto& account : store ? store->savedAccounts() : std::vector<KRTSavedAccountPtr>{}) {
            if (!hasPassword(*account) || account->userIsNeverSaveMarker() || account->sites().empty() ||
                (account->credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey)) {
                continue;
            }
            credentials.push_back(credentialFor(*account, lumora_simplifiedSiteNameForCredentialLookup(account->userVisibleDomain()), std::nullopt));
        }
        completion(std::move(credentials));
    });
}

namespace {
void sortedIdentities(std::shared_ptr<XJProviderIdentitySource> source, XJLumoraCredentialStore::IdentitiesCompletion completion,
                      const std::function<void(XJProviderIdentitySource&, XJProviderIdentitySource::FetchCompletion)>& fetch) {
    // Without the identity service there is nothing to offer, which is no error either.
    if (!source) {
        if (completion) completion({});
        return;
    }
    fetch(*source, [source, completion = std::move(completion)](std::vector<XJCredentialIdentityPtr> identities) {
        std::stable_sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) { return a->compareForAutoFill(*b) < 0; });
        if (completion) completion(std::move(identities));
        source->invalidate();
    });
}
}  // namespace

void XJLumoraCredentialStore::getExternalPasskeyCredentialIdentitiesForDomains(std::vector<std::string> domains, IdentitiesCompletion completion,
                                                                                std::shared_ptr<const TestOptions> testOptions) {
    sortedIdentities(identitySourceFor(testOptions.get()), std::move(completion), [&](XJProviderIdentitySource& s, auto done) {
        s.fetchPasskeyCredentialIdentitiesMatchingDomains(std::move(domains), std::move(done));
    });
}

void XJLumoraCredentialStore::getAllExternalPasskeyCredentialIdentitiesWithCompletionHandler(IdentitiesCompletion completion,
                                                                                            std::shared_ptr<const TestOptions> testOptions) {
    sortedIdentities(identitySourceFor(testOptions.get()), std::move(completion),
                     [&](XJProviderIdentitySource& s, auto done) { s.fetchAllPaskeyCredentialIdentitiesWithCompletion(std::move(done)); });
}

void XJLumoraCredentialStore::getOneTimeCodeCredentialsForAppWithAppID(const VerifiedApplication& app,
                                                                       const std::optional<std::vector<std::string>>& externallyVerifiedDomains,
                                                                       const std::optional<URL>& websiteURL, CredentialsCompletion completion,
                                                                       std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    const auto appID = app.applicationIdentifier();
    const bool browser = appIsEntitledWebBrowser(appID);
    const auto urlDomain = highLevelDomainOfHost(websiteURL);
    std::vector<std::string> domains;
    _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(appID, browser, urlDomain, [&](Entries entries, std::vector<std::string>) {
        for (const auto& e : entries) domains.push_back(e.domain());
    });
    if (externallyVerifiedDomains && requesterMayVouchForDomains(testOptions.get())) {
        for (const auto& d : *externallyVerifiedDomains) {
            if (std::find(domains.begin(), domains.end(), d) == domains.end()) domains.push_back(d);
        }
    }
    if (domains.empty()) {
        if (!browser || !urlDomain) return completion({});
        domains.push_back(*urlDomain);
    }
    sortedIdentities(identitySourceFor(testOptions.get()),
                     [completion](std::vector<XJCredentialIdentityPtr> identities) {
                         CredentialList credentials;
                         for (auto& i : identities) credentials.push_back(XJLumoraCredential::initWithExternalCredential(std::move(i)));
                         completion(std::move(credentials));
                     },
                     [&](XJProviderIdentitySource& s, auto done) {
                         s.fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::move(domains), std::move(done));
                     });
}

void XJLumoraCredentialStore::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
    std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion, std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    if (testOptions && testOptions->savedAccountStore)
        return testOptions->savedAccountStore->fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(std::move(completion));
    // The agent counts; the reply holds the proxy, so it lives until the agent has answered.
    auto proxy = std::make_shared<KRTKeyminderCredentialSharingGroupsProxy>();
    proxy->fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
        [proxy, completion = std::move(completion)](std::optional<std::uint64_t> count, std::optional<outside::Error> error) {
            completion(count, std::move(error));
        });
}

void XJLumoraCredentialStore::didUsePasswordForUserName(const std::string& userName, const VerifiedApplication& app,
                                                        std::shared_ptr<const TestOptions> testOptions) {
    _addBestDomainToAppCredentialWithAppID(app.applicationIdentifier(), userName, std::move(testOptions));
}

void XJLumoraCredentialStore::_addBestDomainToAppCredentialWithAppID(const std::string& appID, const std::string& userName,
                                                                     std::shared_ptr<const TestOptions> testOptions) {
    auto store = storeFor(testOptions.get());
    if (!store) return;
    // The app's accounts of that user (equal ignoring case), most recently used first.
    const auto criteria = KRTSavedAccountMatchCriteria::criteriaForAppIdentifier(appID, KRTSavedAccountMatchOptionAssociatedDomains,
                                                                                 KRTStringQuery(userName, 1));
    const auto matches = store->savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill();
    if (matches.empty()) return;
    const auto account = matches.front().savedAccount;
    bestDomainForAppID(appID, [&](std::optional<std::string> best) {
        if (best && !best->empty()) store->addAdditionalSite(*best, account, nullptr);
    });
}
