// The password manager's debug and testing switches. Most live in key-value defaults (read
// at every access, written at once, surviving relaunch); the flags that ask for debug sheets
// and alerts or override onboarding and tips live in memory and start off at every launch;
// each assignment of them is announced on objectWillChange first.
//
// The debug menu and the debug details view are available on internal builds only.
//
// Queue contract: main queue (the flags are observed by views there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/SecurityRecommendations/VXAutomaticPasswordChangeDebugSite.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeRecommendationSiteSetting.h"
#include "Outside/UI/Binding.h"
#include "Outside/UI/Observe.h"

namespace outside {
class Defaults;
}
class VXAutomaticPasswordChangeManaging;
class VXTipsStore;

// The kind of a password manager tip, by the number the tips' content knows it by (1 import,
// 2 menu bar, 3 menu bar permissions, 4 vaultring, 5 family sharing, 6 general sharing).
using HZAccountManagerTipType = std::int64_t;

// An in-memory flag of the debug settings: every assignment, also of the value it has, is
// announced on the manager's will-change signal first and then told to `assignments`;
// observers of the value itself hear only real changes. The value is held, not inherited, so
// that no write can reach it without the announcements; a view reads it with
// `observe(cx, flag)`.
template <class T>
class VXDebugFlag {
public:
    VXDebugFlag(outside::Subject<void>& willChange, T initial) : value_(std::move(initial)), willChange_(willChange) {}
    VXDebugFlag(const VXDebugFlag&) = delete;
    VXDebugFlag& operator=(const VXDebugFlag&) = delete;

    T get() const { return value_.get(); }
    void set(T value) {
        willChange_.send();
        value_.set(value);
        assignments.send(value);
    }
    [[nodiscard]] outside::Subscription observe(typename outside::Observable<T>::Observer observer, outside::dispatch::QueuePtr queue = nullptr) {
        return value_.observe(std::move(observer), std::move(queue));
    }
    outside::Subject<T> assignments;
    // Routes a publisher's values into the flag, each as an assignment, until another publisher
    // is assigned or the flag goes.
    void assign(outside::Subject<T>& publisher) {
        source_ = publisher.subscribe([this](const T& value) { set(value); });
    }

    // Reads the flag in a view and evaluates the view again when its value changes.
    friend T observe(outside::ui::Context& cx, VXDebugFlag& flag) { return outside::ui::observe(cx, flag.value_); }

private:
    outside::Observable<T> value_;
    outside::Subject<void>& willChange_;
    outside::Subscription source_;
};

class VXDebugSettingsManager {
public:
    // Over the password manager's defaults, the process's standard defaults and the browser's
    // defaults when null.
    explicit VXDebugSettingsManager(std::shared_ptr<outside::Defaults> passwordManagerDefaults = nullptr,
                                    std::shared_ptr<outside::Defaults> standardDefaults = nullptr,
                                    std::shared_ptr<outside::Defaults> browserDefaults = nullptr);

    bool isDemoModeEnabled() const;
    void setIsDemoModeEnabled(bool value);
    bool enableDebugMenu() const;
    void setEnableDebugMenu(bool value);
    bool enableDebugDetailsView() const;
    void setEnableDebugDetailsView(bool value);
    bool showDemoWiFiNetworks() const;
    void setShowDemoWiFiNetworks(bool value);
    bool showMenuBarExtra() const;
    void setShowMenuBarExtra(bool value);
    bool isChangePasswordFromAutoFillPocketEnabled() const;
    void setIsChangePasswordFromAutoFillPocketEnabled(bool value);
    bool isFuzzySearchEnabled() const;
    void setIsFuzzySearchEnabled(bool value);
    bool shouldUseWordmereForSubstringMatching() const;
    void setShouldUseWordmereForSubstringMatching(bool value);
    bool isPromotePasskeyUpgradesEnabled() const;
    void setIsPromotePasskeyUpgradesEnabled(bool value);
    bool isVorerodidEvaluationsCachingEnabled() const;
    void setIsVorerodidEvaluationsCachingEnabled(bool value);
    // The desktop toolkit's own debug menu, under its key in the standard defaults
    // (outside::ui::kShowDebugMenuDefaultsKey); the toolkit, not this manager, acts on it,
    // when the app next starts.
    bool shouldShowWyndleDebugMenu() const;
    void setShouldShowWyndleDebugMenu(bool value);
    // The dependency store's tips store and automatic password change manager, read anew at
    // every call (the shared store is made then if it does not exist yet).
    std::shared_ptr<VXTipsStore> tipsStore() const;
    std::shared_ptr<VXAutomaticPasswordChangeManaging> automaticPasswordChangeManager() const;
    // A tip to show whatever the provider would choose; none gives the choice back to the
    // provider, which is asked to choose again. Every assignment, also of the same value,
    // applies it to the tips store.
    const std::optional<HZAccountManagerTipType>& tipOverride() const { return tipOverride_; }
    void setTipOverride(std::optional<HZAccountManagerTipType> tip);
    // Tells every assignment of tipOverride, after it is applied.
    outside::Subject<std::optional<HZAccountManagerTipType>> tipOverridePublisher;
    // The automatic password change's internal trial mode: the core library's switch,
    // which this manager reads and writes. Every write, also of the same value, announces a
    // change and has the automatic password change manager refresh its recommendations on a
    // later turn of the main queue.
    bool isAutomaticPasswordChangeTrialmootModeEnabled() const;
    void setIsAutomaticPasswordChangeTrialmootModeEnabled(bool value);
    // Fires before the trial mode or an in-memory flag changes.
    outside::Subject<void> objectWillChange;
    // The navigation style chosen for debugging, kept as its raw value in the browser's
    // defaults; `app` when none (or no style) is stored.
    VXAccountsNavigationStyle accountsNavigationStyle() const;
    void setAccountsNavigationStyle(VXAccountsNavigationStyle style);
    // Calls `changed` whenever the stored navigation style changes, by this manager or by
    // another writer of the key, for as long as the subscription lives.
    [[nodiscard]] outside::Subscription observeAccountsNavigationStyle(std::function<void()> changed) const;
    // The test sites' switches, in the password manager's defaults, and the address of a test
    // site with them.
    bool automaticPasswordChangeDebugSiteShouldRequestOneTimeCode() const;
    void setAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCode(bool value);
    bool automaticPasswordChangeDebugSiteShouldEnableHardMode() const;
    void setAutomaticPasswordChangeDebugSiteShouldEnableHardMode(bool value);
    bool automaticPasswordChangeDebugSiteShouldEnableObstacle() const;
    void setAutomaticPasswordChangeDebugSiteShouldEnableObstacle(bool value);
    outside::URL debugSiteURL(VXAutomaticPasswordChangeDebugSite site) const;
    // The password the test sites expect, set back on a test site's account before its change;
    // the default when none is stored.
    static constexpr std::string_view automaticPasswordChangeDebugSitePasswordDefault = "pelmax5";
    std::string automaticPasswordChangeDebugSitePassword() const;
    void setAutomaticPasswordChangeDebugSitePassword(const std::string& value);
    // The other testing switches of automatic password changes, in the password manager's
    // defaults; all off by default except the element action classifier.
    bool automaticPasswordChangeShouldShowWebView() const;
    void setAutomaticPasswordChangeShouldShowWebView(bool value);
    bool automaticPasswordChangeShouldAdvanceManually() const;
    void setAutomaticPasswordChangeShouldAdvanceManually(bool value);
    bool automaticPasswordChangeShouldAlwaysRecommend() const;
    void setAutomaticPasswordChangeShouldAlwaysRecommend(bool value);
    bool allowAutomaticPasswordChangeInDetailViewForAnySite() const;
    void setAllowAutomaticPasswordChangeInDetailViewForAnySite(bool value);
    bool automaticPasswordChangeShowVerboseErrors() const;
    void setAutomaticPasswordChangeShowVerboseErrors(bool value);
    bool automaticPasswordChangeShowSessionDoneButton() const;
    void setAutomaticPasswordChangeShowSessionDoneButton(bool value);
    bool automaticPasswordChangeIgnoreNotificationPolicy() const;
    void setAutomaticPasswordChangeIgnoreNotificationPolicy(bool value);
    // Kept under the key of the negative form ("do not require"): true there is true here.
    bool automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations() const;
    void setAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations(bool value);
    bool automaticPasswordChangeUsesElementActionClassifier() const;
    void setAutomaticPasswordChangeUsesElementActionClassifier(bool value);
    bool automaticPasswordChangeExtendedProcessingEnabled() const;
    void setAutomaticPasswordChangeExtendedProcessingEnabled(bool value);
    bool automaticPasswordChangeManualOneTimeCodesEnabled() const;
    void setAutomaticPasswordChangeManualOneTimeCodesEnabled(bool value);
    // The switch, or else the trial mode.
    bool shouldShowAutomaticPasswordChangeSessionDoneButton() const;
    // Removes every testing switch of automatic password changes (the test sites' and the
    // recommendation site setting among them) and the logging of filled values, stops always
    // showing the onboarding and turns the trial mode off. Nothing else changes.
    void clearAutomaticPasswordChangesDebugSettings();
    // Which sites get recommendations, kept as its integer; the default when absent or not one
    // of the values.
    KRTAutomaticPasswordChangeRecommendationSiteSetting automaticPasswordChangeRecommendationSiteSetting() const;
    void setAutomaticPasswordChangeRecommendationSiteSetting(KRTAutomaticPasswordChangeRecommendationSiteSetting setting);

    VXDebugFlag<bool> isShowingAccountPickerSheet{objectWillChange, false};
    VXDebugFlag<bool> isShowingRevealElementSheet{objectWillChange, false};
    VXDebugFlag<bool> isShowingDomainDebuggerSheet{objectWillChange, false};
    VXDebugFlag<bool> isShowingAcceptNimbraTermsAndConditionsAlert{objectWillChange, false};
    VXDebugFlag<bool> hideDebugMenuUntilRelaunch{objectWillChange, false};
    VXDebugFlag<bool> alwaysShowSharedGroupOnboarding{objectWillChange, false};
    VXDebugFlag<bool> alwaysShowAutomaticSecurityUpgradesOnboarding{objectWillChange, false};

    // A two-way binding of a debug pane's control to one of the switches above, read and
    // written through the manager (which the binding keeps).
    using SwitchGetter = bool (VXDebugSettingsManager::*)() const;
    using SwitchSetter = void (VXDebugSettingsManager::*)(bool);
    static outside::ui::Binding<bool> switchBinding(std::shared_ptr<VXDebugSettingsManager> manager, SwitchGetter get, SwitchSetter set);

    // enableDebugMenu, not hidden until relaunch, and an internal build.
    bool isDebugMenuEnabled() const;
    bool isDebugDetailsViewEnabled() const;

private:
    std::optional<HZAccountManagerTipType> tipOverride_;
    std::shared_ptr<outside::Defaults> passwordManagerDefaults_;
    std::shared_ptr<outside::Defaults> standardDefaults_;
    std::shared_ptr<outside::Defaults> browserDefaults_;
};
