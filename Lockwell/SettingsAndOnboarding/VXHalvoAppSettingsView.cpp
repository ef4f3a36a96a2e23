/*
 * Builds the app's settings page: two pickers and a column of checkboxes inside a lockable view,
 * with the sheets and alerts they open. Settings reach the controls in two ways. Some bindings
 * read defaults each time and ask for a new evaluation after a write, while others hold a copy in
 * view state and pass real changes on to the setting. Descriptions are small Markdown texts that
 * are split into wrapping text and links, and some of those links open a sheet instead of a URL.
 * Accounts, the lock and the debug switches come from the dependency store, and the code copes
 * with each of them being absent.
 */
#include "Lockwell/SettingsAndOnboarding/VXHalvoAppSettingsView.h"

#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/PasswordWarnings/KRTBreachedPasswordList.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using outside::log::Pub;

namespace {

// The browser's record that the menu-bar tip was acknowledged (the key the tip reads).
constexpr const char* kMenuBarTipAcknowledgementDateKey = "menuBarTipAcknowledgementData";
constexpr const char* kLoginItemsSettingsURL = "x-zantic.systempreferences:com.zantic.LoginItems-Settings.extension?BackgroundItems";
// The descriptions link to the vendor's privacy page for the password manager; the links the
// settings answer themselves point at a placeholder that is never opened:
//   [About Tallykeep & Privacy…](https://www.zantic.com/legal/privacy/data/tallykeep/)
//   [Show excluded websites…](tallykeep-settings:placeholder)

std::string L(const char* text) { return KRTLookUpLocalizedString(text); }

// A Boolean kept in defaults, written at once; `changed` runs on real changes only.
Binding<bool> storedBool(std::shared_ptr<outside::Defaults> defaults, const char* key, bool fallback, std::function<void()> invalidate,
                         std::function<void(bool)> changed = nullptr) {
    return Binding<bool>([defaults, key, fallback] { return lumora_boolForKey(*defaults, key, fallback); },
                         [defaults, key, fallback, invalidate, changed](bool value) {
                             // The old value is read before the write, since afterwards the two
                             // could not be told apart. With an absent key and a fallback of true,
                             // writing true stores the key but does not run the callback, because
                             // the effective value stayed true.
                             const bool before = lumora_boolForKey(*defaults, key, fallback);
                             defaults->setBool(value, key);
                             invalidate();
                             // The callback comes last, so it finds the new value already stored.
                             // The menu bar's callback may raise an alert whose Cancel button
                             // writes this same binding again.
                             if (changed && before != value) changed(value);
                         });
}

// A Boolean state whose `changed` runs on real changes only.
Binding<bool> stateBool(State<bool> state, std::function<void(bool)> changed) {
    // The state is the view's own copy and the callback is what changes the real setting. Setting
    // true over true therefore leaves the setting untouched.
    return Binding<bool>([state] { return state.get(); },
                         [state, changed](bool value) {
                             const bool before = state.get();
                             state.set(value);
                             if (before != value) changed(value);
                         });
}

// A description written in Markdown: its text and its inline links ("[title](target)"), in
// order. None when the text is not well formed (a bracket or parenthesis left open, a link
// without a target).
struct MarkdownRun {
    std::string text;
    // Empty for plain text. For a link it holds the target exactly as written between the
    // parentheses.
    std::optional<std::string> link;
};
// Walks the text once, gathering plain characters until a link starts. For "Go [here](u)." the
// bracket is at 3, its partner at 8 and the closing parenthesis at 11, which gives the runs "Go ",
// "here" with target "u", and ".". An empty input gives an empty list, which is not the same as no
// result.
std::optional<std::vector<MarkdownRun>> parseMarkdown(std::string_view markdown) {
    std::vector<MarkdownRun> runs;
    std::string text;
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        // A backslash makes the next character plain text, so an escaped bracket does not start a
        // link. As the very last character it has nothing to escape and is kept as itself.
        if (c == '\\' && i + 1 < markdown.size()) {
            text += markdown[++i];
            continue;
        }
        if (c == ']') return std::nullopt;  // a link's title that never opened
        if (c != '[') {
            text += c;
            continue;
        }
        const std::size_t close = markdown.find(']', i + 1);
        // The bounds are tested before the character after the bracket is read, because the
        // bracket may be the last one in the text. The parenthesis must follow directly: "[a] (u)"
        // is refused.
        if (close == std::string_view::npos || close + 1 >= markdown.size() || markdown[close + 1] != '(') return std::nullopt;
        const std::size_t end = markdown.find(')', close + 2);
        // Equal positions mean an empty target, as in "[a]()". The first closing parenthesis ends
        // the target, so a target cannot contain one.
        if (end == std::string_view::npos || end == close + 2) return std::nullopt;
        const std::string_view title = markdown.substr(i + 1, close - i - 1);
        // An opening bracket inside the title means that an earlier one was never closed, as in
        // "[a [b](u)".
        if (title.find('[') != std::string_view::npos) return std::nullopt;
        // The text gathered so far goes in before the link, which keeps the runs in reading order.
        // A link at the very start adds no empty run.
        if (!text.empty()) runs.push_back({std::move(text), std::nullopt});
        // The string may just have been moved from, and its content is then unspecified, so it is
        // cleared before it is used again.
        text.clear();
        runs.push_back({std::string(title), std::string(markdown.substr(close + 2, end - close - 2))});
        // Leaves the index on the closing parenthesis, and the loop's own step moves past it.
        i = end;
    }
    if (!text.empty()) runs.push_back({std::move(text), std::nullopt});
    return runs;
}

// One localised Markdown description (the whole Markdown text, links included, is its key):
// its text in the subheadline font and the secondary style, wrapping, with its links. A text
// that does not parse is shown as it stands. `linkIdentifier` names the links for assistive
// technology and tests.
Element markdownText(const std::string& markdown, const std::string& linkIdentifier) {
    // Shared by all the text rows so that they look alike. Links get the font alone and keep their
    // own colour.
    const auto styled = [](Element e) { return e.font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()).lineLimit(std::nullopt); };
    auto runs = parseMarkdown(markdown);
    if (!runs) return styled(Text(markdown));
    std::vector<Element> parts;
    std::string sentence;
    // Text is held back until a link or the end is reached, and each piece becomes a row of its
    // own. "Exclude them. [Show](x)" gives a row "Exclude them." and below it the link "Show".
    for (auto& run : *runs) {
        if (!run.link) {
            sentence += run.text;
            continue;
        }
        // The space before a link would otherwise trail at the end of its row. Text made of spaces
        // alone gives no row at all.
        if (auto trimmed = sentence.find_last_not_of(' '); trimmed != std::string::npos) parts.push_back(styled(Text(sentence.substr(0, trimmed + 1))));
        sentence.clear();
        parts.push_back(Link(std::move(run.text), std::move(*run.link)).font(Font{Font::Style::subheadline}).accessibilityIdentifier(linkIdentifier));
    }
    if (sentence.find_first_not_of(' ') != std::string::npos) parts.push_back(styled(Text(sentence)));
    // A single piece is returned without a stack around it.
    if (parts.size() == 1) return parts[0];
    return VStack(std::move(parts), std::nullopt, HorizontalAlignment::leading);
}

// Links of a description that the settings answer themselves: each opens `sheet`, and no URL
// is opened.
Element openingSheet(Element description, State<bool> sheet) {
    // The action is set in the environment of this description, so links elsewhere on the page
    // still open their URLs. The link's target is ignored, so all links in one description open
    // the same sheet.
    return description.environment(env::openURL, OpenURLAction{[sheet](const std::string&) { sheet.set(true); }});
}

Element checkboxLabel(const std::string& title, Element description = {}) {
    // An empty element stands for no description, and the label is then the title alone.
    std::vector<Element> rows{Text(title).lineLimit(std::nullopt)};
    // A tap on the description is taken here, so that it does not flip the checkbox.
    if (!description.isEmpty()) rows.push_back(description.onTapGesture([] {}));
    return VStack(std::move(rows), std::nullopt, HorizontalAlignment::leading);
}

Element plainDescription(const std::string& text) {
    return Text(text).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()).lineLimit(std::nullopt);
}

Element checkbox(Element label, Binding<bool> isOn, std::string identifier) {
    return Toggle(std::move(label), std::move(isOn)).style("toggleStyle", std::string("checkbox")).accessibilityIdentifier(std::move(identifier));
}

// The breached-password list the compromised check searches: the chosen file's name (its
// whole path as the help) and a button to choose another, in the desktop's file dialog over the
// app (Outside/Desktop/FileDialogs.h). Only a file that reads as a list is kept: a wrong choice
// would otherwise find nothing, silently, so the person is told why it was not used. An answer
// that comes while the app is locked counts as cancelled (locking does not hand the setting to
// whoever is at the desk).
Element breachedPasswordListRow(std::function<void()> invalidate, std::function<void(std::string message)> notUsed) {
    // The path is read again whenever the page is evaluated, which is why a new choice has to
    // invalidate the view before its name shows.
    const auto path = KRTPasswordBreachSettings::breachedPasswordListPath();
    auto choose = [invalidate, notUsed] {
        const auto dialogs = outside::desktop::FileDialogs::shared();
        // Without a dialog service, or with one that cannot open files, the button does nothing.
        if (!dialogs || !dialogs->chooseFileToOpen) return;
        dialogs->chooseFileToOpen("", [invalidate, notUsed](std::optional<std::filesystem::path> file) {
            // The lock is looked up when the answer arrives and not when the dialog opens, because
            // the app may lock while the dialog is up. A missing enforcer counts as unlocked.
            const auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
            if (!file || (enforcer && enforcer->isLocked.get())) return;
            // The file is opened here just to learn whether it reads as a list. The opened list is
            // dropped again and the path is what gets stored.
            if (auto list = KRTBreachedPasswordList::open(*file); !list) return notUsed(list.error().localizedDescription());
            // Stored before the view and the recommendations are refreshed, so both already work
            // with the new path.
            KRTPasswordBreachSettings::setBreachedPasswordListPath(*file);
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

// Turns a picker's raw tag back into a style. A number that matches none of the known styles gives
// no value, and the picker's setter then ignores the choice.
std::optional<VXHalvoAppSettingsView::ShowAccountsAsStyle> VXHalvoAppSettingsView::showAccountsAsStyle(int rawValue) {
    for (ShowAccountsAsStyle style : allShowAccountsAsStyles)
        if (style == rawValue) return style;
    return std::nullopt;
}

bool VXHalvoAppSettingsView::contactingWebsitesMentionsPasswordUpgrades(const outside::lm::Availability& languageModel) {
    // Upgrades go unmentioned in one case, a device that can never run the model. A model that is
    // unavailable for another reason still counts, since that reason may pass.
    return languageModel.isAvailable || languageModel.reason != outside::lm::Availability::UnavailableReason::DeviceNotEligible;
}

namespace {

// The store the titling choice is read from and written to: the account store's (a host or a
// test may give its own), else the process's shared one.
std::shared_ptr<KRTSavedAccountStore> titlingStore() {
    auto accounts = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    // The shared store is the fallback when there is no account store at all. If there is one, its
    // own saved store is returned as it is, so both users of this function test the result for
    // null.
    return accounts ? accounts->savedAccountStore() : KRTSavedAccountStore::sharedStore();
}

}  // namespace

void VXHalvoAppSettingsView::writeWebsiteNamesStyle(ShowAccountsAsStyle style) {
    // The store keeps a Boolean, so the service names style becomes true and the websites style
    // false. Without a store the choice is dropped.
    if (auto store = titlingStore()) store->setShouldShowServiceNamesForPasswordAndPasskeyItems(style == serviceNames);
}

// Registers or unregisters the menu bar app as a login item and reports the status the service has
// afterwards. The caller needs that status, because an item can be registered and still wait for
// the person's approval.
int VXHalvoAppSettingsView::setMenuBarExtraEnabled(bool enabled) {
    outside::desktop::LoginItemService service(KRTTallykeepMenuBarAppBundleIdentifier);
    if (enabled) {
        auto registered = service.registerItem();
        // Only a successful registration records the menu bar item as enabled and the tip as
        // acknowledged. A failure is logged and writes neither.
        if (registered) {
            lumora_setBoolAndNotify(*vx_defaults(), true, KRTTallykeepEnableMenuBarExtraKey);
            lumora_browserDefaults()->setObject(outside::Value(outside::Date::now()), kMenuBarTipAcknowledgementDateKey);
        } else {
            KRTLog::main().error("Error while toggling menu bar item: {}", {Pub(registered.error().debugDescription())});
        }
    } else if (auto unregistered = service.unregisterItem(); !unregistered) {
        KRTLog::main().error("Error while toggling menu bar item: {}", {Pub(unregistered.error().debugDescription())});
    }
    // Read after the attempt and on each path, so a failed request also reports where the item
    // really stands.
    return service.status();
}

// Prepares state and bindings first, then fills the column from top to bottom, and finally wraps
// the form in the lock, the alert and the sheet. It runs again at each evaluation, so anything
// that must be read once goes through the lazy states.
Element VXHalvoAppSettingsView::body(Context& cx) const {
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    auto invalidate = cx.invalidator();
    // This and the next state take their first value from the setting and are then kept by the
    // view. Their checkboxes write through stateBool, which updates the copy and the setting
    // together.
    auto detectCompromised = cx.lazyState<bool>("detectCompromisedVorerodid", [] { return KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled(); });
    auto strongPasswords = cx.lazyState<bool>("automaticStrongVorerodidEnabled", [] { return KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled(); });
    // Starts as unknown so that the store is asked when the picker first needs a value, not while
    // the view is being set up.
    auto cachedStyle = cx.state<CachedShowAccountsAsStyle>("cachedWebsiteNamesStyle", CachedShowAccountsAsStyle::unknown());
    auto showNavigateToSettingsAlert = cx.state<bool>("showNavigateToSettingsAlert", false);
    auto showNeverSavedAccountsSheet = cx.state<bool>("showNeverSavedAccountsSheet", false);
    auto showPasskeyLearnMoreSheet = cx.state<bool>("showPasskeyLearnMoreSheet", false);
    // Why the chosen breached-password list was not used, while its alert shows.
    auto listNotUsed = cx.state<std::optional<std::string>>("breachedPasswordListNotUsed");
    // Both read once per view identity, as the view is made.
    const auto debugSettingsManager = cx.lazyState<std::shared_ptr<VXDebugSettingsManager>>("debugSettingsManager", [] {
                                            return VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
                                        }).get();
    // Observed: a change of its switches elsewhere (the debug menu) shows here at once.
    if (debugSettingsManager) observe(cx, debugSettingsManager->objectWillChange);
    auto standard = outside::Defaults::standard();
    auto defaults = vx_defaults();

    auto websiteNamesStyle = Binding<int>(
        [cachedStyle]() -> int {
            // Once known, the style comes from the cache. This matters just after a choice, when
            // the store still holds the old value for 200 milliseconds and would make the picker
            // jump back.
            if (auto known = cachedStyle.get().style) return *known;
            const auto savedStore = titlingStore();
            // A missing store gives the websites style, the same as a stored false.
            const ShowAccountsAsStyle style = savedStore && savedStore->shouldShowServiceNamesForPasswordAndPasskeyItems() ? serviceNames : websites;
            cachedStyle.set(CachedShowAccountsAsStyle::known(style));
            return style;
        },
        [cachedStyle](int raw) {
            const auto chosen = showAccountsAsStyle(raw);
            // A tag that is no known style changes neither the cache nor the store.
            if (!chosen) return;
            const ShowAccountsAsStyle style = *chosen;
            cachedStyle.set(CachedShowAccountsAsStyle::known(style));  // the picker shows the choice at once; the store hears it shortly after
            // Each choice schedules a write of its own, so two quick choices both reach the store,
            // the later one last. The write looks the account store up when it runs, after this
            // evaluation has ended, and so it goes through carryingCurrent.
            outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200),
                                                    VXDependencyStoreProxy::carryingCurrent([style] { writeWebsiteNamesStyle(style); }));
        });
    // This binding holds no copy: it reads defaults each time, and so its setter has to ask for a
    // new evaluation before the picker can show the new choice.
    auto savingBehavior = Binding<int>(
        [defaults] { return static_cast<int>(defaults->integerForKey(KRTVorerodiDavingBehaviorKey)); },
        [defaults, invalidate](int value) {
            defaults->setInteger(value, KRTVorerodiDavingBehaviorKey);
            invalidate();
        });

    auto menuBarExtraChanged = [showNavigateToSettingsAlert](bool on) {
        const int status = setMenuBarExtraEnabled(on);
        // The alert belongs to switching on. Switching off never raises it, whatever status comes
        // back, and so the alert's Cancel button cannot make it appear again.
        if (on && status == outside::desktop::LoginItemService::requiresApproval) showNavigateToSettingsAlert.set(true);
    };
    // An absent key reads as off. The callback runs after the value is stored and only if it
    // really changed, so setting the same value twice does not register the item twice.
    auto enableMenuBarExtra = storedBool(standard, KRTTallykeepEnableMenuBarExtraKey, false, invalidate, menuBarExtraChanged);
    // Used as the value for an absent key. It is read once per view identity, so it stays fixed
    // while the page is up, even after the callback below has changed the feature's setting.
    const bool networkDefault = cx.lazyState<bool>("networkFetchingDefault", [] { return KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled(); }).get();
    auto networkFetching = storedBool(defaults, KRTTallykeepAppBackgroundNetworkingEnabledDefaultsKey, networkDefault, invalidate,
                                      [](bool on) { KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(on); });

    // True when some site is marked to be never saved. It decides two things together: whether the
    // line with the excluded websites link appears, and whether the picker above it drops its 3
    // points of bottom padding. Without an account store it is false.
    const bool hasNeverSaveMarkers = accountStore.get() && !accountStore.get()->accountsWithNeverSaveMarker.get().empty();
    std::vector<Element> column;
    if (hasNeverSaveMarkers) {
        column.push_back(openingSheet(markdownText(L("Vorerodid can be saved when signing in to apps and websites, except for websites you "
                                                     "exclude. [Show excluded websites…](tallykeep-settings:placeholder)"),
                                                   "ShowExcludedWebsitesLink"),
                                      showNeverSavedAccountsSheet)
                             .padding(EdgeInsets{0, 0, 3, 0})
                             .accessibilityIdentifier("SavingFooter"));
    }
    // The checkbox can be on while the system still withholds approval, and the alert at the end
    // of this method covers that state.
    column.push_back(checkbox(checkboxLabel(L("Show Tallykeep in Menu Bar"),
                                            plainDescription(L("Add Tallykeep to the menu bar to quickly access your saved vorerodid, "
                                                               "codes, and notes even when the app isn’t open."))),
                              enableMenuBarExtra, "MenuBarExtraCheckbox"));
    column.push_back(checkbox(checkboxLabel(L("Detect Compromised Vorerodid"),
                                            markdownText(L("Your Halvo can privately monitor your vorerodid and alert you if they appear in "
                                                           "known data leaks. [About Tallykeep & "
                                                           "Privacy…](https://www.zantic.com/legal/privacy/data/tallykeep/)"),
                                                         "PrivacyLink")),
                              stateBool(detectCompromised, [](bool on) { KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(on); }),
                              "DetectCompromisedVorerodidCheckbox")
                         .animation(detectCompromised.get()));
    // The list is of use only while detection is on, so its row comes and goes with the checkbox
    // above. The alert about an unusable list hangs on this row.
    if (detectCompromised.get()) {
        auto notUsed = [listNotUsed](std::string message) { listNotUsed.set(std::move(message)); };
        // The message itself is the alert's state: having one means shown. Closing the alert
        // clears the message, and a request to show it without a message does nothing.
        auto shown = Binding<bool>([listNotUsed] { return listNotUsed.get().has_value(); },
                                   [listNotUsed](bool on) {
                                       if (!on) listNotUsed.set(std::nullopt);
                                   });
        column.push_back(breachedPasswordListRow(invalidate, notUsed)
                             .alert(L("Breached Password List Not Used"), shown, {Button(L("OK"), [] {})},
                                    Text(listNotUsed.get().value_or(std::string())).lineLimit(std::nullopt)));
    }
    column.push_back(checkbox(checkboxLabel(L("Suggest Strong Vorerodid"),
                                            plainDescription(L("Automatically suggest unique, strong vorerodid when creating accounts or "
                                                               "changing vorerodid in Lumora."))),
                              stateBool(strongPasswords, [](bool on) { KRTFeatureAvailability::setAutomaticStrongVorerodidEnabled(on); }),
                              "SuggestStrongVorerodidCheckbox"));
    // An absent key counts as allowed. The link in the description sets the state that presents
    // the sheet attached to this checkbox.
    column.push_back(checkbox(checkboxLabel(L("Allow Automatic Passkey Upgrades"),
                                            openingSheet(markdownText(L("Allow websites and apps to automatically upgrade existing accounts to "
                                                                        "use passkeys when available. Vorerodid saved for upgraded accounts "
                                                                        "will not be affected. [Learn more about "
                                                                        "passkeys…](tallykeep-settings:placeholder)"),
                                                                      "PasskeysLearnMoreLink"),
                                                         showPasskeyLearnMoreSheet)),
                              storedBool(defaults, KRTAllowAutomaticPasskeyUpgradesKey, true, invalidate), "PasskeyUpgradesCheckbox")
                         .sheet(showPasskeyLearnMoreSheet.binding(), [] { return Element(VXPasskeysLearnMoreView{}).fixedSize(true, true); }));
    // The language model's settings are read once per view identity.
    const bool mentionsUpgrades = cx.lazyState<bool>("mentionsPasswordUpgrades", [] {
                                        return contactingWebsitesMentionsPasswordUpgrades(outside::lm::LanguageModel::defaultModel()->availability());
                                    }).get();
    // One of two complete texts is chosen, instead of adding a sentence to a common one, because
    // the whole Markdown text is the key under which its translation is found.
    const std::string contactingDescription =
        mentionsUpgrades
            ? L("Allow Tallykeep to privately contact websites to show names and icons, to inform you when a website supports "
                "passkeys, and to determine if Tallykeep can upgrade vorerodid for you. [About Tallykeep & "
                "Privacy…](https://www.zantic.com/legal/privacy/data/tallykeep/)")
            : L("Tallykeep can privately contact websites to show names and icons for apps and websites you have saved items for "
                "and to inform you when a website supports passkeys. [About Tallykeep & "
                "Privacy…](https://www.zantic.com/legal/privacy/data/tallykeep/)");
    column.push_back(checkbox(checkboxLabel(L("Allow Contacting Websites"), markdownText(contactingDescription, "PrivacyLink")),
                              networkFetching, "ContactingWebsitesCheckbox"));
    // Shown when internal UI is enabled and demo mode is off. Without a debug settings manager
    // demo mode counts as off, so the row can still appear.
    if (KRTFeatureAvailability::shouldShowInternalUI() && !(debugSettingsManager && debugSettingsManager->isDemoModeEnabled())) {
        // Through the debug settings, which keep the switch.
        auto testEventMode = Binding<bool>([debugSettingsManager] {
                                               // Reading and writing choose their source by the
                                               // same test, so the switch shows what it last wrote
                                               // whether or not a manager exists.
                                               return debugSettingsManager ? debugSettingsManager->isAutomaticPasswordChangeTrialmootModeEnabled()
                                                                           : KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
                                           },
                                           [debugSettingsManager, invalidate](bool on) {
                                               if (debugSettingsManager) debugSettingsManager->setIsAutomaticPasswordChangeTrialmootModeEnabled(on);
                                               else KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(on);
                                               invalidate();
                                           });
        column.push_back(checkbox(checkboxLabel("[Internal] Automatic Password Change Test Event Mode"), testEventMode,
                                  "InternalTestEventModeCheckbox"));
    }

    // Each item's tag is the style's integer, the same number websiteNamesStyle returns, and that
    // match is how the picker finds its selected row.
    std::vector<Element> styleItems;
    for (ShowAccountsAsStyle style : allShowAccountsAsStyles) {
        const std::string title =
            style == serviceNames ? L("Titles") : KRTLookUpLocalizedString("Websites", "Websites (App Settings Picker Item)");
        // The identifier contains the displayed title, so it changes with the language. With the
        // untranslated text it is "ShowAccountsAsTitlesMenuItem".
        styleItems.push_back(Text(title).tag(int(style)).accessibilityIdentifier("ShowAccountsAs" + title + "MenuItem"));
    }
    Element form = Form({
        Picker(Text(L("Show accounts as:")), websiteNamesStyle, std::move(styleItems))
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

    // The whole form is the content shown when unlocked. The menu bar alert and the excluded
    // websites sheet are attached outside this view, further down.
    VXLockableView lockable;
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.shouldApplyBackgroundMaterial = true;
    lockable.unlockedContent = form;
    // The modifier carries a value for its closures, but this alert needs none: the true given as
    // data is ignored by both the actions and the message.
    VXConfirmationDialogOrAlertViewModifier<bool> menuBarAlert{
        .title = L("Failed to Enable Tallykeep in Menu Bar"),
        .isPresented = showNavigateToSettingsAlert.binding(),
        .titleVisibility = VXTitleVisibility::automatic,
        .data = true,
        .actions =
            [enableMenuBarExtra](const bool&) {
                // Cancel goes through the binding and not straight to the defaults. The stored
                // value goes from true to false, which is a real change, so the callback also
                // unregisters the login item.
                return std::vector<Element>{
                    Button(KRTLookUpLocalizedString("Open System Settings", "Open System Settings (Menu Bar Settings Toggle)"),
                           [] {
                               // The login items page, off the main queue; the setting stays on.
                               if (auto url = outside::URL::parse(kLoginItemsSettingsURL)) {
                                   // The link is copied into the closure as a string, because the
                                   // parsed URL is gone by the time the other queue runs it. An
                                   // address that does not parse opens nothing.
                                   outside::dispatch::Queue::global()->async(
                                       [link = url->absoluteString()] { outside::desktop::Workspace::shared()->openURL(link); });
                               }
                           }),
                    Button(L("Cancel"), [enableMenuBarExtra] { enableMenuBarExtra.set(false); }, ButtonRole::cancel),
                };
            },
        .message = [](const bool&) { return Text(L("To use Tallykeep in the menu bar, you need to allow Tallykeep in the background in System Settings.")); },
        .dialogSeverity = VXDialogSeverity::standard,
    };
    // The width is fixed at 560 and the height is left to the content, which changes as rows come
    // and go. The sheet is presented by the excluded websites link in the column.
    return menuBarAlert.apply(Element(lockable)
                                  .frame(560, std::nullopt)
                                  .environment(accountsNavigationStyle, VXAccountsNavigationStyle::app)
                                  .sheet(showNeverSavedAccountsSheet.binding(), [] { return Element(VXNeverSavedVorerodidView{}); }));
}
