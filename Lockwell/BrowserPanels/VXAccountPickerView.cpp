/*
 * Builds the dialog in which a person picks a saved account, a passkey, a past password or a Wi-Fi
 * network, and turns each gesture into a call on one shared picker model. The outer view sets the
 * title and size; the content view inside it lays out the prompt, search row, list and toolbar,
 * then hangs the sheets, the delete confirmation and the add-site prompt on them. Apart from the
 * keyboard focus, the state lives in the model's observables: a gesture writes one, and the
 * rebuild that follows shows the new selection or sheet. Double clicks and Return both go through
 * activate, which decides by the tag's kind and the persona, while the confirmation button asks
 * the model to choose the selected item.
 */
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/AccountsList/VXItemsContextMenu.h"

#include <optional>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordView.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXObservedDependency.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXUsePasswordManagerDialogIconViewModifier.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using RowTag = VXAccountPickerRow::RowTag;
using Persona = VXAccountPickerConfiguration::Persona;
using TitleKind = VXAccountRow::TitleLayout::Kind;
using SubtitleKind = VXAccountRow::SubtitleLayout::Kind;

// The handle is a function-local static, made on the first call and shared by later ones; the
// language guarantees that it is initialised once even if two threads ask together.
const outside::log::Handle& pickerListLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "AutoFill");
    return handle;
}

// Fixed, untranslated names for log lines, so that entries read the same in whatever language the
// program runs. A new persona needs a case here, or it is logged as an empty name.
const char* personaName(Persona persona) {
    switch (persona) {
    case Persona::autoFill: return "autoFill";
    case Persona::universalAutoFill: return "universalAutoFill";
    case Persona::addVerificationCode: return "addVerificationCode";
    }
    // Reached only when the value is none of the enumerators above; it also gives the function a
    // result on every path.
    return "";
}

// The value of an observable the view follows, as the observable holds it: a long list is
// read without a copy.
template <class T>
std::shared_ptr<const T> observeSnapshot(Context& cx, outside::Observable<T>& value) {
    // The observable's address is the key under which the subscription is kept, so a rebuild finds
    // the earlier one and does not subscribe again. Without the test each build would add another
    // subscription, and one change would then invalidate the view several times.
    if (!cx.isKept(&value)) cx.keep(&value, std::make_shared<outside::Subscription>(value.observeChanges(cx.invalidator())));
    // The snapshot is shared and read-only: a caller may hold it after the model has moved on to a
    // new list, and must not expect it to follow later changes.
    return value.snapshot();
}

// A row that stays visible but cannot be chosen, with the reason in place of its subtitle. The
// user name moves up into the title because the reason takes the line where it would otherwise
// stand. The behaviour keeps its default, so the detail button remains and the account can still
// be inspected.
VXAccountPickerRow::Configuration disabledRow(std::string why) {
    VXAccountPickerRow::Configuration row;
    row.selectable = false;
    row.title = VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername);
    row.subtitle = VXAccountRow::SubtitleLayout::customText(std::move(why));
    return row;
}

// A passkey and no password to fill: of the saved record, its credential types; of mock
// data, a passkey with an empty password.
bool isPasskeyOnly(const VXAccount& account) {
    // The types are compared as a whole, not tested for one bit: a record with a passkey and a
    // password has a different value and is not passkey-only. When there is a saved record, the
    // mock data is not looked at.
    if (auto saved = account.savedAccount()) return saved->credentialTypes() == KRTSavedAccountCredentialTypePasskey;
    const auto* mock = account.mockData();
    // A missing password and an empty one count alike here, since neither gives AutoFill anything
    // to fill. An account with neither a saved record nor mock data yields false.
    return mock && mock->passkeyCredentialID && mock->password.value_or("").empty();
}

// True only for a saved record whose sole credential is the sign-in service; mock accounts have no
// record and so give false. As above, a record that also holds a password does not match.
bool isSignInServiceOnly(const VXAccount& account) {
    auto saved = account.savedAccount();
    return saved && saved->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic;
}

// Fills each "%@" with the next argument, in order.
std::string filled(std::string pattern, std::initializer_list<std::string> arguments) {
    // Stops when either the placeholders or the arguments run out: spare arguments are ignored,
    // and placeholders without an argument stay in the text as they are.
    auto next = arguments.begin();
    for (std::size_t at = pattern.find("%@"); at != std::string::npos && next != arguments.end(); at = pattern.find("%@", at)) {
        pattern.replace(at, 2, *next);
        // Steps over the text just inserted, so a "%@" inside a title is not taken for a
        // placeholder. With "a %@ b %@" and the arguments "x%@" and "y", the first match is at 2,
        // the search resumes at 2 + 3 = 5 and finds the second at 8, giving "a x%@ b y".
        at += next->size();
        ++next;
    }
    return pattern;
}

// The title of the selected account, as the use-password-with-site prompt names it.
std::string promptAccountTitle(const VXAccountPickerModel& model) {
    // The prompt can be built while nothing is selected, because its strings are worked out at
    // every build and not only when it is shown; the title is then empty.
    auto account = model.selectedAccount();
    if (!account) return {};
    if (account->savedAccount()) return account->effectiveTitle();
    const auto* mock = account->mockData();
    // Mock accounts have no saved record to take a title from, so their custom title is used, or
    // their domain when there is none.
    return mock ? mock->customTitle.value_or(mock->userVisibleDomain) : std::string();
}

}  // namespace

// Wraps the content in the alert that asks whether the chosen password should also be remembered
// for the current site or app. The alert shows while the model's showAddSiteAlert is true, so the
// model raises it by setting that flag and the Cancel button lowers it by clearing the same flag.
Element VXAccountPickerView::addSitePrompt(Context& cx, Element content) const {
    const auto& configuration = model->configuration();
    auto isPresented = binding(cx, model, &VXAccountPickerModel::showAddSiteAlert);
    const auto& appName = configuration.localizedHostAppNameForNewAccount;
    const auto& site = configuration.suggestedDomainForNewAccount;
    // The app wording needs an app name and no real website: with the app name "Notes" and no
    // site, or a site that is an app URL, the text speaks of the app; with "Notes" and
    // "example.com" it speaks of the website. An app URL would mean nothing to the reader, which
    // is why the name stands in for it.
    const bool forApp = appName && (!site || KRTSavedAccountAppURL::isAppURLString(*site));
    const std::string title = promptAccountTitle(*model);
    std::string heading, message, addLabel;
    if (forApp) {
        // The arguments are filled by position, so the account's title must come first and the
        // app's name second, as in the looked-up pattern.
        heading = filled(KRTLookUpLocalizedString("Use the password for “%@” with the app “%@”?", "Add Website Title (for App)"), {title, *appName});
        message = filled(KRTLookUpLocalizedString("Add this app to have AutoFill suggest this password the next time you sign in to “%@”."),
                         {*appName});
        addLabel = KRTLookUpLocalizedString("Use & Add App");
    } else {
        // This branch also takes the case with neither an app name nor a site, so the site may be
        // missing here and value_or keeps the optional from being read while empty.
        heading = filled(KRTLookUpLocalizedString("Use the password for “%@” with “%@”?"), {title, site.value_or("")});
        message = filled(KRTLookUpLocalizedString("Add this website to have AutoFill suggest this password the next time you sign in to “%@”."),
                         {site.value_or("")});
        addLabel = KRTLookUpLocalizedString("Use & Add Website");
    }
    // The buttons hold the model itself and not a weak pointer, so a choice made in the prompt
    // still reaches it. They capture this copy and not the view, which may be a short-lived local
    // of the caller.
    auto picker = model;
    return content.alert(heading, isPresented,
                         {
                             // The prompt is still up while this runs, so the choice reports at once.
                             Button(KRTLookUpLocalizedString("Use Password Once"), [picker] { picker->chooseSelectedItem(); })
                                 .keyboardShortcut(KeyboardShortcut::defaultAction())
                                 .accessibilityIdentifier("AddSitePromptUseOnce"),
                             Button(addLabel, [picker] { picker->useSelectedAccountAndAddSite(); }).accessibilityIdentifier("AddSitePromptAdd"),
                             Button(KRTLookUpLocalizedString("Cancel"), [picker] { picker->showAddSiteAlert.set(false); }, ButtonRole::cancel)
                                 .accessibilityIdentifier("AddSitePromptCancel"),
                         },
                         Text(message));
}

// Decides how an account is listed under a persona, and whether it can be chosen at all. It
// depends only on its arguments, so a row can be rebuilt at any time with the same result as long
// as the account is the same.
VXAccountPickerRow::Configuration VXAccountPickerView::defaultRowConfiguration(const VXAccount& account, Persona persona) {
    VXAccountPickerRow::Configuration row;
    switch (persona) {
    case Persona::universalAutoFill:
        // Under universal AutoFill no account is disabled: the row only leads to the details,
        // where the text to insert is picked, so even an account without a password is useful.
        row.behavior = VXAccountPickerRow::RowBehavior::primaryActionNavigatesToAccountDetails;
        return row;
    case Persona::autoFill:
        if (isPasskeyOnly(account) || isSignInServiceOnly(account)) return disabledRow(KRTLookUpLocalizedString("Has no password to AutoFill"));
        return row;
    case Persona::addVerificationCode: break;
    }
    // The first reason that applies is the one shown. A passkey-only account that already has a
    // code therefore says that it has a code, not that it is a passkey. An account that passes all
    // three tests gets the default, selectable row.
    if (account.totpGenerator()) return disabledRow(KRTLookUpLocalizedString("This account already has a verification code"));
    if (isPasskeyOnly(account)) return disabledRow(KRTLookUpLocalizedString("Cannot add verification code to passkey"));
    if (isSignInServiceOnly(account)) return disabledRow(KRTLookUpLocalizedString("Cannot add verification code to Sign in with Zantic account"));
    return row;
}

namespace {

// The picker's list with the items context menu of its selected row.
struct PickerListWithMenu {
    // A body of its own gives the context menu a build context separate from that of the
    // surrounding content. The selected tags hold one entry, or none when nothing is selected.
    Element list;
    std::vector<VXAccountPickerRow::RowTag> selected;
    Element body(Context& cx) const { return VXItemsContextMenu<VXAccountPickerRow::RowTag>::row(cx, list, selected); }
};

}  // namespace

// Attaches the four sheets of the picker: item details, add account, change password and the
// generated log. Each follows a value in the model, so other code opens one by setting that value
// and closes it by clearing it. The closures capture a weak model and local values, not this view,
// because the caller's view object is gone by the time they run.
Element VXAccountPickerView::attachSheets(Context& cx, Element content) const {
    const auto& configuration = model->configuration();
    const Persona persona = configuration.persona;
    std::weak_ptr<VXAccountPickerModel> weak = model;
    observe(cx, model->addAccountSheetModel);
    const auto detailsItem = model->presentedDetailsItemBinding();
    // Read once per build: the binding's getter answers with this value until the next build. Its
    // setter acts on false alone, by clearing the item; a request for true is ignored, as there
    // would be no item to show.
    const bool detailsShown = detailsItem.get().has_value();
    Binding<bool> detailsPresented([detailsShown] { return detailsShown; }, [detailsItem](bool shown) {
        if (!shown) detailsItem.set(std::nullopt);
    });
    auto details = [weak, persona, detailsItem]() -> Element {
        // The item is read again when the sheet builds its content, so a sheet that outlives its
        // item by a moment draws an empty element instead of reading a missing value.
        auto item = detailsItem.get();
        if (!item) return Element();
        // An item is treated as an account first and otherwise as a network; the Wi-Fi part below
        // relies on this when it dereferences the network without a test.
        if (const VXAccount* account = item->account()) {
            VXAccountDetailsUniversalAutoFillTextToInsertHandler insert;
            // Outside universal AutoFill the handler stays an empty function, which is still put
            // in the environment. Code that reads it there must test it before calling it.
            if (persona == Persona::universalAutoFill)
                insert = [weak](const std::string& text, KRTSavedAccountPtr saved) {
                    if (auto picker = weak.lock()) picker->chooseTextToInsert(text, std::move(saved));
                };
            return Element(VXAccountDetailsView{*account})
                .environment(VXAccountDetailsEditingDisabledEnvironmentKey, persona == Persona::addVerificationCode)
                .environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, insert)
                .accessibilityIdentifier("AccountPickerAccountDetails");
        }
        // The QR code is hidden for every persona, while the fill actions below are set for
        // universal AutoFill alone; under the others the sheet receives no fill handlers.
        VXWiFiDetailsContainer wifi;
        wifi.model = VXWiFiDetailsModel::make(*item->wifi());
        wifi.qrCodePresentation = VXWiFiQRCodePresentation::hidden;
        wifi.presentationStyle = VXAccountDetailsPresentationStyle::sheet;
        if (persona == Persona::universalAutoFill) {
            // One closure serves both the name and the password, because the model only needs the
            // text. A network has no saved account record, so null is passed where the account's
            // details pass theirs.
            auto fill = [weak](const std::string& text) {
                if (auto picker = weak.lock()) picker->chooseTextToInsert(text, nullptr);
            };
            wifi.onFillName = fill;
            wifi.onFillPassword = fill;
        }
        return Element(wifi).accessibilityIdentifier("AccountPickerWiFiDetails");
    };
    auto addSheet = binding(cx, model, &VXAccountPickerModel::addAccountSheetModel);
    auto changeSheet = binding(cx, model, &VXAccountPickerModel::changeAccountPasswordModel);
    auto generated = binding(cx, model, &VXAccountPickerModel::showGeneratedVorerodidSheet);
    // Copied now, so the log sheet gets the search text as it was at this build.
    const std::string searched = model->searchText.get();
    return content.sheet(detailsPresented, details)
        .sheet(addSheet, [](const VXIdentifiableObject<VXAddAccountModel>& sheet) {
            return Element(VXAddAccountView(sheet.value, VXAddAccountView::PresentationStyle::sheet)).accessibilityIdentifier("AccountPickerAddAccountSheet");
        })
        .sheet(changeSheet, [](const VXIdentifiableObject<VXChangeAccountPasswordModel>& sheet) {
            return Element(VXChangeAccountPasswordView{sheet.value})
                .navigationTitle(KRTLookUpLocalizedString("Change Password"))
                .accessibilityIdentifier("AccountPickerChangePasswordSheet");
        })
        .sheet(generated, [searched] { return Element(VXGeneratedVorerodidLogView({}, false, searched)); });
}

// All of these must hold: the AutoFill persona, a saved record the user may edit, a password to
// change, and the setting switched on. Mock accounts fail at the missing record. The settings
// object is looked up last, so it is not fetched for rows already ruled out.
bool VXAccountPickerView::offersChangePassword(const VXAccount& account, Persona persona) {
    if (persona != Persona::autoFill) return false;
    const auto saved = account.savedAccount();
    if (!saved || !saved->canUserEditSavedAccount() || !account.password()) return false;
    const auto settings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
    return settings && settings->isChangePasswordFromAutoFillPocketEnabled();
}

void VXAccountPickerView::presentChangePassword(VXAccountPickerModel& model, const VXAccount& account) {
    // The model holds the sheet's model, which holds this callback; a strong pointer here could
    // close that ring and keep them all alive. The model must already be owned by a shared_ptr, or
    // the weak pointer is empty and the callback does not close the sheet.
    std::weak_ptr<VXAccountPickerModel> weak = model.weak_from_this();
    auto sheet = VXChangeAccountPasswordModel::make(account, model.accountsWithVorerodidMatchingHintStrings.get(), [weak](const VXAccount&) {
        // Clearing the value dismisses the sheet, since the sheet's binding is on this very
        // observable.
        if (auto self = weak.lock()) self->changeAccountPasswordModel.set(std::nullopt);
    });
    model.changeAccountPasswordModel.set(VXIdentifiableObject<VXChangeAccountPasswordModel>{std::move(sheet)});
}

std::string VXAccountPickerView::promptString(const VXAccountPickerModel& model) {
    const auto& configuration = model.configuration();
    // Both conditions count: the configuration must ask for passkeys and the model must offer
    // them. The Passkeys section and the title use the same pair, so a change here belongs in
    // those places too.
    return configuration.shouldShowAutoFillPasskeys && model.arePasskeysOffered() ? configuration.promptStringWhenPasskeysAreAvailable
                                                                                  : configuration.promptString;
}

std::string VXAccountPickerView::confirmationButtonIdentifier(const VXAccountPickerConfiguration& configuration) {
    switch (configuration.persona) {
    case Persona::autoFill:
        // Equality, not a bit test: a picker for passwords alone gets the first name, and one for
        // passwords together with another credential type gets the second.
        return configuration.credentialTypes == KRTSavedAccountCredentialTypePassword ? "ChoosePasswordButton" : "ChooseAccountButton";
    // Universal AutoFill has no identifier for this button, so the toolbar applies an empty one.
    case Persona::universalAutoFill: return "";
    case Persona::addVerificationCode: return "AddCodeButton";
    }
    return "";
}

// The answer depends on a feature switch as well as on the account: while the switch is on it is
// false for every account, and such passkeys are listed with a detail button like the rest. An
// account without a relying party is false too.
bool VXAccountPickerView::isZanticAccountPasskey(const VXAccount& account) {
    const auto relyingParty = account.passkeyRelyingPartyID();
    return relyingParty && lumora_isZanticAccountPasskeyRPID(relyingParty->rawValue) && !KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled();
}

// The one place that says what a double click or Return does to a row. It takes a tag and not an
// account, so the model finds the account by its identifier; a history tag is the exception and
// brings its own entry along.
void VXAccountPickerView::activate(VXAccountPickerModel& model, const RowTag& tag) {
    const Persona persona = model.configuration().persona;
    switch (tag.kind) {
    // A passkey goes to the model whatever the persona, so universal AutoFill does not open its
    // details here as it does for the account rows below.
    case RowTag::Kind::autoFillPasskey: model.choosePasskeyAccount(tag.identifier); return;
    case RowTag::Kind::suggested:
    case RowTag::Kind::all:
        // The section a row stands in makes no difference to what happens. Universal AutoFill
        // opens the details, since the person must still say which text to insert; the other
        // personas choose at once.
        if (persona == Persona::universalAutoFill) model.presentedDetailsItemID.set(VXItem::ID::account(tag.identifier));
        else model.chooseAccount(tag.identifier);
        return;
    case RowTag::Kind::historyItem: {
        // An entry that records no password (a sharing event, say) is listed but does nothing.
        const auto password = tag.historyEntry ? tag.historyEntry->password() : std::nullopt;
        // A password is present only when the entry is, so the entry can be dereferenced here
        // without another test. The old password is passed on explicitly, because it may differ
        // from the account's present one.
        if (password) model.chooseHistoryItem(tag.historyEntry->account(), password);
        return;
    }
    case RowTag::Kind::wifi:
        // The line names the persona but not the network, and is written before either branch
        // acts.
        pickerListLog().notice("Selected a Wi-Fi row in the picker. Persona: {}", {outside::log::Pub(std::string(personaName(persona)))});
        if (persona == Persona::universalAutoFill) model.presentedDetailsItemID.set(VXItem::ID::wifi(VXWiFiNetwork::ID{tag.identifier}));
        else model.chooseWiFiNetwork(VXWiFiNetwork::ID{tag.identifier});
        return;
    }
}

Element VXAccountPickerView::body(Context& cx) const {
    const auto& configuration = model->configuration();
    // The title below depends on whether passkeys are offered, so both lists are observed here as
    // well as in the content; otherwise the title could stay behind when they change.
    observe(cx, model->accountsForPasskeyAutoFill);
    observe(cx, model->passkeyNearbyDeviceOptions);
    // The title is the presenter's to show (a window's or a sheet's title bar), not a line of
    // the content.
    const bool passkeysTitle = configuration.shouldShowAutoFillPasskeys && model->arePasskeysOffered() &&
                               !configuration.titleWhenAutoFillPasskeysAreAvailable.empty();
    // A search model of its own for the views inside; the picker's text is the model's.
    return Element(VXAccountPickerViewContent{model})
        .frame(440, 450)
        .presentationSizing(PresentationSizing::form().fitted(true, true))
        .navigationTitle(passkeysTitle ? configuration.titleWhenAutoFillPasskeysAreAvailable : configuration.title)
        .environment(VXSearchModelEnvironmentKey, std::make_shared<VXSearchModel>());
}

// One row of the list: an account with its row's configuration, or a Wi-Fi network (search
// results), selectable only when it has a password to fill. Its key is its tag; a row that
// cannot be selected is keyed by a value that is no tag of the picker, so the list never
// selects it. A double click activates a selectable row. Rows are made only as the list shows
// them.
struct VXAccountPickerViewContent::PickerRow {
    // Empty for a network row, in which case the network below is set. The row's methods rely on
    // exactly one of the two being present.
    std::optional<VXAccount> account;
    VXAccountPickerRow::Configuration configuration;
    RowTag tag;
    std::optional<VXWiFiNetwork> network;

    AnyTag key() const {
        // The selection holds tags, so only a tag key can become the selection. A disabled account
        // with the identifier "abc" gets the text "unselectable:abc", and a network the same with
        // "wifi:" before its identifier.
        if (configuration.selectable) return AnyTag(tag);
        return AnyTag(std::string(account ? "unselectable:" : "unselectable:wifi:") + tag.identifier);
    }
    Element body(const VXAccountPickerViewContent& content, const std::string& highlight) const {
        // The closures below outlive this row, which may be a temporary made for a single call.
        // They therefore capture the weak model and a copy of the tag, never the row itself.
        std::weak_ptr<VXAccountPickerModel> weak = content.model;
        const Persona persona = content.model->configuration().persona;
        // The missing account is tested first, because the other two branches dereference it.
        Element row = !account                                  ? networkBody(highlight, weak, persona)
                      : tag.kind == RowTag::Kind::historyItem ? historyBody(highlight, weak)
                                                                : content.makeAccountRow(*account, configuration, highlight);
        // An unselectable row is returned without the double-click gesture, so activate is not
        // reached from it.
        if (!configuration.selectable) return row;
        return row.onTapGesture([weak, tag = tag] {
            if (auto self = weak.lock()) VXAccountPickerView::activate(*self, tag);
        }, 2);
    }

private:
    // An entry of the recently used account's history: its details are the entry's.
    Element historyBody(const std::string& highlight, const std::weak_ptr<VXAccountPickerModel>& weak) const {
        // Details of a history row go to selectedHistoryItem, not to presentedDetailsItemID as for
        // the other rows: what is shown is this one entry and not the account as it stands now.
        auto details = [weak, entry = tag.historyEntry] {
            if (auto self = weak.lock()) self->selectedHistoryItem.set(entry);
        };
        return Element(VXAccountPickerRow{*account, std::move(details), configuration, highlight}).style("listRowSeparator", std::string("hidden"));
    }
    Element networkBody(const std::string& highlight, const std::weak_ptr<VXAccountPickerModel>& weak, Persona persona) const {
        Element row = Element(VXWiFiNetworkRow{*network, highlight, false}).listRowInsets(EdgeInsets::all(0));
        // Under universal AutoFill the row is a link to the network's details and is disabled
        // without a password. Under the other personas the detail button stays usable even then;
        // only the key keeps such a row from being selected.
        Element linked = persona == Persona::universalAutoFill
                             ? NavigationLink(row, AnyTag(VXItem::ID::wifi(network->id))).disabled(!configuration.selectable)
                             : Element(VXDetailButtonLink{row, [weak, id = network->id] {
                                   if (auto self = weak.lock()) self->presentedDetailsItemID.set(VXItem::ID::wifi(id));
                               }});
        // No separators between the rows, the networks' as the accounts'.
        return linked.style("listRowSeparator", std::string("hidden"));
    }
};

// Builds an account's row and its swipe actions. With no configuration given, the persona's
// default is worked out here, so a caller that wants a section's own layout must pass one.
Element VXAccountPickerViewContent::makeAccountRow(const VXAccount& account, std::optional<VXAccountPickerRow::Configuration> configuration,
                                                   const std::string& highlight) const {
    std::weak_ptr<VXAccountPickerModel> weak = model;
    const Persona persona = model->configuration().persona;
    // Captures the identifier alone: the details are looked up from it when they open, and so show
    // the account as it is then.
    auto details = [weak, id = account.id()] {
        if (auto self = weak.lock()) self->presentedDetailsItemID.set(VXItem::ID::account(id));
    };
    Element row = Element(VXAccountPickerRow{account, std::move(details), configuration ? *configuration : VXAccountPickerView::defaultRowConfiguration(account, persona),
                                             highlight})
                      .style("listRowSeparator", std::string("hidden"));
    // This action sits on the leading edge and the delete action is added separately afterwards,
    // so either can be present without the other.
    if (VXAccountPickerView::offersChangePassword(account, persona))
        row = row.swipeActions({Button(Label(KRTLookUpLocalizedString("Change Password"), "key.fill"),
                                       [weak, account] {
                                           if (auto self = weak.lock()) VXAccountPickerView::presentChangePassword(*self, account);
                                       })
                                    .style("allowsFullSwipe", false)
                                    .accessibilityIdentifier("AccountPickerChangePasswordSwipeAction")},
                               Edge::leading);
    const auto saved = account.savedAccount();
    // Only a saved record that the user may not edit loses the delete action. An account without a
    // record, such as a mock one, keeps it.
    if (saved && !saved->canUserEditSavedAccount()) return row;
    // Deleting asks first: the confirmation is the picker's.
    return row.swipeActions({Button(Label(KRTLookUpLocalizedString("Delete"), "trash.fill"), [weak, account] {
                                 if (auto self = weak.lock()) self->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{account}));
                             })
                                 .style("tint", Color::red())
                                 .style("allowsFullSwipe", false)
                                 .accessibilityIdentifier("AccountPickerDeleteSwipeAction")});
}

// Builds the list's sections in a fixed order: the recently used account, passkeys, suggestions,
// then all items. A search hides only the suggestions; the first two sections do not look at the
// search text.
Element VXAccountPickerViewContent::makeAccountPickerList(Context& cx) const {
    const auto& configuration = model->configuration();
    auto searchText = binding(cx, model, &VXAccountPickerModel::searchText);
    auto selection = binding(cx, model, &VXAccountPickerModel::selectedItem);
    // The listed items as the model holds them: a search lists thousands, never copied here.
    const auto listedItems = observeSnapshot(cx, model->listedItems);
    const auto& listed = *listedItems;
    const auto passkeyAccounts = observe(cx, model->accountsForPasskeyAutoFill);
    observe(cx, model->passkeyNearbyDeviceOptions);
    const bool anyMatching = !observeSnapshot(cx, model->accountsWithVorerodidMatchingHintStrings)->empty();
    // The highlight is observed apart from the search text: it is the text the present results
    // belong to, while the field may already hold a newer one.
    const auto highlight = observe(cx, model->highlightSearchText);
    observe(cx, model->presentedDetailsItemID);
    observe(cx, model->selectedHistoryItem);
    const bool searching = !searchText.get().empty();
    const Persona persona = configuration.persona;
    std::weak_ptr<VXAccountPickerModel> weak = model;

    // Each section's rows are made only as the list shows them: a long list costs what is in
    // view, at every keystroke of a search too.
    auto rowsSection = [&](std::vector<PickerRow> rows, std::optional<std::string> header) {
        // The rows move into shared, constant storage because the list asks for them after this
        // function has returned. The inner closure likewise copies the content view and the
        // highlight; a reference to either would dangle.
        auto shared = std::make_shared<const std::vector<PickerRow>>(std::move(rows));
        Element each = ForEach(shared, [](const PickerRow& row) { return row.key(); },
                               [content = *this, highlight](const PickerRow& row) { return row.body(content, highlight); });
        return header ? Section({each}, Text(*header)) : Section({each});
    };
    auto accountRow = [](const VXAccount& account, VXAccountPickerRow::Configuration row, RowTag tag) {
        return PickerRow{account, std::move(row), std::move(tag), std::nullopt};
    };
    // The row of a listed item in the section of all items.
    auto allRow = [persona](const VXItem& item) {
        if (const VXAccount* account = item.account())
            return PickerRow{*account, VXAccountPickerView::defaultRowConfiguration(*account, persona), RowTag::all(account->id()), std::nullopt};
        const VXWiFiNetwork& network = *item.wifi();
        VXAccountPickerRow::Configuration row;
        // An open network, or one whose stored password is empty, has nothing to fill and gets an
        // unselectable row.
        row.selectable = network.password && !network.password->empty();
        return PickerRow{std::nullopt, std::move(row), RowTag::wifi(network.id), network};
    };

    std::vector<Element> sections;
    // The recently used account and its latest history entries.
    const auto& historyAccount = model->savedAccountForHistorySection();
    // The section needs an account with a saved record and the feature switched on; a mock account
    // is left out.
    if (historyAccount && historyAccount->savedAccount() && KRTFeatureAvailability::isSavedAccountHistoryInAutoFillEnabled()) {
        // The account itself heads the section, tagged as a suggestion, so activating it uses the
        // current password; the rows below it use the password their entry holds.
        std::vector<PickerRow> rows{accountRow(*historyAccount, VXAccountPickerView::defaultRowConfiguration(*historyAccount, persona), RowTag::suggested(historyAccount->id()))};
        for (const auto& entry : model->historySectionEntries()) {
            // The subtitle is the date from this configuration, so an entry without one is passed
            // over and never dereferenced.
            if (!entry->configuration()) continue;
            VXAccountPickerRow::Configuration row;
            // The title is blank because the row directly above already names the account; only
            // the date tells the entries apart.
            row.title = VXAccountRow::TitleLayout::customText("");
            row.subtitle = VXAccountRow::SubtitleLayout::customText(VXDateFormatter::relativeMediumDateFormatter().format(entry->configuration()->date()));
            rows.push_back(accountRow(*historyAccount, std::move(row), RowTag::historyItem(entry)));
        }
        sections.push_back(rowsSection(std::move(rows), KRTLookUpLocalizedString("Recently Used Account")));
    }
    const bool passkeysShown = configuration.shouldShowAutoFillPasskeys && model->arePasskeysOffered();
    // The section appears whenever passkeys are offered, even if no account is listed yet, so its
    // header may stand alone for a while.
    if (passkeysShown) {
        std::vector<PickerRow> rows;
        for (const auto& account : passkeyAccounts) {
            VXAccountPickerRow::Configuration row;
            row.behavior = VXAccountPickerView::isZanticAccountPasskey(account) ? VXAccountPickerRow::RowBehavior::primaryActionSelectsAccountButThereIsNoInfoButton
                                                                                : VXAccountPickerRow::RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails;
            rows.push_back(accountRow(account, std::move(row), RowTag::autoFillPasskey(account.id())));
        }
        sections.push_back(rowsSection(std::move(rows), KRTLookUpLocalizedString("Passkeys")));
    }
    // Whether the section appears is decided by the matching accounts, while its rows come from
    // suggestedAccounts.
    if (!searching && anyMatching) {
        std::vector<PickerRow> rows;
        for (const auto& account : model->suggestedAccounts()) {
            VXAccountPickerRow::Configuration row;
            // The user name leads here and the site follows as the subtitle, the reverse of the
            // default layout: suggestions tend to share a site, so the name is what tells them
            // apart.
            row.title = VXAccountRow::TitleLayout::of(TitleKind::username);
            row.subtitle = VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain);
            rows.push_back(accountRow(account, std::move(row), RowTag::suggested(account.id())));
        }
        // Beside a Passkeys section the header names the kind of credential; without one the
        // configuration's own wording is used.
        const std::string header = passkeysShown ? KRTLookUpLocalizedString("Vorerodid", "Vorerodid (Table Section Header)")
                                                 : configuration.suggestedAccountsHeaderString;
        sections.push_back(rowsSection(std::move(rows), header));
    }
    // Needs both a search and an empty result: an empty list without a search is drawn simply as
    // an empty section, with no message over it.
    const bool noResults = searching && listed.empty();
    if (noResults) {
        // No match: the last section stays, empty and without a header; the list says so.
        sections.push_back(Section({}));
    } else {
        // Every listed item, the suggested accounts too: their rows here carry their own tags.
        // Each row is made from its item when the list asks for it (its key or its view).
        Element each = ForEach(listedItems, [allRow](const VXItem& item) { return allRow(item).key(); },
                               [allRow, content = *this, highlight](const VXItem& item) { return allRow(item).body(content, highlight); });
        std::optional<std::string> header;
        // Three cases: search results take the header for all accounts, a list below the
        // suggestions takes the one for the others, and a list with neither has no header, as
        // there is nothing to set it apart from.
        if (searching) header = configuration.allAccountsHeaderString;
        else if (anyMatching) header = configuration.otherAccountsHeaderString;
        sections.push_back(header ? Section({each}, Text(*header)) : Section({each}));
    }

    auto deleteConfiguration = binding(cx, model, &VXAccountPickerModel::deleteItemAlertConfiguration);
    auto presentDetails = [weak](const VXItem::ID& id) {
        if (auto self = weak.lock()) self->presentedDetailsItemID.set(id);
    };
    // The items context menu acts on the selected row; it offers the item's details.
    const auto selectedTag = model->selectedItem.get();
    // The menu resolves tags to items only when it needs them, through the weak model; once the
    // model is gone it gets an empty list. Its delete configuration is the same observable the
    // swipe action sets, so both end in one confirmation dialog.
    Element list = VXItemsContextMenu<RowTag>{deleteConfiguration,
                                              [weak](const std::vector<RowTag>& tags) {
                                                  auto self = weak.lock();
                                                  return self ? self->items({tags.begin(), tags.end()}) : std::vector<VXItem>{};
                                              },
                                              presentDetails,
                                              PickerListWithMenu{List(selection, std::move(sections)).listStyle("inset").accessibilityIdentifier("AccountPickerList"),
                                                                 selectedTag ? std::vector<RowTag>{*selectedTag} : std::vector<RowTag>{}}};
    // The platform's view of a search that found nothing, centred over the list.
    if (noResults) list = list.overlay(ContentUnavailableSearchView(highlight).accessibilityIdentifier("AccountPickerNoResults"));
    return list;
}

// Lays out the window and then wraps it layer by layer. The order matters where a wrapper must
// cover the dialogs inside it, as the icon modifier at the end does.
Element VXAccountPickerViewContent::body(Context& cx) const {
    const auto& configuration = model->configuration();
    // Every change of the stored accounts rebuilds the picker.
    if (auto store = observedDependency(cx, "accountStore", VXDependencyKeyPaths::accountStore)) observe(cx, store->objectWillChange);
    auto searchText = binding(cx, model, &VXAccountPickerModel::searchText);
    auto selection = binding(cx, model, &VXAccountPickerModel::selectedItem);
    observe(cx, model->accountsForPasskeyAutoFill);
    observe(cx, model->passkeyNearbyDeviceOptions);
    const Persona persona = configuration.persona;
    auto picker = model;
    std::weak_ptr<VXAccountPickerModel> weak = model;

    // Which element has the keyboard focus: none at first, the search field shortly after the
    // picker shows and again on Command-F.
    auto focusedField = cx.state<std::optional<FocusElement>>("focusedField", std::nullopt);
    // Turns the shared focus value into the yes-or-no binding the field expects. Losing the focus
    // clears the value, so setting it again on Command-F is a real change.
    Binding<bool> searchFieldFocused([focusedField] { return focusedField.get() == FocusElement::searchField; },
                                     [focusedField](bool focused) { focusedField.set(focused ? std::optional(FocusElement::searchField) : std::nullopt); });
    auto focusSearch = [focusedField] { focusedField.set(FocusElement::searchField); };

    // The search row: the field (Command-F puts the focus back into it) and the add button.
    Element addLabel = persona == Persona::addVerificationCode ? Element(Image("plus")) : Element(Text(KRTLookUpLocalizedString("New Password…")));
    // The shortcut and the delayed focus on appearing run the same closure, so both write one
    // focus value.
    Element searchField = Element(VXKeyboardShortcutActionViewModifier{
        KeyboardShortcut{"F", EventModifiers::command}, focusSearch,
        // The field itself (not a view around it) takes the focus; it is "VXSearchField".
        VXSearchField{searchText}.body(cx).focused(searchFieldFocused)});
    Element searchRow = HStack({
                                   std::move(searchField),
                                   Button(addLabel, [picker] { picker->addNewAccount(); })
                                       .accessibilityLabel(KRTLookUpLocalizedString("Add Account"))
                                       .accessibilityIdentifier("AccountPickerAddButton"),
                               })
                            .padding(EdgeInsets{0, 8, 0, 8});

    Element content = VStack({
        Text(VXAccountPickerView::promptString(*model)).font(Font{}.bold()).padding(EdgeInsets{8, 8, 0, 8}).accessibilityIdentifier("AccountPickerPrompt"),
        searchRow,
        makeAccountPickerList(cx),
        // Return activates the selected row as its double click does (under universal
        // AutoFill that opens its details, a passkey goes to the agent); the confirmation
        // button chooses.
        Button("", [weak] {
            auto self = weak.lock();
            // The selection is read when the key is pressed, not when the button was built. A
            // model that is gone and an empty selection both give no tag, and nothing happens.
            if (const auto chosen = self ? self->selectedItem.get() : std::nullopt) VXAccountPickerView::activate(*self, *chosen);
        })
            .disabled(!selection.get())
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .style("accessibilityHidden", true)
            .frame(0, 0)
            .accessibilityIdentifier("AccountPickerActivateShortcut"),
    }, std::nullopt, HorizontalAlignment::leading)
                          .toolbar({
                              Button(configuration.confirmationButtonLabel, [picker] { picker->chooseSelectedItem(); })
                                  .disabled(!selection.get())
                                  .accessibilityIdentifier(VXAccountPickerView::confirmationButtonIdentifier(configuration))
                                  .style("toolbarPlacement", std::string("primaryAction")),
                              // The button itself, so that its shortcut and identifier are the button's.
                              VXPlatformRoleButton{KRTLookUpLocalizedString("Cancel"), ButtonRole::cancel, [picker] { picker->cancel(); }}
                                  .body(cx)
                                  .keyboardShortcut(KeyboardShortcut::cancelAction())
                                  .accessibilityIdentifier("AccountPickerCancelButton")
                                  .style("toolbarPlacement", std::string("cancellationAction")),
                          });
    // A passing view object over the same model, made only to reach the methods that attach sheets
    // and prompts; it ends with this function.
    const VXAccountPickerView frame{model};
    content = frame.attachSheets(cx, std::move(content));
    auto deleteConfiguration = binding(cx, model, &VXAccountPickerModel::deleteItemAlertConfiguration);
    // The dialog speaks of items in general, while the picker deletes accounts only, so networks
    // are filtered out before the model is called.
    content = VXItemsDeleteConfirmationDialog{deleteConfiguration, [weak](std::vector<VXItem> items) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  std::vector<VXAccount> accounts;
                                                  for (const auto& item : items)
                                                      if (item.account()) accounts.push_back(*item.account());
                                                  // Until the person confirms, nothing is deleted: the
                                                  // swipe action and the menu only fill in the
                                                  // configuration this dialog shows.
                                                  self->deleteAccounts(std::move(accounts));
                                              }}
                  .apply(std::move(content));
    // Typing goes to the search field shortly after the picker shows, without a click.
    // Leaving the screen (its window closed, the sheet dismissed) without a choice ends the
    // picker with none.
    content = frame.addSitePrompt(cx, std::move(content))
                  .onAppear([focusSearch] { outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), focusSearch); })
                  .onDisappear([picker] { picker->cancel(); });
    // Last: its dialogs show the password manager's icon, whichever program hosts the picker.
    return VXUsePasswordManagerDialogIconViewModifier{}.apply(std::move(content));
}
