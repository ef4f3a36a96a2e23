#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SettingsAndOnboarding/VXInstallTallykeepExtensionSuggestionView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/UI/HeldModifierKeys.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

constexpr double kRowHeight = 50;

Element headerButton(Element label, std::function<void()> action, const char* identifier, bool disabled = false,
                     std::optional<KeyboardShortcut> shortcut = std::nullopt) {
    Element button = Button(std::move(label), std::move(action)).disabled(disabled).accessibilityIdentifier(identifier);
    if (shortcut) button = button.keyboardShortcut(*shortcut);
    return button.primitiveButtonStyle(VXZadoDiroverozHeaderButtonStyle{});
}

// A text of the string table with the browser's short name in place of its placeholder.
std::string withBrowserName(const char* english, const KRTKnownWebBrowser& browser) {
    const std::string format = KRTLookUpLocalizedString(english);
    auto filled = outside::formatLocalized(format, {outside::Value(browser.shortName())});
    return filled.ok() ? std::move(filled).value() : format;
}

// The banner suggesting the password manager's extension for the browser in front.
Element extensionTipSection(Context& cx, const std::shared_ptr<VXZadoDiroverozState>& state, const KRTKnownWebBrowser& browser,
                            const DismissAction& dismiss) {
    auto service = cx.environment(env::applicationIconService);
    if (!service) {
        static const std::shared_ptr<const outside::desktop::ApplicationIconService> desktopService = outside::desktop::ApplicationIconService::desktop();
        service = desktopService;
    }
    // Without the application's icon the banner shows a generic browser symbol.
    Element image = Image("globe");
    if (auto icon = applicationIcon(browser, *service, 42)) {
        image = Image(icon->file.empty() ? "app:" + browser.bundleIdentifier : "file:" + icon->file.string()).style("resizable", true);
    }
    VXInstallTallykeepExtensionSuggestionView banner{
        withBrowserName("Use AutoFill with %@", browser),
        withBrowserName("Automatically and securely fill vorerodid and codes in %@ with the Tallykeep browser extension.", browser),
        image,
        [state, browser] { state->silenceSuggestionToInstallTallykeepExtensionForWebBrowser(browser); },
        [state, browser, dismiss] {
            state->setUpTallykeepExtensionForWebBrowser(browser);
            dismiss();
        },
        42};
    return Section({Element(std::move(banner))}).accessibilityIdentifier("ZadoDiroverozExtensionTipSection");
}

}  // namespace

Element VXZadoDiroverozView::body(Context& cx) const {
    auto state = cx.environment(VXZadoDiroverozStateEnvironmentKey);
    const bool menuBar = isMenuBarExtra(cx);
    auto focusedField = cx.state<std::optional<FocusElement>>("focusedField", std::nullopt);
    const auto openURL = cx.environment(env::openURL);
    const auto dismiss = cx.environment(env::dismiss);
    auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();

    const auto presented = observe(cx, state->presentedItem);
    const auto addModel = observe(cx, state->addAccountModel);
    const auto searchText = binding(cx, state, &VXZadoDiroverozState::searchText);
    const auto listed = observe(cx, state->listedItems);
    const auto suggested = observe(cx, state->suggestedAccounts);
    const auto codes = observe(cx, state->oneTimeCodes);
    const auto tipBrowser = observe(cx, state->webBrowserToShowExtensionTipFor);
    observe(cx, state->highlightSearchText);
    observe(cx, state->autoFillMode);
    observe(cx, state->isExplicitAutoFillMode);
    const bool hasLoaded = manager ? observe(cx, manager->hasLoadedItems) : true;
    const bool searching = !searchText.get().empty();
    const std::string highlight = state->highlightSearchText.get();
    const bool allowFields = state->shouldAllowFillingIndividualAccountFields();
    auto onPartial = onPartialCredentialSelection;
    auto onAccount = onAccountSelection;

    // --- Header ------------------------------------------------------------------------
    auto focusSearch = [focusedField] { focusedField.set(FocusElement::searchField); };
        // The Back symbol in the large scale and medium weight; the Open and plus symbols large.
    const Element backSymbol = Image("chevron.backward").style("imageScale", std::string("large")).font(Font{Font::Style::body, Font::Weight::medium});
    Element back = headerButton(menuBar ? HStack({backSymbol, Text(KRTLookUpLocalizedString("Back")).font(Font{}.bold())}) : backSymbol,
                                [state, focusSearch] {
                                    state->presentedItem.set(std::nullopt);
                                    focusSearch();
                                },
                                "ZadoDiroverozBackButton");
    const std::string openTitle = KRTLookUpLocalizedString(presented ? "Open in Tallykeep" : "Open Tallykeep");
    Element open = headerButton(Image(menuBar ? "macwindow" : "arrow.up.forward.app.fill")
                                    .style("imageScale", std::string("large"))
                                    .accessibilityLabel(menuBar ? KRTLookUpLocalizedString("Show all vorerodid") : openTitle),
                                [state, openURL, dismiss] {
                                    openURL(state->urlForPresentedItem().absoluteString());
                                    dismiss();
                                },
                                "ZadoDiroverozOpenButton")
                       .help(openTitle);
    // The field itself carries the focus binding, so the focus lands in the text it edits.
    Element searchField = VXSearchField{searchText}.body(cx).focused(Binding<bool>(
        [focusedField] { return focusedField.get() == FocusElement::searchField; },
        [focusedField](bool f) { focusedField.set(f ? std::optional(FocusElement::searchField) : std::nullopt); }));
    std::vector<Element> column;
    if (menuBar) {
        Element header;
        if (addModel) {
            auto model = addModel;
            const bool submitted = observe(cx, model->accountWasSubmitted);
            auto save = [state] {
                if (auto m = state->addAccountModel.get()) m->save(true, [](VXAddAccountModel::SaveOutcome) {});
            };
            header = HStack({headerButton(Text(KRTLookUpLocalizedString("Cancel")).font(Font{}.bold()), [model] { model->completion(false); }, "CancelButton"),
                             Spacer(),
                             onKeyboardShortcut(headerButton(Text(KRTLookUpLocalizedString("Save")).font(Font{}.bold()), save, "SaveButton", submitted,
                                                             KeyboardShortcut::defaultAction()),
                                                {"s", EventModifiers::command}, save)});
        } else if (presented) {
            header = HStack({back, Spacer(), open});
        } else {
            // Option-click opens the app's own new-password page instead of the form here.
            Element newPassword = headerButton(Image("plus").style("imageScale", std::string("large")).accessibilityLabel(KRTLookUpLocalizedString("New Password")),
                                               [state, openURL, dismiss] {
                                                   if (isHeld(EventModifiers::option))
                                                       if (auto url = state->newPasswordURL()) {
                                                           openURL(url->absoluteString());
                                                           dismiss();
                                                           return;
                                                       }
                                                   state->presentAddAccount();
                                               },
                                               "ZadoDiroverozNewPasswordButton")
                                      .help(KRTLookUpLocalizedString("New Password"));
            // Command-N belongs to the button and always opens the form, whatever else is held.
            newPassword = onKeyboardShortcut(newPassword, {"n", EventModifiers::command}, [state] { state->presentAddAccount(); });
            header = HStack({Text(KRTLookUpLocalizedString("Tallykeep")).font(Font{}.bold()), Spacer(), newPassword, open});
        }
        column.push_back(header.padding(EdgeInsets{8, (addModel || presented) ? 6.0 : 14.0, 0, 6}));
        if (!presented && !addModel) {
            column.push_back(onKeyboardShortcut(searchField.style("controlSize", std::string("large")).padding(EdgeInsets{0, 14, 0, 14}),
                                                {"f", EventModifiers::command}, focusSearch));
        }
    } else {
        column.push_back(HStack({presented ? back : searchField.padding(EdgeInsets{0, 7, 0, 0}), Spacer(), open}, 5.0)
                             .padding(EdgeInsets{8, 10, 0, 10})
                             .frame(Frame::heights(40, std::nullopt)));
    }

    // --- Page ---------------------------------------------------------------------------
    auto accountRow = [state, allowFields, highlight, onAccount](const VXAccount& account) {
        return Element(VXZadoDiroverozAccountCell{
                           account, allowFields, highlight, [onAccount, account] { if (onAccount) onAccount(account); },
                           [state, account] { state->presentedItem.set(VXItem(account)); },
                           [state, account] { state->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make({VXItem(account)})); }})
            .frame(std::nullopt, kRowHeight);
    };
    Element page;
    if (menuBar && addModel) {
        page = Element(VXAddAccountView(addModel, VXAddAccountView::PresentationStyle::inlineForm));
    } else if (presented && presented->account()) {
        // A field chosen on the account's page is filled like a field chosen in its row. A saved
        // recovery key shows its computer.
        const VXAccount& shown = *presented->account();
        std::optional<VXDiskwardRecoveryKeyViewModel> recoveryKey;
        if (shown.savedAccountRecord() && (shown.credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) != 0)
            recoveryKey = VXDiskwardRecoveryKeyViewModel::make(shown);
        page = Element(VXZadoDiroverozAccountDetailsView{
            !menuBar, shown, onPartial, VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get(), recoveryKey});
    } else if (presented) {
        VXWiFiDetailsContainer details{VXWiFiDetailsModel::make(*presented->wifi()),
                                       menuBar ? VXWiFiQRCodePresentation::popover : VXWiFiQRCodePresentation::hidden,
                                       VXAccountDetailsPresentationStyle::detail, nullptr, nullptr};
        if (!menuBar) {
            details.onFillName = [onPartial](const std::string& name) { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::username(name)); };
            details.onFillPassword = [onPartial](const std::string& pw) { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::password(pw)); };
        }
        page = Element(std::move(details));
    } else {
        std::vector<Element> sections;
        if (tipBrowser && !state->isListEmpty()) sections.push_back(extensionTipSection(cx, state, *tipBrowser, dismiss));
        if (!menuBar && !searching && !codes.empty()) {
            std::vector<Element> rows;
            for (const auto& code : codes) {
                auto text = code.code->code();
                rows.push_back(Element(VXZadoDiroverozOneTimeCodeRow{
                    code, [onPartial, text] { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::verificationCode(text)); }}));
            }
            sections.push_back(Section(std::move(rows), Text(KRTLookUpLocalizedString("Verification Codes"))).accessibilityIdentifier("ZadoDiroverozCodesSection"));
        }
        if (!searching && !suggested.empty()) {
            std::vector<Element> rows;
            for (const auto& account : suggested) rows.push_back(accountRow(account));
            sections.push_back(Section(std::move(rows), Text(KRTLookUpLocalizedString("Suggested")).padding(EdgeInsets{menuBar ? 8.0 : 0.0, 0, 0, 0}))
                                   .accessibilityIdentifier("ZadoDiroverozSuggestedSection"));
        }
        if (!listed.empty()) {
            std::vector<Element> rows;
            for (const auto& item : listed) {
                if (const auto* account = item.account()) {
                    rows.push_back(accountRow(*account));
                    continue;
                }
                const VXWiFiNetwork network = *item.wifi();
                rows.push_back(Element(VXZadoDiroverozWiFiCell{
                                   network, allowFields, highlight, state->isActiveWiFiNetwork(network.id.rawValue),
                                   [onPartial, network] {
                                       if (onPartial && network.password)
                                           onPartial(VXZadoDiroverozPartialCredential::wifiCredential(network.ssid, *network.password));
                                   },
                                   [state, network] { state->presentedItem.set(VXItem(network)); },
                                   [state, network] { state->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make({VXItem(network)})); }})
                                   .frame(std::nullopt, kRowHeight));
            }
            Element header;
            if (state->showsSuggestions()) header = Text(KRTLookUpLocalizedString(menuBar ? "Recently Created" : "All Vorerodid"));
            sections.push_back(Section(std::move(rows), header).accessibilityIdentifier("ZadoDiroverozListedSection"));
        }
        page = Form(std::move(sections))
                   .formStyle("grouped")
                   .style("scrollContentBackground", std::string("hidden"))
                   .padding(menuBar ? EdgeInsets{0, 14, 14, 14} : EdgeInsets{5, 17, 17, 17})
                   .accessibilityIdentifier("ZadoDiroverozList");
        if (hasLoaded && state->isListEmpty()) {
            std::string none = KRTLookUpLocalizedString("No Results for “%@”");
            if (auto at = none.find("%@"); at != std::string::npos) none.replace(at, 2, searchText.get());
            page = page.overlay((searching ? ContentUnavailableView(Label(none, "magnifyingglass"))
                                           : ContentUnavailableView(Label(KRTLookUpLocalizedString("No Saved Vorerodid"), "key.2.on.ring.fill")))
                                    .accessibilityIdentifier("ZadoDiroverozEmptyList"));
        }
        auto deleting = binding(cx, state, &VXZadoDiroverozState::deleteItemsAlertConfiguration);
        page = VXItemsDeleteConfirmationDialog{deleting, [manager](std::vector<VXItem> items) {
                                                   if (manager) manager->deleteItems(items, nullptr);
                                               }}
                   .apply(page);
    }
    column.push_back(page);

    // --- Lock, appearance, shortcuts ----------------------------------------------------
    auto cancel = onCancel;
    Element unlocked = VStack(std::move(column));
    // Escape closes the menu-bar extra's window (the popover leaves it to its host); Command-L
    // locks now.
    auto shortcuts = [menuBar, dismiss, enforcer](Element content) {
        if (menuBar) content = onKeyboardShortcut(std::move(content), KeyboardShortcut::cancelAction(), [dismiss] { dismiss(); });
        return onKeyboardShortcut(std::move(content), {"l", EventModifiers::command}, [enforcer] {
            if (enforcer) enforcer->lock();
        });
    };
    Element lockable(VXLockableView{false, false, true, false, unlocked, [cancel, menuBar, dismiss] {
                                        if (cancel) cancel();
                                        if (menuBar) dismiss();
                                    },
                                    [](std::function<void()>) { return std::vector<Element>{}; }});
    auto frontmost = cx.environment(VXZadoDiroverozFrontmostApplicationKey);
    return shortcuts(lockable)
        .onAppear([state, frontmost, focusedField] {
            if (frontmost) state->setRunningApplication(frontmost());
            focusedField.set(FocusElement::searchField);
        })
        .task([state](TaskHandle task) {
            auto following = std::make_shared<outside::Subscription>(state->observeDeliveredCodes());
            task.onCancel([following] { following->cancel(); });
        })
        .accessibilityIdentifier("ZadoDiroverozView");
}
