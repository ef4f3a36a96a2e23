/*
 * Builds the compact password list as one element tree for two hosts, the menu-bar extra and the
 * AutoFill popover, which differ in header, sections and what a choice does. The body takes a
 * snapshot of the shared state, then makes a header, a list of sections and a navigation stack
 * whose open pages are computed from that state. Buttons and rows change the state or call the
 * host's handlers, and the published change leads to the next pass. The whole column is wrapped in
 * a lockable view, with the shortcuts outside it. On appearance the state is told which
 * application it serves, and from then on delivered codes are followed.
 */
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"

#include <algorithm>
#include <cstdint>

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SettingsAndOnboarding/VXInstallTallykeepExtensionSuggestionView.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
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
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/HeldModifierKeys.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Account and Wi-Fi rows are both framed to this height, so the suggested and listed sections line
// up. The rows of verification codes are not framed and keep their own height.
constexpr double kRowHeight = 50;

// The pages that the list's navigation stack shows above the list.
enum class Page { details, newPassword };

// Gives the header's buttons one common style and an identifier. The shortcut is optional, and
// without one the button is left as it was built. It takes a single shortcut, so a second key for
// the same action has to be added around the result, as the Save button does.
Element headerButton(Element label, std::function<void()> action, const char* identifier, bool disabled = false,
                     std::optional<KeyboardShortcut> shortcut = std::nullopt) {
    Element button = Button(std::move(label), std::move(action)).disabled(disabled).accessibilityIdentifier(identifier);
    if (shortcut) button = button.keyboardShortcut(*shortcut);
    return button.primitiveButtonStyle(VXZadoDiroverozHeaderButtonStyle{});
}

// A text of the string table with the browser's short name in place of its placeholder.
std::string withBrowserName(const char* english, const KRTKnownWebBrowser& browser) {
    // The looked-up text doubles as the fallback: when filling it fails, the banner shows the text
    // with its placeholder still in it instead of nothing. For a browser whose short name is
    // "Foo", "Use AutoFill with %@" becomes "Use AutoFill with Foo" where the table has no other
    // wording.
    const std::string format = KRTLookUpLocalizedString(english);
    auto filled = outside::formatLocalized(format, {outside::Value(browser.shortName())});
    return filled.ok() ? std::move(filled).value() : format;
}

// The banner suggesting the password manager's extension for the browser in front.
Element extensionTipSection(const std::shared_ptr<VXZadoDiroverozState>& state, const KRTKnownWebBrowser& browser,
                            const DismissAction& dismiss) {
    // Without the application's icon the banner shows a generic browser symbol.
    Element image = Image("globe");
    if (auto icon = vx_bitmapOfImage(browser.applicationIcon())) image = Image(std::move(*icon)).style("resizable", true);
    VXInstallTallykeepExtensionSuggestionView banner{
        withBrowserName("Use AutoFill with %@", browser),
        withBrowserName("Automatically and securely fill vorerodid and codes in %@ with the Tallykeep browser extension.", browser),
        image,
        [state, browser] { state->silenceSuggestionToInstallTallykeepExtensionForWebBrowser(browser); },
        [state, browser, dismiss] {
            // Setting up opens the store page and then closes the window, but leaves the tip
            // published, so it can appear again next time. The silencing action above does the
            // reverse: it hides the tip and keeps the window open.
            state->setUpTallykeepExtensionForWebBrowser(browser);
            dismiss();
        },
        42};
    return Section({Element(std::move(banner))}).accessibilityIdentifier("ZadoDiroverozExtensionTipSection");
}

}  // namespace

// Each pass works on values read at its start, and the closures made here run later, when the
// state may have moved on. A closure that needs the current value therefore asks the state again,
// as saving and opening the link do, while one that belongs to a certain row or model captures
// that object.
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
    // The results of these three calls are dropped on purpose: the calls subscribe the view, so a
    // change of any of them brings a new pass. Without them the highlight and the field-filling
    // permission read just below could stay at their old values on screen.
    observe(cx, state->highlightSearchText);
    observe(cx, state->autoFillMode);
    observe(cx, state->isExplicitAutoFillMode);
    // Without a store manager the items count as loaded, so the empty-list placeholder can still
    // appear. With one, the placeholder waits until loading has finished.
    const bool hasLoaded = manager ? observe(cx, manager->hasLoadedItems) : true;
    const bool searching = !searchText.get().empty();
    const std::string highlight = state->highlightSearchText.get();
    const bool allowFields = state->shouldAllowFillingIndividualAccountFields();
    // The handlers are copied into locals so that the closures below own them and do not depend on
    // this view object still existing at the click. Either may be empty, so the closures here test
    // them before calling.
    auto onPartial = onPartialCredentialSelection;
    auto onAccount = onAccountSelection;

    // --- Header ------------------------------------------------------------------------
    auto focusSearch = [focusedField] { focusedField.set(FocusElement::searchField); };
        // The Back symbol in the large scale and medium weight; the Open and plus symbols large.
    const Element backSymbol = Image("chevron.backward").style("imageScale", std::string("large")).font(Font{Font::Style::body, Font::Weight::medium});
    // The menu-bar extra has room for the word beside the symbol; the popover shows the symbol
    // alone.
    Element back = headerButton(menuBar ? HStack({backSymbol, Text(KRTLookUpLocalizedString("Back")).font(Font{}.bold())}) : backSymbol,
                                [state, focusSearch] {
                                    // Clearing the presented item is what closes the details page,
                                    // because the stack's path is computed from it. The focus then
                                    // goes back to the search field, which returns to the header
                                    // with the list.
                                    state->presentedItem.set(std::nullopt);
                                    focusSearch();
                                },
                                "ZadoDiroverozBackButton");
    const std::string openTitle = KRTLookUpLocalizedString(presented ? "Open in Tallykeep" : "Open Tallykeep");
    Element open = headerButton(Image(menuBar ? "macwindow" : "arrow.up.forward.app.fill")
                                    .style("imageScale", std::string("large"))
                                    .accessibilityLabel(menuBar ? KRTLookUpLocalizedString("Show all vorerodid") : openTitle),
                                [state, openURL, dismiss] {
                                    // The link is asked for at the click, so it belongs to the
                                    // item presented at that moment, or is the general link when
                                    // there is none.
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
        // The new-password page is tested before the details page because it lies on top when both
        // are open; the path below pushes them in the matching order. Swapping the tests would
        // show Back and Open above the form.
        if (addModel) {
            // Cancel captures the model of this pass and reports false to its completion, which
            // closes the page through the state.
            auto model = addModel;
            const bool submitted = observe(cx, model->accountWasSubmitted);
            // The save runs as a task of its own on the main queue, confirming first when it
            // must; what it reports is the form's business, and its completion leaves the page.
            auto save = [state] {
                // The model is fetched at the press, and nothing happens if the page has already
                // gone. The queued block holds its own reference, so the model lives until its
                // save has been started even when the page closes in between.
                if (auto m = state->addAccountModel.get())
                    outside::dispatch::Queue::main()->async([m] { m->save(true, [](VXAddAccountModel::SaveOutcome) {}); });
            };
            // The button itself carries the default action, and the wrapper adds Command-S as a
            // second way to the same save. Once the account was submitted the button is disabled.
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
                                                   // The modifier is read at the click, not when the
                                                   // button is built. If the state has no new-password
                                                   // link, an Option-click falls through and opens the
                                                   // form like a plain click; the return after
                                                   // dismissing keeps both from happening.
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
        // The second inset is 14 for the title row, equal to the side insets of the search field
        // and the list, so their edges line up. It shrinks to 6 when a page is open and the row
        // begins with a button.
        column.push_back(header.padding(EdgeInsets{8, (addModel || presented) ? 6.0 : 14.0, 0, 6}));
        // Search belongs to the list alone, so the field and its Command-F leave the header while
        // a page is open.
        if (!presented && !addModel) {
            column.push_back(onKeyboardShortcut(searchField.style("controlSize", std::string("large")).padding(EdgeInsets{0, 14, 0, 14}),
                                                {"f", EventModifiers::command}, focusSearch));
        }
    } else {
        // The popover has one header row for both cases: Back takes the place of the search field
        // while an item is presented. It has no button for a new password.
        column.push_back(HStack({presented ? back : searchField.padding(EdgeInsets{0, 7, 0, 0}), Spacer(), open}, 5.0)
                             .padding(EdgeInsets{8, 10, 0, 10})
                             .frame(Frame::heights(40, std::nullopt)));
    }

    // --- Page ---------------------------------------------------------------------------
    auto accountRow = [state, allowFields, highlight, onAccount](const VXAccount& account) {
        // Suggested and listed accounts share this builder, so an account behaves the same in
        // either section. Each closure copies its account, as the published lists may be replaced
        // before the click. The delete action only fills the alert's configuration; the items go
        // when the dialog attached to the list confirms.
        return Element(VXZadoDiroverozAccountCell{
                           account, allowFields, highlight, [onAccount, account] { if (onAccount) onAccount(account); },
                           [state, account] { state->presentedItem.set(VXItem(account)); },
                           [state, account] { state->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make({VXItem(account)})); }})
            .frame(std::nullopt, kRowHeight);
    };
    // An item's details page.
    auto detailsPage = [presented, menuBar, onPartial]() -> Element {
        // The page may be asked for when nothing is presented; an empty element then stands in,
        // and the accesses below can rely on an item being there.
        if (!presented) return Element();
        // An item that is not an account is taken to be a Wi-Fi network, so this branch has to
        // return before the network is dereferenced below.
        if (const auto* account = presented->account()) {
            // A field chosen on the account's page is filled like a field chosen in its row. A
            // saved recovery key shows its computer.
            const VXAccount& shown = *account;
            std::optional<VXDiskwardRecoveryKeyViewModel> recoveryKey;
            // The credential types are bit flags, so a record that holds a recovery key beside
            // other credentials passes as well. The view model is made only for an account with a
            // saved record and that flag; otherwise the page gets none.
            if (shown.savedAccountRecord() && (shown.credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) != 0)
                recoveryKey = VXDiskwardRecoveryKeyViewModel::make(shown);
            return Element(VXZadoDiroverozAccountDetailsView{
                !menuBar, shown, onPartial, VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get(), recoveryKey});
        }
        VXWiFiDetailsContainer details{VXWiFiDetailsModel::make(*presented->wifi()),
                                       menuBar ? VXWiFiQRCodePresentation::popover : VXWiFiQRCodePresentation::hidden,
                                       VXAccountDetailsPresentationStyle::detail, nullptr, nullptr};
        // Only the popover gets fill actions on a network's page. There the name is handed over as
        // a user name and the password by itself, while a click on the network's row hands over
        // both in one Wi-Fi credential.
        if (!menuBar) {
            details.onFillName = [onPartial](const std::string& name) { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::username(name)); };
            details.onFillPassword = [onPartial](const std::string& pw) { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::password(pw)); };
        }
        return Element(std::move(details));
    };

    // The list: the root page of the navigation stack.
    std::vector<Element> sections;
    // The sections are pushed in the order they appear. The tip is left out of an empty list,
    // where the placeholder is laid over the form.
    if (tipBrowser && !state->isListEmpty()) sections.push_back(extensionTipSection(state, *tipBrowser, dismiss));
    // Codes are offered in the popover only. They and the suggestions disappear as soon as the
    // search text is not empty, without waiting for the results, which are published later.
    if (!menuBar && !searching && !codes.empty()) {
        // Each code's row is known by the delivered code object itself.
        Element rows = ForEach(
            codes, [](const auto& code) { return reinterpret_cast<std::uintptr_t>(code.code.get()); },
            [onPartial](const auto& code) {
                // The text is copied while the row is built, so a click hands over the code the
                // row shows even if the codes have been re-read since.
                auto text = code.code->code();
                return Element(VXZadoDiroverozOneTimeCodeRow{
                    code, [onPartial, text] { if (onPartial) onPartial(VXZadoDiroverozPartialCredential::verificationCode(text)); }});
            });
        sections.push_back(Section({std::move(rows)}, Text(KRTLookUpLocalizedString("Verification Codes"))).accessibilityIdentifier("ZadoDiroverozCodesSection"));
    }
    if (!searching && !suggested.empty()) {
        // The account's identifier names the row. The state publishes on equal values too, and a
        // stable identifier lets an unchanged account be matched with its row from one pass to the
        // next.
        Element rows = ForEach(suggested, [](const VXAccount& account) { return account.id(); }, accountRow);
        sections.push_back(Section({std::move(rows)}, Text(KRTLookUpLocalizedString("Suggested")).padding(EdgeInsets{menuBar ? 8.0 : 0.0, 0, 0, 0}))
                               .accessibilityIdentifier("ZadoDiroverozSuggestedSection"));
    }
    if (!listed.empty()) {
        Element rows = ForEach(listed, [](const VXItem& item) { return item.id(); }, [&](const VXItem& item) -> Element {
            // Accounts take the shared row; what remains is a network, copied so that its closures
            // own it.
            if (const auto* account = item.account()) return accountRow(*account);
            const VXWiFiNetwork network = *item.wifi();
            return Element(VXZadoDiroverozWiFiCell{
                               network, allowFields, highlight, state->isActiveWiFiNetwork(network.id.rawValue),
                               [onPartial, network] {
                                   // A network without a saved password has nothing to fill, so
                                   // choosing its row does nothing. Its details and delete actions
                                   // still work.
                                   if (onPartial && network.password)
                                       onPartial(VXZadoDiroverozPartialCredential::wifiCredential(network.ssid, *network.password));
                               },
                               [state, network] { state->presentedItem.set(VXItem(network)); },
                               [state, network] { state->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make({VXItem(network)})); }})
                .frame(std::nullopt, kRowHeight);
        });
        Element header;
        // The title tells this section apart from the suggestions. When the state shows none, the
        // header stays an empty element and the list stands without a title.
        if (state->showsSuggestions()) header = Text(KRTLookUpLocalizedString(menuBar ? "Recently Created" : "All Vorerodid"));
        sections.push_back(Section({std::move(rows)}, header).accessibilityIdentifier("ZadoDiroverozListedSection"));
    }
    Element page = Form(std::move(sections))
                       .formStyle("grouped")
                       .style("scrollContentBackground", std::string("hidden"))
                       .padding(menuBar ? EdgeInsets{0, 14, 14, 14} : EdgeInsets{5, 17, 17, 17})
                       .accessibilityIdentifier("ZadoDiroverozList");
    // The placeholder is an overlay, so the form stays in place beneath it. While searching it
    // repeats the search text; otherwise it says that nothing is saved.
    if (hasLoaded && state->isListEmpty()) {
        page = page.overlay((searching ? ContentUnavailableSearchView(searchText.get())
                                       : ContentUnavailableView(Label(KRTLookUpLocalizedString("No Saved Vorerodid"), "key.2.on.ring.fill")))
                                .accessibilityIdentifier("ZadoDiroverozEmptyList"));
    }
    // The dialog is bound to the configuration that a row's delete action sets, which is what
    // opens it. The confirmed items go to the store manager; without a manager the confirmation
    // deletes nothing.
    auto deleting = binding(cx, state, &VXZadoDiroverozState::deleteItemsAlertConfiguration);
    page = VXItemsDeleteConfirmationDialog{deleting, [manager](std::vector<VXItem> items) {
                                               if (manager) manager->deleteItems(items, nullptr);
                                           }}
               .apply(page);

    // The pages above the list. The details page is bound to whether an item is presented, the
    // new-password page to the add-account model; each opens when its value becomes set, and
    // when the stack closes it the binding clears the value.
    Binding<bool> showsDetails([state] { return state->presentedItem.get().has_value(); },
                               [state](bool shown) { if (!shown) state->presentedItem.set(std::nullopt); });
    const auto addAccount = binding(cx, state, &VXZadoDiroverozState::addAccountModel);
    // The path is not stored but derived from the two values, so the state and the visible pages
    // cannot drift apart. With an item and a model both set it reads details, newPassword. When
    // the stack closes the top page it writes back details alone, and only the model is cleared.
    Binding<std::vector<Page>> path(
        [showsDetails, addAccount] {
            // The order here is the stacking order, with the last page on top.
            std::vector<Page> pages;
            if (showsDetails.get()) pages.push_back(Page::details);
            if (addAccount.get()) pages.push_back(Page::newPassword);
            return pages;
        },
        [showsDetails, addAccount](std::vector<Page> pages) {
            // Writing a path can only close pages: a page that is in the new path but has no value
            // behind it is ignored, since opening one needs an item or a model.
            auto kept = [&pages](Page p) { return std::find(pages.begin(), pages.end(), p) != pages.end(); };
            // The current value is tested first because the state notifies on every assignment,
            // also of an equal value; clearing what is already empty would cause a needless pass.
            if (!kept(Page::details) && showsDetails.get()) showsDetails.set(false);
            if (!kept(Page::newPassword) && addAccount.get()) addAccount.set(nullptr);
        });
    // The header's Back and Cancel replace the stack's own back button.
    Element stack = NavigationStack<Page>(path, std::move(page), [detailsPage, addModel](Page shown) -> Element {
                        // Both pages are built from this pass's snapshot, the form with the same
                        // model that the header's Cancel captured.
                        Element destination = shown == Page::details
                                                  ? detailsPage()
                                                  : Element(VXAddAccountView(addModel, VXAddAccountView::PresentationStyle::inlineForm));
                        return destination.style("navigationBarBackButtonHidden", true)
                            .accessibilityIdentifier(shown == Page::details ? "ZadoDiroverozDetailsPage" : "ZadoDiroverozNewPasswordPage");
                    }).accessibilityIdentifier("ZadoDiroverozNavigationStack");
    // The header stands above the stack and not inside it, so it stays put while pages change and
    // is rebuilt from the same state.
    column.push_back(stack);

    // --- Lock, appearance, shortcuts ----------------------------------------------------
    auto cancel = onCancel;
    // This desktop has only the older visual design, under which the column stands on an
    // ultra-thin material reaching under every safe-area edge.
    Element unlocked = VStack(std::move(column))
                           .style("backgroundMaterial", std::string("ultraThin"))
                           .style("ignoresSafeArea", true)
                           .accessibilityIdentifier("ZadoDiroverozContent");
    // Escape closes the menu-bar extra's window (the popover leaves it to its host); Command-L
    // locks now.
    auto shortcuts = [menuBar, dismiss, enforcer](Element content) {
        if (menuBar) content = onKeyboardShortcut(std::move(content), KeyboardShortcut::cancelAction(), [dismiss] { dismiss(); });
        return onKeyboardShortcut(std::move(content), {"l", EventModifiers::command}, [enforcer] {
            // Without an enforcer Command-L does nothing.
            if (enforcer) enforcer->lock();
        });
    };
    Element lockable(VXLockableView{false, false, true, false, unlocked, [cancel, menuBar, dismiss] {
                                        // The host's handler runs first, if there is one. The
                                        // menu-bar extra then closes its own window, while closing
                                        // the popover is left to the host.
                                        if (cancel) cancel();
                                        if (menuBar) dismiss();
                                    },
                                    [](std::function<void()>) { return std::vector<Element>{}; }});
    auto frontmost = cx.environment(VXZadoDiroverozFrontmostApplicationKey);
    // The shortcuts wrap the lockable view instead of the content handed to it, so they are not
    // tied to that content being shown.
    return shortcuts(lockable)
        .onAppear([state, frontmost, focusedField] {
            // The application is asked for at each appearance, not while building. Setting it runs
            // the state's follow-up work even for the same application, so reopening refreshes
            // suggestions and codes, and what was presented is reset only if the identity changed.
            // With no function in the environment the state keeps the application it has.
            if (frontmost) state->setRunningApplication(frontmost());
            focusedField.set(FocusElement::searchField);
        })
        .task([state](TaskHandle task) {
            // The subscription is shared with the cancel handler so that it outlives this body.
            // The codes are then followed until the task is cancelled, which ends the subscription
            // explicitly.
            auto following = std::make_shared<outside::Subscription>(state->observeDeliveredCodes());
            task.onCancel([following] { following->cancel(); });
        }, {}, TaskPriority::userInitiated)
        .accessibilityIdentifier("ZadoDiroverozView");
}
