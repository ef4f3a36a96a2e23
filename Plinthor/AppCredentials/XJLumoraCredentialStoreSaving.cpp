// The save rules and suggestion titles of XJLumoraCredentialStore.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/PlinthorLocalizedString.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"

using outside::URL;
using outside::dispatch::QoS;
using outside::dispatch::Queue;
using outside::plinthor::VerifiedApplication;
using Entries = XJWebcredshareDatabaseEntryList;
using AllowedAction = XJLumoraCredentialStore::AllowedAction;
using TestOptions = XJLumoraCredentialStore::TestOptions;

namespace {

std::shared_ptr<KRTSavedAccountStore> storeFor(const TestOptions* o) {
    return o && o->savedAccountStore ? o->savedAccountStore : KRTSavedAccountStore::sharedStore();
}
XJAutoFillFeatureManager& featuresFor(const TestOptions* o) {
    return o && o->features ? *o->features : *XJAutoFillFeatureManager::sharedFeatureManager();
}
std::shared_ptr<XJCredentialProviderExtensionManager> extensionsFor(const TestOptions* o) {
    return o && o->extensionManager ? o->extensionManager : XJCredentialProviderExtensionManager::sharedManager();
}

std::optional<std::string> highLevelDomainOfURL(const std::optional<URL>& url) {
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return lumora_highLevelDomainForPasswordManager(*url->host());
}

std::string format(std::string_view key, std::initializer_list<outside::Value> arguments) {
    const auto text = outside::plinthor::localizedString(key);
    auto formatted = outside::formatLocalized(text, arguments);
    return formatted ? *formatted : text;
}

// The two lookups the decision waits for, joined.
struct Pending {
    std::mutex mutex;
    int remaining = 2;
    bool eligible = true;
    Entries entries;
    bool finish() {
        std::lock_guard lock(mutex);
        return --remaining == 0;
    }
};

AllowedAction decide(const std::optional<std::string>& appID, const std::optional<URL>& websiteURL, const std::optional<std::string>& user,
                     const std::optional<std::string>& password, bool analyse, const Entries& entries, const TestOptions* options) {
    AllowedAction none;
    const auto sets = XJLumoraCredentialStore::_getDomainsApprovedForWebCredentials(entries);
    const auto urlDomain = highLevelDomainOfURL(websiteURL);
    std::optional<std::string> matchingDomain;
    if (urlDomain) {
        for (const auto& e : entries) {
            if (lumora_highLevelDomainForPasswordManager(e.domain()) == urlDomain) matchingDomain = e.domain();
        }
    }
    auto base = XJLumoraCredentialStoreActionSave;
    if (analyse) {
        const auto related = XJLumoraCredentialStore::_highLevelDomainsFromDatabaseEntries(entries);
        bool sameAppSameUser = false;
        std::vector<outside::marrowin::ProtectionSpace> spaces;
        for (const auto& account : storeFor(options)->savedAccounts()) {
            if (!account->hasPasswordCredential()) continue;
            const auto apps = account->appIdentifiersFromAdditionalSites();
            const bool sameUser = user && account->user().value_or("") == *user;
            if (!apps.empty() && appID && apps.front() == *appID && sameUser) sameAppSameUser = true;
            const bool examined = !apps.empty() || XJLumoraCredentialStore::_savedAccount(*account, related, websiteURL);
            if (!examined) continue;
            if (apps.empty() && sameUser) {
                spaces.insert(spaces.end(), account->protectionSpaces().begin(), account->protectionSpaces().end());
            }
            if (sameUser && password && account->password().value_or("") == *password) {
                AllowedAction saved;
                saved.action = XJLumoraCredentialStoreActionAlreadySaved;
                saved.protectionSpaces = spaces;
                saved.savedAccount = account;
                return saved;
            }
        }
        if (sameAppSameUser) base = XJLumoraCredentialStoreActionUpdate;
        if (!spaces.empty()) {
            AllowedAction update;
            update.action = XJLumoraCredentialStoreActionUpdate;
            update.protectionSpaces = std::move(spaces);
            return update;
        }
    }
    if (websiteURL) {
        if (!matchingDomain) return none;
        AllowedAction save;
        save.action = XJLumoraCredentialStoreActionSave;
        save.domain = matchingDomain;
        return save;
    }
    std::vector<std::string> all;
    auto best = XJLumoraCredentialStore::_bestDomainFromApprovedDomainsForWebCredentials(
        sets, appID, XJLumoraCredentialStore::appNamesForAppID(appID).value_or(std::vector<std::string>{}), &all);
    if (best) {
        AllowedAction save;
        save.action = XJLumoraCredentialStoreActionSave;
        save.domain = best;
        save.allDomains = std::move(all);
        return save;
    }
    if (appID && !appID->empty()) {
        AllowedAction plain;
        plain.action = base;
        return plain;
    }
    return none;
}

}  // namespace

const std::set<std::string, std::less<>>& XJLumoraCredentialStore::_applicationIDsForAppsToNotOfferToSaveVorerodid() {
    static const std::set<std::string, std::less<>> ids{
        "com.zantic.Preferences",    "ZNTC000000.com.zantic.DeviceLocator", "com.zantic.AccountSetup",
        "com.zantic.WatchCompanion", "com.zantic.PurchaseApproval",         "com.zantic.Documents",
    };
    return ids;
}

const std::set<std::string, std::less<>>& XJLumoraCredentialStore::_applicationIDsForAppsToOfferToSaveEvenIfEnabledAsCredentialProvider() {
    static const std::set<std::string, std::less<>> ids{
        "ZNTC000000.com.zantic.Tallykeep", "ZNTC000000.com.zantic.Lumora", "ZNTC000000.com.zantic.Passwords"};
    return ids;
}

bool XJLumoraCredentialStore::isAppIDEligibleForSavingVorerodid(const std::optional<std::string>& appID, bool isEnabledAsCredentialProvider) {
    if (!appID || appID->empty()) return false;
    if (isEnabledAsCredentialProvider) return _applicationIDsForAppsToOfferToSaveEvenIfEnabledAsCredentialProvider().count(*appID) != 0;
    return _applicationIDsForAppsToNotOfferToSaveVorerodid().count(*appID) == 0;
}

bool XJLumoraCredentialStore::_isEnabledCredentialProviderApp(const outside::desktop::BundleRecord& record,
                                                              const std::vector<outside::desktop::ExtensionPtr>& enabledExtensions) {
    if (record.bundleIdentifier.empty()) return false;
    return std::any_of(enabledExtensions.begin(), enabledExtensions.end(),
                       [&](const auto& e) { return xj_bundleIdentifierForContainingApp(*e) == record.bundleIdentifier; });
}

bool XJLumoraCredentialStore::_isEnabledCredentialProviderAppID(const std::string& appID,
                                                                const std::vector<outside::desktop::ExtensionPtr>& enabledExtensions) {
    auto record = outside::desktop::ApplicationRegistry::shared()->recordForApplicationIdentifier(appID);
    return record && _isEnabledCredentialProviderApp(*record, enabledExtensions);
}

void XJLumoraCredentialStore::_getAllowedActionForAppCredentialsWithAppID(const std::optional<std::string>& appID,
                                                                          const std::optional<URL>& websiteURL,
                                                                          const std::optional<std::string>& user,
                                                                          const std::optional<std::string>& password, bool analyse,
                                                                          AllowedActionCompletion completion,
                                                                          std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    if (appID && _applicationIDsForAppsToNotOfferToSaveVorerodid().count(*appID)) return completion({});
    if (!featuresFor(testOptions.get()).shouldAutoFillVorerodidFromZanticTallykeep()) return completion({});
    // A user name arrives typed as text, so the refusal of a user name of another type (logged
    // "Attempted to submit credential with user name that is not a string") has no case here.

    auto pending = std::make_shared<Pending>();
    auto decideWhenReady = [=] {
        if (!pending->finish()) return;
        Queue::global(QoS::UserInitiated)->async([=] {
            if (!pending->eligible) return completion({});
            completion(decide(appID, websiteURL, user, password, analyse, pending->entries, testOptions.get()));
        });
    };
    if (appID) {
        extensionsFor(testOptions.get())->getEnabledExtensionsWithCompletion(
            [pending, appID, decideWhenReady](std::vector<outside::desktop::ExtensionPtr> enabled, std::optional<outside::Error>) {
                {
                    std::lock_guard lock(pending->mutex);
                    pending->eligible = isAppIDEligibleForSavingVorerodid(appID, _isEnabledCredentialProviderAppID(*appID, enabled));
                }
                decideWhenReady();
            });
    } else {
        decideWhenReady();
    }
    _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(appID, appIsEntitledWebBrowser(appID), highLevelDomainOfURL(websiteURL),
                                                                [&](Entries entries, std::vector<std::string>) {
                                                                    std::lock_guard lock(pending->mutex);
                                                                    pending->entries = std::move(entries);
                                                                });
    decideWhenReady();
}

void XJLumoraCredentialStore::getAllowedActionForAppCredentialsWithAppID(const VerifiedApplication& app, const std::optional<URL>& websiteURL,
                                                                         const std::optional<std::string>& user,
                                                                         const std::optional<std::string>& password,
                                                                         AllowedActionCompletion completion,
                                                                         std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    _getAllowedActionForAppCredentialsWithAppID(app.applicationIdentifier(), websiteURL, user, password, true,
                                                [completion](AllowedAction a) {
                                                    a.allDomains.reset();
                                                    completion(std::move(a));
                                                },
                                                std::move(testOptions));
}

void XJLumoraCredentialStore::getCanSaveCredentialsWithAppID(
    const VerifiedApplication& app, const std::optional<URL>& websiteURL,
    std::function<void(bool, std::optional<std::vector<std::string>>)> completion, std::shared_ptr<const TestOptions> testOptions) {
    if (!completion) return;
    _getAllowedActionForAppCredentialsWithAppID(app.applicationIdentifier(), websiteURL, std::nullopt, std::nullopt, false,
                                                [completion](AllowedAction a) {
                                                    completion(a.action != XJLumoraCredentialStoreActionNone, std::move(a.allDomains));
                                                },
                                                std::move(testOptions));
}

// ----- titles

std::string XJLumoraCredentialStore::_titleForCredentialIdentityType(std::int64_t type, const std::string& site, const std::string& provider,
                                                                     bool show, bool isForAppID) {
    switch (type) {
        case XJCredentialIdentityTypeOneTimeCode:
            return show ? format("verification code for %@ \u2014 %@", {site, provider})
                        : format("Suggestion bar one-time code header for specific website", {site});
        case XJCredentialIdentityTypePasskey:
            return show ? format("passkey for %@ \u2014 %@", {site, provider}) : format("Suggestion bar passkey header for specific website", {site});
        case XJCredentialIdentityTypePassword: {
            const bool forApp = site.empty() && isForAppID;
            if (show) return forApp ? format("password for this app \u2014 %@", {provider}) : format("password for %@ \u2014 %@", {site, provider});
            return forApp ? format("Third party password header for specific app", {})
                          : format("Third party password header for specific website", {site});
        }
        default:
            return {};
    }
}

std::string XJLumoraCredentialStore::titleForCredentialIdentity(const XJCredentialIdentity& identity, const std::optional<URL>& formURL,
                                                                const TestOptions* testOptions) {
    const bool show = featuresFor(testOptions).shouldAutoFillVorerodidFromZanticTallykeep() ||
                      extensionsFor(testOptions)->getEnabledExtensionsSynchronously().size() > 1;
    const bool forApp = identity.serviceIdentifierType() == XJCredentialServiceIdentifierTypeApp;
    const std::string site = forApp ? identity.serviceDisplayName().value_or("") : identity.site().value_or("");
    const auto state = identity.owningExtensionState();
    const std::string provider = state ? state->localizedDisplayName().value_or("") : std::string();
    const auto type = identity.type();
    if (formURL && formURL->host() && outside::plinthor::equalsIgnoringCase(*formURL->host(), site)) {
        switch (type) {
            case 0: return {};
            case XJCredentialIdentityTypePassword:
                return show ? format("password for this website \u2014 %@", {provider}) : format("Third party password header for current website", {});
            case XJCredentialIdentityTypePasskey:
                return show ? format("passkey for this website \u2014 %@", {provider}) : format("Third party passkey header for current website", {});
            case XJCredentialIdentityTypeOneTimeCode:
                return show ? format("verification code for this website \u2014 %@", {provider})
                            : format("Third party one-time code header for current website", {});
            default: break;
        }
    }
    return _titleForCredentialIdentityType(type, site, provider, show, forApp);
}

std::string XJLumoraCredentialStore::textSuggestionHeaderForExternalCredential(const XJLumoraCredential& credential, const TestOptions* testOptions) {
    return credential.externalCredential() ? titleForCredentialIdentity(*credential.externalCredential(), std::nullopt, testOptions) : std::string();
}

std::string XJLumoraCredentialStore::textSuggestionHeaderForCredential(const XJLumoraCredential& credential, const TestOptions* testOptions) {
    if (credential.isExternal()) return textSuggestionHeaderForExternalCredential(credential, testOptions);
    const bool show = !extensionsFor(testOptions)->getEnabledExtensionsSynchronously().empty();
    return _titleForCredentialIdentityType(XJCredentialIdentityTypePassword, credential.site(),
                                           outside::plinthor::localizedString("Tallykeep (app name)"), show, credential.isForAppID());
}
