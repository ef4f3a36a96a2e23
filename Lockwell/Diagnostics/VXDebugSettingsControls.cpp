#include "Lockwell/Diagnostics/VXDebugSettingsControls.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXSaveAccountRequest.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordEvaluationsCacheStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

using namespace outside::ui;

namespace debug_pane {
namespace {

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// `work` for the main queue, run under `proxy`: the dependency proxy its run began under, so a
// later step reads the same dependencies as the first one wherever the answer before it came from.
void onMainUnder(const VXDependencyStoreProxy& proxy, std::function<void()> work) {
    onMain([proxy, work = std::move(work)] {
        VXDependencyStoreProxy::Scope scope(proxy);
        work();
    });
}

std::string decimalWithTwoDigits(double value, const char* localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    format->setMinimumFractionDigits(2);
    format->setMaximumFractionDigits(2);
    icu::UnicodeString text;
    format->format(value, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A status line under a control: the progress text while busy, else the last result.
Element statusLine(bool busy, const std::string& progress, const std::string& result) {
    if (busy) return Text(progress).font(Font{Font::Style::subheadline}).foregroundStyle(Color{Color::Kind::gray});
    if (result.empty()) return EmptyView();
    return Text(result).font(Font{Font::Style::caption}.monospacedFont()).foregroundStyle(Color::secondary()).textSelection(true);
}

Element column(std::vector<Element> children) { return VStack(std::move(children), 4, HorizontalAlignment::leading); }

// The end of a check, on the checking manager's queue: its busy flag is lowered on the main queue.
std::function<void()> checkEnded(std::shared_ptr<outside::Observable<bool>> busy, std::function<void()> done) {
    return [busy, done] {
        onMain([busy, done] {
            busy->set(false);
            if (done) done();
        });
    };
}

}  // namespace
}  // namespace debug_pane

std::string VXSecurityRecommendationsReport(double elapsedMilliseconds, const std::vector<KRTPasswordWarningPtr>& warnings,
                                            const char* localeName) {
    std::string report = "Execution time: " + debug_pane::decimalWithTwoDigits(elapsedMilliseconds, localeName) + " ms\n";
    report += "Number of warnings: " + std::to_string(warnings.size()) + "\n";
    std::map<std::string, std::size_t> bySeverity, byIssue;
    for (const auto& warning : warnings) {
        if (!warning) continue;
        ++bySeverity[KRTPasswordWarningSeverityDebugDescription(warning->severity())];
        for (const auto& name : KRTPasswordWarningIssueTypesDebugDescriptions(warning->issueTypes())) ++byIssue[name];
    }
    auto block = [&report](const char* heading, const std::map<std::string, std::size_t>& counts) {
        if (counts.empty()) return;
        report += std::string("\n") + heading + "\n";
        for (const auto& [name, count] : counts) report += "  " + name + ": " + std::to_string(count) + "\n";
    };
    block("Warnings by severity:", bySeverity);
    block("Warnings by issue type:", byIssue);
    return report;
}

std::string VXCheckProgressText(const std::string& label, long long done, long long total) {
    if (done == total) return "Writing to disk…";
    return "Checked " + label + ": " + std::to_string(done) + " of " + std::to_string(total);
}

std::string VXDebugSiteAccountUserName(VXAutomaticPasswordChangeDebugSite site) {
    return "tester+" + std::string(site.rawValue()) + "@example.com";
}

VXDebugSettingsControls::VXDebugSettingsControls()
    : debugSettingsManager(VXDependency<std::shared_ptr<VXDebugSettingsManager>>{VXDependencyKeyPaths::debugSettingsManager}.get()) {}

void VXDebugSettingsControls::runSecurityRecommendations(Done done) const {
    auto s = *this;
    s.isRunningSecurityRecommendations->set(true);
    s.securityRecommendationsResults->set({});
    auto manager = KRTPasswordWarningManager::make(KRTSavedAccountStore::sharedStore(), autoFillQuirksManager.get(), nullptr);
    const auto started = outside::dispatch::now();
    manager->getAllWarningsForcingUpdate(true, [s, started, done](std::optional<std::vector<KRTPasswordWarningPtr>> warnings,
                                                                         std::optional<outside::Error> error) {
        const double elapsed = std::chrono::duration<double, std::milli>(outside::dispatch::now() - started).count();
        std::string result = warnings ? VXSecurityRecommendationsReport(elapsed, *warnings)
                                      : "Error: " + (error ? error->localizedDescription() : std::string()) + "\n";
        debug_pane::onMain([s, result, done] {
            s.securityRecommendationsResults->set(result);
            s.isRunningSecurityRecommendations->set(false);
            if (done) done();
        });
    });
}

void VXDebugSettingsControls::startMainActorTask(std::function<void(const VXDebugSettingsControls&)> operation) const {
    // The copy shares the pane's states; nothing keeps, awaits or cancels the task.
    debug_pane::onMain([pane = *this, operation = std::move(operation)] { operation(pane); });
}

void VXDebugSettingsControls::updateCheckProgress(const std::string& label, long long done, long long total,
                                                  const std::shared_ptr<outside::Observable<std::string>>& into) {
    // Called on the checking manager's queue: each text reaches the pane on the main queue, in
    // the order of the calls.
    debug_pane::onMain([into, text = VXCheckProgressText(label, done, total)] { into->set(text); });
}

void VXDebugSettingsControls::runPasskeyAvailabilityCheck(Done done) const {
    auto s = *this;
    s.isCheckingPasskeyAvailability->set(true);
    s.passkeyAvailabilityProgressText->set("Starting…");
    auto metadata = KRTPasswordManagerWebsiteMetadataEntry::store(false);
    auto savedAccountStore = KRTSavedAccountStore::sharedStore();
    auto service = heldPasskeyEndpointsService_;
    if (!service)
        service = std::make_shared<KRTWebsitePasskeyEndpointsService>(KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(),
                                                                      2048, 65536, std::chrono::seconds(6));
    auto manager = KRTWebsitePasskeyAvailabilityManager::make(savedAccountStore, metadata, std::move(service), checkBatchSize, checkRefreshInterval);
    auto progress = s.passkeyAvailabilityProgressText;
    // The manager keeps itself until it has finished.
    manager->checkWebsitePasskeyAvailability(
        [progress](const std::string& label, long long checked, long long total) { updateCheckProgress(label, checked, total, progress); },
        [end = debug_pane::checkEnded(s.isCheckingPasskeyAvailability, done), manager] { end(); });
}

void VXDebugSettingsControls::runPasswordChangeURLCheck(Done done) const {
    auto s = *this;
    s.isCheckingPasswordChangeURLs->set(true);
    s.passwordChangeURLProgressText->set("Starting…");
    auto metadata = KRTPasswordManagerWebsiteMetadataEntry::store(false);
    auto savedAccountStore = KRTSavedAccountStore::sharedStore();
    auto quirks = autoFillQuirksManager.get();
    auto service = heldChangePasswordURLService_;
    if (!service)
        service = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
            KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(), std::chrono::seconds(6));
    auto manager = KRTWebsitePasswordChangeURLReliabilityManager::make(savedAccountStore, quirks, metadata, std::move(service),
                                                                       KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled(),
                                                                       checkBatchSize, checkRefreshInterval);
    auto progress = s.passwordChangeURLProgressText;
    manager->checkPasswordChangeURLs(
        [progress](const std::string& label, long long checked, long long total) { updateCheckProgress(label, checked, total, progress); },
        [end = debug_pane::checkEnded(s.isCheckingPasswordChangeURLs, done), manager] { end(); });
}

void VXDebugSettingsControls::addDebugSiteAccounts(std::vector<VXAutomaticPasswordChangeDebugSite> sites, Done done) const {
    auto s = *this;
    s._isModifyingDebugAccounts->set(true);
    s._modifyDebugAccountsResults->set({});
    struct Gathering {
        std::size_t waiting = 0;
        std::vector<VXAccount> added;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->waiting = sites.size();
    auto finish = [s, gathering, done] {
        const std::size_t n = gathering->added.size();
        s._modifyDebugAccountsResults->set(n == 1  ? "Added account for " + gathering->added.front().effectiveTitle()
                                          : n > 1 ? "Added " + std::to_string(n) + " sites"
                                                  : std::string("No accounts added"));
        s._isModifyingDebugAccounts->set(false);
        if (done) done();
    };
    if (sites.empty() || !accountStore.get()) return debug_pane::onMain(finish);
    for (const auto& site : sites) {
        addDebugSiteAccount(site, [gathering, finish](std::optional<VXAccount> account) {
            if (account) gathering->added.push_back(std::move(*account));
            if (--gathering->waiting == 0) debug_pane::onMain(finish);
        });
    }
}

void VXDebugSettingsControls::addDebugSiteAccount(const VXAutomaticPasswordChangeDebugSite& site,
                                                  std::function<void(std::optional<VXAccount>)> done) const {
    auto store = accountStore.get();
    if (!store) return done(std::nullopt);
    const auto url = outside::URL::parse(site.baseURL());
    const std::string host = url && url->host() ? *url->host() : std::string();
    VXSaveAccountRequest request{VXDebugSiteAccountUserName(site), "pelmax5", host, "", std::string(site.displayName()), std::nullopt, std::nullopt};
    store->saveAccount(request, std::move(done));
}

void VXDebugSettingsControls::removeAllDebugSiteAccounts(Done done) const {
    auto s = *this;
    s._isModifyingDebugAccounts->set(true);
    s._modifyDebugAccountsResults->set({});
    auto store = accountStore.get();
    std::vector<VXAccount> debugAccounts;
    if (store) {
        for (const auto& account : store->accounts.get()) {
            auto saved = account.savedAccount();
            if (saved && VXAutomaticPasswordChangeManager::isDebugAccountForAutomaticPasswordChange(*saved)) debugAccounts.push_back(account);
        }
    }
    auto finish = [s, done](std::string result) {
        s._modifyDebugAccountsResults->set(std::move(result));
        s._isModifyingDebugAccounts->set(false);
        if (done) done();
    };
    if (debugAccounts.empty()) return finish("No accounts to delete");
    const std::size_t count = debugAccounts.size();
    // The store as the dependency names it now, which may have changed since the list was read.
    store = accountStore.get();
    if (!store) return finish("Failed to delete all accounts: no account store");
    store->deleteAccounts(std::move(debugAccounts), [finish, count](const std::optional<VXBulkOperationProgress::Error>& error) {
        std::string result = error ? "Failed to delete all accounts: " + error->logDescription() : "Deleted " + std::to_string(count) + " accounts";
        debug_pane::onMain([finish, result] { finish(result); });
    });
}

void VXDebugSettingsControls::clearDontChangeVorerodiDettings(Done done) const {
    auto s = *this;
    s._isClearingDontChangeVorerodiDettings->set(true);
    s._clearDontChangeVorerodiDettingsResults->set({});
    auto store = accountStore.get();
    auto pending = std::make_shared<std::vector<KRTSavedAccountPtr>>();
    if (store) {
        for (const auto& account : store->accounts.get()) {
            auto saved = account.savedAccount();
            if (!saved) continue;
            // Only an account that says it supports automatic changes is left alone; one
            // without upgrade info gets the cleared info too.
            const auto& info = saved->automaticSecurityUpgradeInfo();
            if (info && info->supportsAutomaticUpgrades) continue;
            pending->push_back(saved);
        }
    }
    struct Clearing {
        std::size_t next = 0;
        std::size_t cleared = 0;
    };
    auto clearing = std::make_shared<Clearing>();
    auto dependency = accountStore;
    const VXDependencyStoreProxy proxy = VXDependencyStoreProxy::current();
    // One save after the other, each waiting for the store's answer; only a save the store
    // was asked for counts as cleared.
    auto next = std::make_shared<std::function<void()>>();
    *next = [s, pending, clearing, dependency, proxy, next, done] {
        if (clearing->next == pending->size()) {
            const std::size_t n = clearing->cleared;
            s._clearDontChangeVorerodiDettingsResults->set(n == 0 ? std::string("No accounts had the setting enabled")
                                                                 : "Cleared setting for " + std::to_string(n) + " account" + (n == 1 ? "" : "s"));
            s._isClearingDontChangeVorerodiDettings->set(false);
            *next = nullptr;
            if (done) done();
            return;
        }
        auto saved = (*pending)[clearing->next++];
        // Only the setting is lifted: the clone keeps the last error and its date.
        const KRTAutomaticSecurityUpgradeInfo info =
            saved->automaticSecurityUpgradeInfo().value_or(KRTAutomaticSecurityUpgradeInfo{}).clone(true, std::nullopt, std::nullopt);
        auto store = dependency.get();
        auto savedStore = store ? store->savedAccountStore() : nullptr;
        if (!savedStore) return debug_pane::onMainUnder(proxy, *next);
        ++clearing->cleared;
        savedStore->saveAutomaticSecurityUpgradeInfo(info, saved, [next, proxy](auto&&...) { debug_pane::onMainUnder(proxy, *next); });
    };
    debug_pane::onMainUnder(proxy, *next);
}

void VXDebugSettingsControls::deleteAllGeneratedVorerodid() const {
    const auto& generated = KRTGeneratedVorerodiDtore::sharedStore();
    if (generated) generated->debug_removeAll();
}

void VXDebugSettingsControls::deleteAllSavedWebsiteMetadata() const {
    auto store = accountStore.get();
    auto savedStore = store ? store->savedAccountStore() : nullptr;
    if (!savedStore) return;
    HZDeleteAllPersistedWebsiteNames(*savedStore);
}

void VXDebugSettingsControls::deleteAllSecurityUpgradeHistory(Done done) const {
    auto dependency = automaticPasswordChangeManager;
    const VXDependencyStoreProxy proxy = VXDependencyStoreProxy::current();
    auto reload = [dependency, proxy, done] {
        VXDependencyStoreProxy::Scope scope(proxy);
        if (auto manager = dependency.get()) manager->loadPastSessionState([done] { if (done) debug_pane::onMain(done); });
        else if (done) debug_pane::onMain(done);
    };
    const auto& upgrades = KRTSavedAccountSecurityUpgradeStore::shared();
    if (!upgrades) return reload();
    // A failed deletion is not reported; the history is reloaded all the same.
    upgrades->deleteAllTasksAndSessions([reload](auto&&...) { debug_pane::onMain(reload); });
}

void VXDebugSettingsControls::deletePasswordEvaluationsCache() const {
    startMainActorTask([](const VXDebugSettingsControls&) {
        // A queue of its own for each deletion; the store lives until its clear has run.
        auto queue = outside::dispatch::Queue::makeSerial("com.zantic.tallykeep.debug");
        auto cacheStore = std::make_shared<KRTPasswordEvaluationsCacheStore>(false, queue);
        cacheStore->clearAllPasswordEvaluations([cacheStore] {});
    });
}

namespace debug_pane {
namespace {

using Manager = VXDebugSettingsManager;

// A switch of the manager; the pane is drawn again after each write.
Element managerToggle(const char* title, const std::shared_ptr<Manager>& manager, Manager::SwitchGetter get, Manager::SwitchSetter set,
                      const std::function<void()>& invalidate) {
    auto binding = Manager::switchBinding(manager, get, set);
    return Toggle(Text(title), Binding<bool>([binding] { return binding.get(); },
                                             [binding, invalidate](bool on) {
                                                 binding.set(on);
                                                 invalidate();
                                             }));
}

// A flag the manager keeps in memory; the binding holds the manager, not only its member.
Element flagToggle(const char* title, const std::shared_ptr<Manager>& manager, VXDebugFlag<bool> Manager::*flag) {
    return Toggle(Text(title), Binding<bool>([manager, flag] { return ((*manager).*flag).get(); },
                                             [manager, flag](bool on) { ((*manager).*flag).set(on); }));
}

// A check's button and, only while it runs, its progress below it.
Element checkColumn(Element button, bool checking, const std::string& progress) {
    return VStack({std::move(button).disabled(checking),
                   checking ? Text(progress).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()) : EmptyView()},
                  std::nullopt, HorizontalAlignment::leading);
}

Element section(const char* header, std::vector<Element> children) { return Section(std::move(children), Text(header)); }

}  // namespace
}  // namespace debug_pane

Element VXDebugSettingsControls::body(Context& cx) const {
    using namespace debug_pane;
    auto manager = debugSettingsManager;
    if (!manager) return EmptyView();
    // The ten view states, each kept for the view's life.
    VXDebugSettingsControls pane = *this;
    auto keep = [&cx](const char* name, auto& state) {
        using State = std::remove_reference_t<decltype(state)>;
        state = cx.lazyState<State>(name, [&state] { return state; }).get();
    };
    keep("_isModifyingDebugAccounts", pane._isModifyingDebugAccounts);
    keep("_modifyDebugAccountsResults", pane._modifyDebugAccountsResults);
    keep("_isClearingDontChangeVorerodiDettings", pane._isClearingDontChangeVorerodiDettings);
    keep("_clearDontChangeVorerodiDettingsResults", pane._clearDontChangeVorerodiDettingsResults);
    keep("isRunningSecurityRecommendations", pane.isRunningSecurityRecommendations);
    keep("securityRecommendationsResults", pane.securityRecommendationsResults);
    keep("isCheckingPasskeyAvailability", pane.isCheckingPasskeyAvailability);
    keep("passkeyAvailabilityProgressText", pane.passkeyAvailabilityProgressText);
    keep("isCheckingPasswordChangeURLs", pane.isCheckingPasswordChangeURLs);
    keep("passwordChangeURLProgressText", pane.passwordChangeURLProgressText);
    const VXDebugSettingsControls& s = pane;
    observe(cx, manager->objectWillChange);
    const bool modifying = observe(cx, *s._isModifyingDebugAccounts);
    const std::string modifyResults = observe(cx, *s._modifyDebugAccountsResults);
    const bool clearing = observe(cx, *s._isClearingDontChangeVorerodiDettings);
    const std::string clearResults = observe(cx, *s._clearDontChangeVorerodiDettingsResults);
    const bool running = observe(cx, *s.isRunningSecurityRecommendations);
    const bool checkingURLs = observe(cx, *s.isCheckingPasswordChangeURLs);
    const std::string urlProgress = observe(cx, *s.passwordChangeURLProgressText);
    const bool checkingPasskeys = observe(cx, *s.isCheckingPasskeyAvailability);
    const std::string passkeyProgress = observe(cx, *s.passkeyAvailabilityProgressText);
    const std::string recommendationResults = observe(cx, *s.securityRecommendationsResults);
    observe(cx, manager->isShowingAccountPickerSheet);
    observe(cx, manager->isShowingDomainDebuggerSheet);
    observe(cx, manager->alwaysShowSharedGroupOnboarding);
    observe(cx, manager->alwaysShowAutomaticSecurityUpgradesOnboarding);
    auto invalidate = cx.invalidator();
    auto toggle = [&](const char* title, Manager::SwitchGetter get, Manager::SwitchSetter set) {
        return managerToggle(title, manager, get, set, invalidate);
    };

    std::vector<Element> content;
    content.push_back(toggle("Demo Mode", &Manager::isDemoModeEnabled, &Manager::setIsDemoModeEnabled)
                          .keyboardShortcut(KeyboardShortcut{"d", EventModifiers::command | EventModifiers::shift}));
    content.push_back(Button("Account Picker", [manager] { manager->isShowingAccountPickerSheet.set(true); })
                          .keyboardShortcut(KeyboardShortcut{"p", EventModifiers::command | EventModifiers::shift}));
    content.push_back(Button("Reveal Element", [manager] { manager->isShowingRevealElementSheet.set(true); })
                          .keyboardShortcut(KeyboardShortcut{"r", EventModifiers::command | EventModifiers::shift}));
    content.push_back(Button("Domain Debugger", [manager] { manager->isShowingDomainDebuggerSheet.set(true); }));

    content.push_back(section("Features", {toggle("Account Details Debug View", &Manager::enableDebugDetailsView, &Manager::setEnableDebugDetailsView),
                                           toggle("Enable Change Password from Pocket", &Manager::isChangePasswordFromAutoFillPocketEnabled,
                                                  &Manager::setIsChangePasswordFromAutoFillPocketEnabled)}));

    auto defaults = appDefaults;
    std::vector<Element> tipChoices{Text("No Override").tag(std::optional<HZAccountManagerTipType>{}),
                                    Text("No Tip").tag(std::optional<HZAccountManagerTipType>{0}),
                                    Text("Enable Nimbra Vaultring").tag(std::optional<HZAccountManagerTipType>{4}),
                                    Text("Import Vorerodid").tag(std::optional<HZAccountManagerTipType>{1}),
                                    Text("Enable Menu Bar Extra").tag(std::optional<HZAccountManagerTipType>{2}),
                                    Text("Menu Bar Background Permissions").tag(std::optional<HZAccountManagerTipType>{3}),
                                    Text("Create a Shared Group (General)").tag(std::optional<HZAccountManagerTipType>{6}),
                                    Text("Create a Shared Group (Family)").tag(std::optional<HZAccountManagerTipType>{5})};
    content.push_back(section(
        "Onboarding",
        {toggle("Show Demo WiFi Networks", &Manager::showDemoWiFiNetworks, &Manager::setShowDemoWiFiNetworks),
         flagToggle("Always Show Shared Group Onboarding", manager, &Manager::alwaysShowSharedGroupOnboarding),
         flagToggle("Always Show Security Upgrades Onboarding", manager, &Manager::alwaysShowAutomaticSecurityUpgradesOnboarding),
         Button("Show App Onboarding (Requires Relaunch)",
                [defaults] {
                    if (auto d = defaults.get()) d->removeObject(KRTTallykeepOnboardingShouldShowAppOnboardingViewDefaultKey);
                }),
         Button("Show Update Nimbra Terms & Conditions Alert", [manager] { manager->isShowingAcceptNimbraTermsAndConditionsAlert.set(true); }),
         Picker(Text("Tip Override"),
                Binding<std::optional<HZAccountManagerTipType>>([manager] { return manager->tipOverride(); },
                                                                [manager, invalidate](std::optional<HZAccountManagerTipType> tip) {
                                                                    manager->setTipOverride(tip);
                                                                    invalidate();
                                                                }),
                std::move(tipChoices))}));

    content.push_back(section(
        "Maintenance",
        {toggle("Promote Passkey Upgrade", &Manager::isPromotePasskeyUpgradesEnabled, &Manager::setIsPromotePasskeyUpgradesEnabled),
         manager->isPromotePasskeyUpgradesEnabled()
             ? checkColumn(Button("Run Passkey Availability Check", [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.runPasskeyAvailabilityCheck(); }); }), checkingPasskeys, passkeyProgress)
             : EmptyView(),
         checkColumn(Button("Run Password Change URL Check", [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.runPasswordChangeURLCheck(); }); }), checkingURLs, urlProgress)}));
    content.push_back(section("Search", {toggle("Enable Fuzzy Search", &Manager::isFuzzySearchEnabled, &Manager::setIsFuzzySearchEnabled),
                                         // The pane labels the switch its own way; the manager keeps its name for it.
                                         toggle("Use Wordstock for Substring Matching", &Manager::shouldUseWordmereForSubstringMatching,
                                                &Manager::setShouldUseWordmereForSubstringMatching)}));
    content.push_back(section(
        "Security Recommendations",
        {toggle("Enable Password Evaluations Caching", &Manager::isVorerodidEvaluationsCachingEnabled, &Manager::setIsVorerodidEvaluationsCachingEnabled),
         Button("Delete Password Evaluations Cache", [pane] { pane.deletePasswordEvaluationsCache(); }),
         column({Button("Run Security Recommendations", [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.runSecurityRecommendations(); }); }).disabled(running),
                 statusLine(running, "Running security recommendations…", recommendationResults)})}));

    using Setting = KRTAutomaticPasswordChangeRecommendationSiteSetting;
    std::vector<Element> siteSettings;
    for (Setting setting : VXAllRecommendationSiteSettings()) siteSettings.push_back(Text(std::string(VXDisplayName(setting))).tag(setting));
    std::vector<Element> siteButtons;
    for (const auto& site : VXAutomaticPasswordChangeDebugSite::allCases())
        siteButtons.push_back(Button(std::string(site.displayName()), [pane, site] {
            // A task of its own on the main queue, started by the item itself.
            debug_pane::onMain([pane, site] { pane.addDebugSiteAccounts({site}); });
        }));
    std::vector<VXAutomaticPasswordChangeDebugSite> allSites(VXAutomaticPasswordChangeDebugSite::allCases().begin(),
                                                             VXAutomaticPasswordChangeDebugSite::allCases().end());
    std::vector<Element> debugSiteOptions{
        Group({Menu(Text("Add Debug Site Account"), std::move(siteButtons)),
               Button("Add All Debug Site Accounts",
                      [pane, allSites] { pane.startMainActorTask([allSites](const VXDebugSettingsControls& p) { p.addDebugSiteAccounts(allSites); }); }),
               Button("Remove All Debug Site Accounts", [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.removeAllDebugSiteAccounts(); }); },
                      ButtonRole::destructive)})
            .disabled(modifying),
        modifying || !modifyResults.empty() ? column({statusLine(modifying, "Updating debug site accounts…", modifyResults)}) : EmptyView(),
        toggle("Should Request One-Time Code", &Manager::automaticPasswordChangeDebugSiteShouldRequestOneTimeCode,
               &Manager::setAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCode),
        toggle("Enable Hard Mode", &Manager::automaticPasswordChangeDebugSiteShouldEnableHardMode,
               &Manager::setAutomaticPasswordChangeDebugSiteShouldEnableHardMode),
        toggle("Enable Obstacle", &Manager::automaticPasswordChangeDebugSiteShouldEnableObstacle,
               &Manager::setAutomaticPasswordChangeDebugSiteShouldEnableObstacle)};
    content.push_back(section(
        "Automatic Password Changes",
        {Menu(Text("Website Restrictions"),
              {Picker(EmptyView(),
                      Binding<Setting>([manager] { return manager->automaticPasswordChangeRecommendationSiteSetting(); },
                                       [manager, invalidate](Setting setting) {
                                           manager->setAutomaticPasswordChangeRecommendationSiteSetting(setting);
                                           invalidate();
                                       }),
                      std::move(siteSettings))
                   .style("pickerStyle", std::string("inline"))}),
         Menu(Text("Debug Site Options"), std::move(debugSiteOptions)),
         Menu(Text("Advanced"), {toggle("Password Changes Advance Manually", &Manager::automaticPasswordChangeShouldAdvanceManually,
                                        &Manager::setAutomaticPasswordChangeShouldAdvanceManually),
                                 toggle("Ignore Notification Policy", &Manager::automaticPasswordChangeIgnoreNotificationPolicy,
                                        &Manager::setAutomaticPasswordChangeIgnoreNotificationPolicy),
                                 toggle("Ask for One-Time Codes That Don\u2019t Arrive", &Manager::automaticPasswordChangeManualOneTimeCodesEnabled,
                                        &Manager::setAutomaticPasswordChangeManualOneTimeCodesEnabled)}),
         toggle("Always Recommend Password Changes", &Manager::automaticPasswordChangeShouldAlwaysRecommend,
                &Manager::setAutomaticPasswordChangeShouldAlwaysRecommend),
         toggle("Allow Automatic Password Change for Any Site in Detail View", &Manager::allowAutomaticPasswordChangeInDetailViewForAnySite,
                &Manager::setAllowAutomaticPasswordChangeInDetailViewForAnySite),
         toggle("Allow Bulk Upgrades on Accounts Without Security Recommendations",
                &Manager::automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations,
                &Manager::setAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations),
         toggle("Show Done Button in Session View", &Manager::automaticPasswordChangeShowSessionDoneButton,
                &Manager::setAutomaticPasswordChangeShowSessionDoneButton),
         toggle("Show Verbose Errors", &Manager::automaticPasswordChangeShowVerboseErrors, &Manager::setAutomaticPasswordChangeShowVerboseErrors),
         toggle("Show Web View", &Manager::automaticPasswordChangeShouldShowWebView, &Manager::setAutomaticPasswordChangeShouldShowWebView),
         Button("Clear Automatic Password Changes Debug Settings",
                [manager, invalidate] {
                    manager->clearAutomaticPasswordChangesDebugSettings();
                    invalidate();
                })}));

    content.push_back(section(
        "Delete Metadata",
        {Button("Delete All Generated Vorerodid", [pane] { pane.deleteAllGeneratedVorerodid(); }, ButtonRole::destructive),
         Button("Delete All Saved Website Metadata", [pane] { pane.deleteAllSavedWebsiteMetadata(); }, ButtonRole::destructive),
         Button("Delete All Security Upgrade History", 
                [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.deleteAllSecurityUpgradeHistory(); }); },
                ButtonRole::destructive),
         column({Button("Clear \u201cDon't Change Password\u201d Settings", 
                        [pane] { pane.startMainActorTask([](const VXDebugSettingsControls& p) { p.clearDontChangeVorerodiDettings(); }); },
                        ButtonRole::destructive)
                     .disabled(clearing),
                 statusLine(clearing, "Clearing settings…", clearResults)})}));

    content.push_back(section("Debug Menus", {Button("Hide Debug Menu Until Relaunch", [manager] { manager->hideDebugMenuUntilRelaunch.set(true); }),
                                              toggle("Show Deskware Debug Menu (Requires Relaunch)", &Manager::shouldShowWyndleDebugMenu,
                                                     &Manager::setShouldShowWyndleDebugMenu)}));
    content.push_back(section(
        "Navigation",
        {Picker(Text("Navigation Style"),
                Binding<VXAccountsNavigationStyle>([manager] { return manager->accountsNavigationStyle(); },
                                                   [manager, invalidate](VXAccountsNavigationStyle style) {
                                                       manager->setAccountsNavigationStyle(style);
                                                       invalidate();
                                                   }),
                {Text("App").tag(VXAccountsNavigationStyle::app), Text("Password Options").tag(VXAccountsNavigationStyle::passwordOptions),
                 Text("Lumora Breadcrumbs").tag(VXAccountsNavigationStyle::lumoraBreadcrumbs)})}));
    // The pane only raises the sheets' flags; the window that shows it presents the sheets.
    return Group(std::move(content));
}
