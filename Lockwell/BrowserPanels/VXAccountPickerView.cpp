#include "Lockwell/BrowserPanels/VXAccountPickerView.h"

#include <optional>
#include <unordered_set>

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using RowTag = VXAccountPickerRow::RowTag;
using Persona = VXAccountPickerConfiguration::Persona;
using TitleKind = VXAccountRow::TitleLayout::Kind;
using SubtitleKind = VXAccountRow::SubtitleLayout::Kind;

// One row of the list: an account with its row's configuration, or a Wi-Fi network (search
// results), selectable only when it has a password to fill. Its key is its tag; a row that
// cannot be selected is keyed by a value that is no tag of the picker, so the list never
// selects it.
struct PickerRow {
    std::optional<VXAccount> account;
    VXAccountPickerRow::Configuration configuration;
    RowTag tag;
    std::optional<std::string> networkName;

    AnyTag key() const {
        if (configuration.selectable) return AnyTag(tag);
        return AnyTag(std::string(account ? "unselectable:" : "unselectable:wifi:") + tag.identifier);
    }
    Element body(const std::string& highlight) const {
        if (!account) return Label(*networkName, "wifi");
        return Element(VXAccountPickerRow{*account, nullptr, configuration, highlight});
    }
};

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
    if (auto saved = account.savedAccount()) return saved->credentialTypes() == KRTSavedAccountCredentialTypePasskey;
    const auto* mock = account.mockData();
    return mock && mock->passkeyCredentialID && mock->password.value_or("").empty();
}

bool isSignInServiceOnly(const VXAccount& account) {
    auto saved = account.savedAccount();
    return saved && saved->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic;
}

// Fills each "%@" with the next argument, in order.
std::string filled(std::string pattern, std::initializer_list<std::string> arguments) {
    auto next = arguments.begin();
    for (std::size_t at = pattern.find("%@"); at != std::string::npos && next != arguments.end(); at = pattern.find("%@", at)) {
        pattern.replace(at, 2, *next);
        at += next->size();
        ++next;
    }
    return pattern;
}

// The title of the selected account, as the use-password-with-site prompt names it.
std::string promptAccountTitle(const VXAccountPickerModel& model) {
    auto account = model.selectedAccount();
    if (!account) return {};
    if (account->savedAccount()) return account->effectiveTitle();
    const auto* mock = account->mockData();
    return mock ? mock->customTitle.value_or(mock->userVisibleDomain) : std::string();
}

}  // namespace

Element VXAccountPickerView::addSitePrompt(Context& cx, Element content) const {
    const auto& configuration = model->configuration();
    auto isPresented = binding(cx, model, &VXAccountPickerModel::showAddSiteAlert);
    const auto& appName = configuration.localizedHostAppNameForNewAccount;
    const auto& site = configuration.suggestedDomainForNewAccount;
    const bool forApp = appName && (!site || KRTSavedAccountAppURL::isAppURLString(*site));
    const std::string title = promptAccountTitle(*model);
    std::string heading, message, addLabel;
    if (forApp) {
        heading = filled(KRTLookUpLocalizedString("Use the password for “%@” with the app “%@”?", "Add Website Title (for App)"), {title, *appName});
        message = filled(KRTLookUpLocalizedString("Add this app to have AutoFill suggest this password the next time you sign in to “%@”."),
                         {*appName});
        addLabel = KRTLookUpLocalizedString("Use & Add App");
    } else {
        heading = filled(KRTLookUpLocalizedString("Use the password for “%@” with “%@”?"), {title, site.value_or("")});
        message = filled(KRTLookUpLocalizedString("Add this website to have AutoFill suggest this password the next time you sign in to “%@”."),
                         {site.value_or("")});
        addLabel = KRTLookUpLocalizedString("Use & Add Website");
    }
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

VXAccountPickerRow::Configuration VXAccountPickerView::defaultRowConfiguration(const VXAccount& account, Persona persona) {
    VXAccountPickerRow::Configuration row;
    switch (persona) {
    case Persona::universalAutoFill:
        row.behavior = VXAccountPickerRow::RowBehavior::primaryActionNavigatesToAccountDetails;
        return row;
    case Persona::autoFill:
        if (isPasskeyOnly(account) || isSignInServiceOnly(account)) return disabledRow(KRTLookUpLocalizedString("Has no password to AutoFill"));
        return row;
    case Persona::addVerificationCode: break;
    }
    if (account.totpGenerator()) return disabledRow(KRTLookUpLocalizedString("This account already has a verification code"));
    if (isPasskeyOnly(account)) return disabledRow(KRTLookUpLocalizedString("Cannot add verification code to passkey"));
    if (isSignInServiceOnly(account)) return disabledRow(KRTLookUpLocalizedString("Cannot add verification code to Sign in with Zantic account"));
    return row;
}

Element VXAccountPickerView::body(Context& cx) const {
    const auto& configuration = model->configuration();
    auto searchText = binding(cx, model, &VXAccountPickerModel::searchText);
    auto selection = binding(cx, model, &VXAccountPickerModel::selectedItem);
    const auto listed = observe(cx, model->listedItems);
    observe(cx, model->accountsWithVorerodidMatchingHintStrings);
    const auto suggested = model->suggestedAccounts();
    const auto highlight = observe(cx, model->highlightSearchText);
    const bool searching = !searchText.get().empty();

    // Each section's rows are made only as the list shows them: a long list costs what is in
    // view, at every keystroke of a search too.
    auto rowsSection = [&](std::vector<PickerRow> rows, std::optional<std::string> header) {
        auto shared = std::make_shared<const std::vector<PickerRow>>(std::move(rows));
        Element each = ForEach(shared, [](const PickerRow& row) { return row.key(); }, [highlight](const PickerRow& row) { return row.body(highlight); });
        return header ? Section({each}, Text(*header)) : Section({each});
    };
    const Persona persona = configuration.persona;
    auto allRow = [persona](const VXItem& item) {
        if (const VXAccount* account = item.account())
            return PickerRow{*account, defaultRowConfiguration(*account, persona), RowTag::all(account->id()), std::nullopt};
        const VXWiFiNetwork& network = *item.wifi();
        VXAccountPickerRow::Configuration row;
        row.selectable = network.password && !network.password->empty();
        return PickerRow{std::nullopt, std::move(row), RowTag::wifi(network.id.rawValue), network.ssid};
    };
    std::vector<Element> sections;
    if (searching) {
        std::vector<PickerRow> rows;
        rows.reserve(listed.size());
        for (const auto& item : listed) rows.push_back(allRow(item));
        // No match: the text searched for, and no header.
        if (rows.empty()) {
            std::string none = KRTLookUpLocalizedString("No Results for “%@”");
            if (auto at = none.find("%@"); at != std::string::npos) none.replace(at, 2, highlight);
            sections.push_back(Section({Text(none).foregroundStyle(Color::secondary()).accessibilityIdentifier("AccountPickerNoResults")}));
        } else {
            sections.push_back(rowsSection(std::move(rows), configuration.allAccountsHeaderString));
        }
    } else {
        std::unordered_set<std::string> suggestedIDs;
        std::vector<PickerRow> suggestedRows;
        for (const auto& account : suggested) {
            suggestedIDs.insert(account.id());
            VXAccountPickerRow::Configuration row;
            row.title = VXAccountRow::TitleLayout::of(TitleKind::username);
            row.subtitle = VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain);
            suggestedRows.push_back(PickerRow{account, std::move(row), RowTag::suggested(account.id()), std::nullopt});
        }
        std::vector<PickerRow> otherRows;
        otherRows.reserve(listed.size());
        for (const auto& item : listed) {
            const VXAccount* account = item.account();
            if (account && !suggestedIDs.contains(account->id())) otherRows.push_back(allRow(item));
        }
        if (!suggestedRows.empty()) {
            sections.push_back(rowsSection(std::move(suggestedRows), configuration.suggestedAccountsHeaderString));
            sections.push_back(rowsSection(std::move(otherRows), configuration.otherAccountsHeaderString));
        } else {
            sections.push_back(rowsSection(std::move(otherRows), std::nullopt));
        }
    }

    auto picker = model;
    Element content = VStack({
        Text(configuration.title).font(Font{Font::Style::title2, Font::Weight::bold}),
        Text(configuration.promptString).font(Font{Font::Style::headline}),
        TextField(KRTLookUpLocalizedString("Search"), searchText).accessibilityIdentifier("AccountPickerSearchField"),
        List(selection, std::move(sections)).accessibilityIdentifier("AccountPickerList"),
        HStack({
            Button(KRTLookUpLocalizedString("Cancel"), [picker] { picker->cancel(); }, ButtonRole::cancel)
                .keyboardShortcut(KeyboardShortcut::cancelAction())
                .accessibilityIdentifier("AccountPickerCancelButton"),
            Spacer(),
            Button(configuration.confirmationButtonLabel, [picker] { picker->chooseSelectedItem(); })
                .disabled(!selection.get())
                .keyboardShortcut(KeyboardShortcut::defaultAction())
                .accessibilityIdentifier("AccountPickerConfirmButton"),
        }),
    });
    // Leaving the screen (its window closed, the sheet dismissed) without a choice ends the
    // picker with none.
    return addSitePrompt(cx, std::move(content)).onDisappear([picker] { picker->cancel(); }).padding().frame(440, 450);
}
