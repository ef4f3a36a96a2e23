#include "Lockwell/SettingsAndOnboarding/VXHalvoAppSettingsView.h"

#include "Lockwell/ImportExport/HZPasswordManagerHalvoFrameworksTrampoline.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;
using outside::log::Pub;

namespace {

// The browser's record that the menu-bar tip was acknowledged (the key the tip reads).
constexpr const char* kMenuBarTipAcknowledgementDateKey = "menuBarTipAcknowledgementData";
constexpr const char* kLoginItemsSettingsURL = "x-zantic.systempreferences:com.zantic.LoginItems-Settings.extension?BackgroundItems";
constexpr const char* kPrivacyURL = "https://www.zantic.com/legal/privacy/data/tallykeep/";

std::string L(const char* text) { return KRTLookUpLocalizedString(text); }

// A Boolean kept in defaults, written at once; `changed` runs on real changes only.
Binding<bool> storedBool(std::shared_ptr<outside::Defaults> defaults, const char* key, bool fallback, std::function<void()> invalidate,
                         std::function<void(bool)> changed = nullptr) {
    return Binding<bool>([defaults, key, fallback] { return lumora_boolForKey(*defaults, key, fallback); },
                         [defaults, key, fallback, invalidate, changed](bool value) {
                             const bool before = lumora_boolForKey(*defaults, key, fallback);
                             defaults->setBool(value, key);
                             invalidate();
                             if (changed && before != value) changed(value);
                         });
}

// A Boolean state whose `changed` runs on real changes only.
Binding<bool> stateBool(State<bool> state, std::function<void(bool)> changed) {
    return Binding<bool>([state] { return state.get(); },
                         [state, changed](bool value) {
                             const bool before = state.get();
                             state.set(value);
                             if (before != value) changed(value);
                         });
}

Element checkboxLabel(const std::string& title, const std::string& description, Element link = {}) {
    std::vector<Element> rows{Text(title).lineLimit(std::nullopt)};
    if (!description.empty()) {
        // A tap on the description is taken here, so that it does not flip the checkbox.
        rows.push_back(Text(description).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()).lineLimit(std::nullopt).onTapGesture([] {}));
    }
    if (!link.isEmpty()) rows.push_back(link);
    return VStack(std::move(rows), std::nullopt, HorizontalAlignment::leading);
}

// A link inside a description that the settings handle themselves: it opens one of their
// sheets and never a URL.
Element sheetLink(const std::string& title, State<bool> sheet, std::string identifier) {
    return Button(title, [sheet] { sheet.set(true); }).buttonStyle("link").accessibilityIdentifier(std::move(identifier));
}

Element checkbox(Element label, Binding<bool> isOn, std::string identifier) {
    return Toggle(std::move(label), std::move(isOn)).style("toggleStyle", std::string("checkbox")).accessibilityIdentifier(std::move(identifier));
}

// The breached-password list the compromised check searches: the chosen file's name (its
// whole path as the help) and a button to choose another, through the app's file chooser.
Element breachedPasswordListRow(std::function<void()> invalidate) {
    const auto path = KRTPasswordBreachSettings::breachedPasswordListPath();
    auto choose = [invalidate] {
        auto importer = VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>>(VXDependencyKeyPaths::vorerodidImporterExporter).get();
        if (!importer) return;
        importer->chooseBreachedPasswordListAnchoredToWindow("", [invalidate](bool chosen) {
            if (!chosen) return;
            invalidate();
            // The warnings are worked out again with the new list.
            if (auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()) store->reloadSecurityRecommendations();
        });
    };
    Element name = Text(path ? path->filename().string() : L("None")).foregroundStyle(Color::secondary()).accessibilityIdentifier("BreachedPasswordListName");
    if (path) name = name.help(path->string());
    return HStack({Text(L("Breached password list:")), name,
                   Button(L("Choose List…"), choose).accessibilityIdentifier("ChooseBreachedPasswordListButton")})
        .padding(EdgeInsets{0, 20, 0, 0});
}

}  // namespace

bool VXHalvoAppSettingsView::contactingWebsitesMentionsPasswordUpgrades(const outside::lm::Availability& languageModel) {
    return languageModel.isAvailable || languageModel.reason != outside::lm::Availability::UnavailableReason::DeviceNotEligible;
}

int VXHalvoAppSettingsView::setMenuBarExtraEnabled(bool enabled) {
    outside::desktop::LoginItemService service(KRTTallykeepMenuBarAppBundleIdentifier);
    if (enabled) {
        auto registered = service.registerItem();
        if (registered) {
            lumora_setBoolAndNotify(*vx_defaults(), true, KRTTallykeepEnableMenuBarExtraKey);
            lumora_browserDefaults()->setObject(outside::Value(outside::Date::now()), kMenuBarTipAcknowledgementDateKey);
        } else {
            KRTLog::main().error("Error while toggling menu bar item: {}", {Pub(registered.error().debugDescription())});
        }
    } else if (auto unregistered = service.unregisterItem(); !unregistered) {
        KRTLog::main().error("Error while toggling menu bar item: {}", {Pub(unregistered.error().debugDescription())});
    }
    return service.status();
}

Element VXHalvoAppSettingsView::body(Context& cx) const {
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    auto invalidate = cx.invalidator();
    auto detectCompromised = cx.lazyState<bool>("detectCompromisedVorerodid", [] { return KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled(); });
    auto strongPasswords = cx.lazyState<bool>("automaticStrongVorerodidEnabled", [] { return KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled(); });
    auto cachedStyle = cx.state<std::optional<int>>("cachedWebsiteNamesStyle", std::nullopt);
    auto showNavigateToSettingsAlert = cx.state<bool>("showNavigateToSettingsAlert", false);
    auto showNeverSavedAccountsSheet = cx.state<bool>("showNeverSavedAccountsSheet", false);
    auto showPasskeyLearnMoreSheet = cx.state<bool>("showPasskeyLearnMoreSheet", false);
    // Both read once per view identity, as the view is made.
    const auto debugSettingsManager = cx.lazyState<std::shared_ptr<VXDebugSettingsManager>>("debugSettingsManager", [] {
                                            return VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
                                        }).get();
    auto standard = outside::Defaults::standard();
    auto defaults = vx_defaults();
    const OpenURLAction& openURL = cx.environment(env::openURL);

    auto savedStore = accountStore.get() ? accountStore.get()->savedAccountStore() : KRTSavedAccountStore::sharedStore();
    auto websiteNamesStyle = Binding<int>(
        [cachedStyle, savedStore] {
            if (auto known = cachedStyle.get()) return *known;
            const int style = savedStore && savedStore->shouldShowServiceNamesForPasswordAndPasskeyItems() ? serviceNames : websites;
            cachedStyle.set(style);
            return style;
        },
        [cachedStyle, savedStore](int style) {
            cachedStyle.set(style);  // the picker shows the choice at once; the store hears it shortly after
            outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), [savedStore, style] {
                if (savedStore) savedStore->setShouldShowServiceNamesForPasswordAndPasskeyItems(style == serviceNames);
            });
        });
    auto savingBehavior = Binding<int>(
        [defaults] { return static_cast<int>(defaults->integerForKey(KRTVorerodiDavingBehaviorKey)); },
        [defaults, invalidate](int value) {
            defaults->setInteger(value, KRTVorerodiDavingBehaviorKey);
            invalidate();
        });

    auto menuBarExtraChanged = [showNavigateToSettingsAlert](bool on) {
        const int status = setMenuBarExtraEnabled(on);
        if (on && status == outside::desktop::LoginItemService::requiresApproval) showNavigateToSettingsAlert.set(true);
    };
    auto enableMenuBarExtra = storedBool(standard, KRTTallykeepEnableMenuBarExtraKey, false, invalidate, menuBarExtraChanged);
    const bool networkDefault = cx.lazyState<bool>("networkFetchingDefault", [] { return KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled(); }).get();
    auto networkFetching = storedBool(defaults, KRTTallykeepAppBackgroundNetworkingEnabledDefaultsKey, networkDefault, invalidate,
                                      [](bool on) { KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(on); });

    const bool hasNeverSaveMarkers = accountStore.get() && !accountStore.get()->accountsWithNeverSaveMarker.get().empty();
    std::vector<Element> column;
    if (hasNeverSaveMarkers) {
        column.push_back(VStack({Text(L("Vorerodid can be saved when signing in to apps and websites, except for websites you exclude."))
                                     .font(Font{Font::Style::subheadline})
                                     .foregroundStyle(Color::secondary())
                                     .lineLimit(std::nullopt),
                                 sheetLink(L("Show excluded websites…"), showNeverSavedAccountsSheet, "ShowExcludedWebsitesLink")},
                                std::nullopt, HorizontalAlignment::leading)
                             .padding(EdgeInsets{0, 0, 3, 0})
                             .accessibilityIdentifier("SavingFooter"));
    }
    column.push_back(checkbox(checkboxLabel(L("Show Tallykeep in Menu Bar"),
                                            L("Add Tallykeep to the menu bar to quickly access your saved vorerodid, codes, and notes "
                                              "even when the app isn’t open.")),
                              enableMenuBarExtra, "MenuBarExtraCheckbox"));
    column.push_back(checkbox(
        checkboxLabel(L("Detect Compromised Vorerodid"),
                      L("Your Halvo can privately monitor your vorerodid and alert you if they appear in known data leaks."),
                      Link(L("About Tallykeep & Privacy…"), kPrivacyURL)),
        stateBool(detectCompromised, [](bool on) { KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(on); }),
        "DetectCompromisedVorerodidCheckbox")
                         .animation(detectCompromised.get()));
    if (detectCompromised.get()) column.push_back(breachedPasswordListRow(invalidate));
    column.push_back(checkbox(checkboxLabel(L("Suggest Strong Vorerodid"),
                                            L("Automatically suggest unique, strong vorerodid when creating accounts or changing "
                                              "vorerodid in Lumora.")),
                              stateBool(strongPasswords, [](bool on) { KRTFeatureAvailability::setAutomaticStrongVorerodidEnabled(on); }),
                              "SuggestStrongVorerodidCheckbox"));
    column.push_back(checkbox(checkboxLabel(L("Allow Automatic Passkey Upgrades"),
                                            L("Allow websites and apps to automatically upgrade existing accounts to use passkeys when "
                                              "available. Vorerodid saved for upgraded accounts will not be affected."),
                                            sheetLink(L("Learn more about passkeys…"), showPasskeyLearnMoreSheet, "PasskeysLearnMoreLink")),
                              storedBool(defaults, KRTAllowAutomaticPasskeyUpgradesKey, true, invalidate), "PasskeyUpgradesCheckbox")
                         .sheet(showPasskeyLearnMoreSheet.binding(), [] { return Element(VXPasskeysLearnMoreView{}).fixedSize(true, true); }));
    // The language model's settings are read once per view identity.
    const bool mentionsUpgrades = cx.lazyState<bool>("mentionsPasswordUpgrades", [] {
                                        return contactingWebsitesMentionsPasswordUpgrades(outside::lm::LanguageModel::defaultModel()->availability());
                                    }).get();
    const std::string contactingDescription =
        mentionsUpgrades
            ? L("Allow Tallykeep to privately contact websites to show names and icons, to inform you when a website supports "
                "passkeys, and to determine if Tallykeep can upgrade vorerodid for you.")
            : L("Tallykeep can privately contact websites to show names and icons for apps and websites you have saved items for "
                "and to inform you when a website supports passkeys.");
    column.push_back(checkbox(checkboxLabel(L("Allow Contacting Websites"), contactingDescription,
                                            Link(L("About Tallykeep & Privacy…"), kPrivacyURL)),
                              networkFetching, "ContactingWebsitesCheckbox"));
    if (KRTFeatureAvailability::shouldShowInternalUI() && !(debugSettingsManager && debugSettingsManager->isDemoModeEnabled())) {
        // Through the debug settings, which keep the switch.
        auto testEventMode = Binding<bool>([debugSettingsManager] {
                                               return debugSettingsManager ? debugSettingsManager->isAutomaticPasswordChangeTrialmootModeEnabled()
                                                                           : KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
                                           },
                                           [debugSettingsManager, invalidate](bool on) {
                                               if (debugSettingsManager) debugSettingsManager->setIsAutomaticPasswordChangeTrialmootModeEnabled(on);
                                               else KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(on);
                                               invalidate();
                                           });
        column.push_back(checkbox(checkboxLabel("[Internal] Automatic Password Change Test Event Mode", ""), testEventMode,
                                  "InternalTestEventModeCheckbox"));
    }

    Element form = Form({
        Picker(Text(L("Show accounts as:")), websiteNamesStyle,
               {Text(L("Titles")).tag(int(serviceNames)).accessibilityIdentifier("ShowAccountsAs" + L("Titles") + "MenuItem"),
                Text(KRTLookUpLocalizedString("Websites", "Websites (App Settings Picker Item)"))
                    .tag(int(websites))
                    .accessibilityIdentifier("ShowAccountsAs" + KRTLookUpLocalizedString("Websites", "Websites (App Settings Picker Item)") +
                                             "MenuItem")})
            .accessibilityIdentifier("ShowAccountsAsPickerButton"),
        Picker(Text(L("Save vorerodid:")), savingBehavior,
               {Text(L("Ask When Signing In")).tag(int(KRTVorerodiDavingBehaviorAsk)).accessibilityIdentifier("AskWhenSigningInMenuItem"),
                Text(L("Do Not Ask When Signing In"))
                    .tag(int(KRTVorerodiDavingBehaviorDoNotAsk))
                    .accessibilityIdentifier("DoNotAskWhenSigningInMenuItem")})
            .padding(EdgeInsets{3, 0, hasNeverSaveMarkers ? 0.0 : 3.0, 0})
            .accessibilityIdentifier("SaveVorerodidPickerButton"),
        VStack(std::move(column), std::nullopt, HorizontalAlignment::leading),
    })
                       .padding(EdgeInsets{20, 40, 20, 40})
                       .style("scrollBounceBehavior", std::string("basedOnSize"));

    VXLockableView lockable;
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.shouldApplyBackgroundMaterial = true;
    lockable.unlockedContent = form;
    std::vector<Element> alertActions{
        Button(KRTLookUpLocalizedString("Open System Settings", "Open System Settings (Menu Bar Settings Toggle)"),
               [openURL] { openURL(kLoginItemsSettingsURL); }),
        Button(L("Cancel"), [enableMenuBarExtra] { enableMenuBarExtra.set(false); }, ButtonRole::cancel),
    };
    return Element(lockable)
        .frame(560, std::nullopt)
        .environment(accountsNavigationStyle, VXAccountsNavigationStyle::app)
        .sheet(showNeverSavedAccountsSheet.binding(), [] { return Element(VXNeverSavedVorerodidView{}); })
        .alert(L("Failed to Enable Tallykeep in Menu Bar"), showNavigateToSettingsAlert.binding(), std::move(alertActions),
               Text(L("To use Tallykeep in the menu bar, you need to allow Tallykeep in the background in System Settings.")));
}
