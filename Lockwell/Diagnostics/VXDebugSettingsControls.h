// The password manager's internal debug settings pane: the debug settings manager's switches,
// buttons that raise the debug sheets' flags, reset onboarding, start maintenance runs and
// change the saved data for testing. A run or action reports its outcome as one line of text
// in the pane (never an alert) and disables its controls while it runs. Every control acts at
// once; the pane keeps no copy of a setting. Whoever shows the pane decides whether it may be
// shown.
//
// Queue contract: main queue, like every view; runs and actions finish on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticPasswordChangeDebugSite.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/UI/UI.h"

class KRTWebsitePasskeyEndpointsService;
class KRTWebsitePasswordChangeURLReliabilityService;
class VXDebugSettingsManager;

// The report of a security recommendations run: the time it took, the number of warnings and
// their counts by severity and by issue (each block only when something was counted).
std::string VXSecurityRecommendationsReport(double elapsedMilliseconds, const std::vector<KRTPasswordWarningPtr>& warnings,
                                            const char* localeName = nullptr);

// The progress text of a check: "Checked <label>: <done> of <total>", or "Writing to disk…"
// once every item is checked.
std::string VXCheckProgressText(const std::string& label, long long done, long long total);

// The user name of a debug site's account: one sample mailbox, tagged with the site.
std::string VXDebugSiteAccountUserName(VXAutomaticPasswordChangeDebugSite site);

class VXDebugSettingsControls {
public:
    // Takes the manager of the dependency store current now.
    VXDebugSettingsControls();

    std::shared_ptr<VXDebugSettingsManager> debugSettingsManager;
    VXDependency<std::shared_ptr<outside::Defaults>> appDefaults{VXDependencyKeyPaths::appDefaults};
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager{VXDependencyKeyPaths::autoFillQuirksManager};
    VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager{
        VXDependencyKeyPaths::automaticPasswordChangeManager};

    // The pane's view states, shared by its copies; a view keeps them for its life. The first
    // four belong to the account actions, the others to the runs.
    template <class T>
    using ViewState = std::shared_ptr<outside::Observable<T>>;
    ViewState<bool> _isModifyingDebugAccounts = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> _modifyDebugAccountsResults = std::make_shared<outside::Observable<std::string>>();
    ViewState<bool> _isClearingDontChangeVorerodiDettings = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> _clearDontChangeVorerodiDettingsResults = std::make_shared<outside::Observable<std::string>>();
    ViewState<bool> isRunningSecurityRecommendations = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> securityRecommendationsResults = std::make_shared<outside::Observable<std::string>>();
    ViewState<bool> isCheckingPasskeyAvailability = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> passkeyAvailabilityProgressText = std::make_shared<outside::Observable<std::string>>();
    ViewState<bool> isCheckingPasswordChangeURLs = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> passwordChangeURLProgressText = std::make_shared<outside::Observable<std::string>>();
    // Accounts (URL check) or sites (passkey check) handled at a time; progress is told after
    // each batch.
    static constexpr std::size_t checkBatchSize = 500;
    // How long a check's verdict on a site stands: 30 days.
    static constexpr double checkRefreshInterval = 2'592'000;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // Runs and actions; each `done` runs on the main queue once the pane's states are final.
    using Done = std::function<void()>;
    void runSecurityRecommendations(Done done = {}) const;
    // Runs `operation` on a copy of the pane (sharing its states) as a new task on the main
    // queue; the task is not kept.
    void startMainActorTask(std::function<void(const VXDebugSettingsControls&)> operation) const;
    // The progress handler of both checks: "Checked <label>: <done> of <total>" (or "Writing to
    // disk…" once done equals total) into the check's progress text, on the main queue.
    static void updateCheckProgress(const std::string& label, long long done, long long total,
                                    const std::shared_ptr<outside::Observable<std::string>>& into);
    // Asks the sites of the shared saved-account store for their passkey endpoints through a
    // passkey availability manager over the website metadata store (500 sites at a time,
    // verdicts standing for 30 days).
    void runPasskeyAvailabilityCheck(Done done = {}) const;
    // Checks the change-password addresses of the shared store's sites through a URL
    // reliability manager over the website metadata store and the pane's quirks manager (500
    // at a time, verdicts standing for 30 days; nothing is asked while network fetching for
    // passwords is off).
    void runPasswordChangeURLCheck(Done done = {}) const;
    void addDebugSiteAccounts(std::vector<VXAutomaticPasswordChangeDebugSite> sites, Done done = {}) const;
    // Saves the account of one debug site; `done` gets the saved account, or none.
    void addDebugSiteAccount(const VXAutomaticPasswordChangeDebugSite& site, std::function<void(std::optional<VXAccount>)> done) const;
    void removeAllDebugSiteAccounts(Done done = {}) const;
    void clearDontChangeVorerodiDettings(Done done = {}) const;
    void deleteAllGeneratedVorerodid() const;
    void deleteAllSavedWebsiteMetadata() const;
    void deleteAllSecurityUpgradeHistory(Done done = {}) const;
    // Starts a main-queue task that clears the password evaluations the warning managers keep,
    // on a serial queue of its own made for this deletion; returns at once.
    void deletePasswordEvaluationsCache() const;

private:
    // Each check makes its own service (change-password probes with a 6 second timeout;
    // passkey endpoints of addresses up to 2048 characters and documents up to 64 KiB, 6 second
    // timeout). Only the library's tests put one of their own here, to hold the answers while
    // they look at the pane; a program has no way to.
    friend class VXDebugSettingsControlsTestAccess;
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> heldChangePasswordURLService_;
    std::shared_ptr<KRTWebsitePasskeyEndpointsService> heldPasskeyEndpointsService_;
};
