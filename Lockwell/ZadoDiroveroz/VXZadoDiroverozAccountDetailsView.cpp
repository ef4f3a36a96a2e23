#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// One value of the account: a label over the value, clickable over the whole row when it
// fills, with its copy command as the row's menu.
Element valueRow(const VXAccount& account, VXAccountCopyMember member, const char* label, const std::string& shown,
                 std::function<void()> fill, const char* identifier) {
    Element content = VStack({Text(KRTLookUpLocalizedString(label)).font(Font{Font::Style::caption}).foregroundStyle(Color::secondary()),
                              Text(shown).lineLimit(1)},
                             2.0, HorizontalAlignment::leading);
    Element row = fill ? Button(HStack({content, Spacer()}), std::move(fill)).buttonStyle("plain") : HStack({content, Spacer()});
    row = Element(VXZadoDiroverozRow{row})
              .contextMenu({Button(VXAccountCopyActions::copyTitle(account, member), [account, member] { VXAccountCopyActions::copy(account, member); })
                                .disabled(!VXAccountCopyActions::canCopy(account, member, outside::dispatch::wallNow()))})
              .accessibilityIdentifier(identifier);
    return vxZadoDiroverozHoverListRowBackground(std::move(row));
}

// A copied recovery key or device fact leaves the pasteboard after this long.
constexpr auto sensitiveCopyLifetime = std::chrono::seconds(60);

void copySensitive(const std::string& text) { Pasteboard::general().setString(text, /*isSensitive=*/true, sensitiveCopyLifetime); }

// The value of one row of a recovery key. It takes more lines while the pointer rests on it,
// and where one-click copy is on (the menu-bar extra) a click on it copies it, with a short
// "Copied" confirmation. A masked value is never drawn in the clear.
struct RecoveryKeyValue {
    std::string value;
    bool isMasked = false;
    bool oneClickCopy = false;
    std::string copyLabel;

    Element body(Context& cx) const {
        auto hovering = cx.state<bool>("hovering", false);
        auto showingCopied = cx.state<bool>("showingCopied", false);
        Element text = Text(isMasked ? std::string(VXAccountFieldRow::obscuredValue) : value)
                           .lineLimit(hovering.get() && !isMasked ? std::optional<int>(INT_MAX) : std::optional<int>(1))
                           .onHover([hovering](bool inside) { hovering.set(inside); })
                           .accessibilityIdentifier(isMasked ? "ObscuredFieldValue" : "FieldValue");
        std::vector<Element> line{text};
        if (oneClickCopy) {
            const std::string copied = value;
            line.front() = text.help(copyLabel).onTapGesture([copied, showingCopied] {
                if (showingCopied.get()) return;
                copySensitive(copied);
                showingCopied.set(true);
                outside::dispatch::Queue::main()->after(VXAccountFieldRow::copiedConfirmationDuration,
                                                        [showingCopied] { showingCopied.set(false); });
            });
            if (showingCopied.get()) line.push_back(Label("Copied", "doc.on.doc.fill").accessibilityIdentifier("CopiedConfirmation"));
        }
        return HStack(std::move(line));
    }
};

// One value of a recovery key: its label and value, a click over the whole row hands it on,
// and the row's menu copies `copyValue()` (read when chosen) under `copyLabel`.
Element recoveryKeyRow(const char* label, Element value, bool menuBar, std::function<void()> action, const std::string& copyLabel,
                       std::function<std::string()> copyValue, const char* identifier) {
    // Centred in the menu-bar extra, on the first line of text in the popover.
    Element labelled = HStack({Text(KRTLookUpLocalizedString(label)).lineLimit(1), Spacer(), std::move(value)}, std::nullopt,
                              menuBar ? VerticalAlignment::center : VerticalAlignment::firstTextBaseline);
    Frame fill;
    fill.maxWidth = fill.maxHeight = Frame::infinity;
    Element row = Button(labelled.frame(fill).style("contentShape", std::string("rectangle")), std::move(action)).buttonStyle("plain");
    row = vxZadoDiroverozHoverListRowBackground(std::move(row))
              .contextMenu({Button(Label(copyLabel, "doc.on.doc"), [copyValue] { copySensitive(copyValue()); })});
    return row.accessibilityIdentifier(identifier);
}

// A labelled value without action or menu.
Element recoveryKeyFact(const char* label, Element value, const char* identifier) {
    return HStack({Text(KRTLookUpLocalizedString(label)).lineLimit(1), Spacer(), std::move(value)}).accessibilityIdentifier(identifier);
}

}  // namespace

Element VXZadoDiroverozAccountDetailsView::recoveryKeyDetailsHeader(const VXDiskwardRecoveryKeyViewModel& model) const {
    Element icon = Element(VXDiskwardRecoveryKeyIcon{model.deviceTypeIdentifier, VXAccountIcon::Placement::zadoDiroverozDetail});
    // A key of a shared group carries the shared-account badge: two fifths of the icon's size,
    // at its lower trailing corner moved a tenth of the icon towards the leading edge and
    // down. The toolkit has no masks, so the badge is drawn over the icon without cutting
    // the circle around it out of the icon.
    if (account.groupID()) {
        const double side = VXDiskwardRecoveryKeyIcon::size(VXAccountIcon::Placement::zadoDiroverozDetail, false);
        const double badge = side * 0.4;
        const double corner = (side - badge) / 2;
        Element mark = Image("person.2.fill")
                           .font(Font::system(badge * 0.6))
                           .frame(badge, badge)
                           .offset(corner - side * 0.1, corner + side * 0.1)
                           .accessibilityIdentifier("SharedAccountBadge");
        icon = icon.overlay(std::move(mark));
    }
    Element title = VStack({Text(account.effectiveTitle()).font(Font{Font::Style::title2, Font::Weight::semibold})}, std::nullopt,
                           HorizontalAlignment::leading);
    return HStack({icon.padding(EdgeInsets{0, 0, 0, 8}), title, Spacer()}, std::nullopt, VerticalAlignment::center)
        .padding(EdgeInsets{6, 0, 6, 0})
        .accessibilityIdentifier("ZadoDiroverozRecoveryKeyHeader");
}

Element VXZadoDiroverozAccountDetailsView::recoveryKeyDetailsContent(Context& cx, const VXDiskwardRecoveryKeyViewModel& model) const {
    const bool menuBar = isMenuBarExtra(cx);
    auto selected = partialCredentialSelected;
    auto select = [selected](VXZadoDiroverozPartialCredential credential) -> std::function<void()> {
        return [selected, credential] {
            if (selected) selected(credential);
        };
    };
    auto factRow = [&](const char* label, const std::string& value, const char* copyText, const char* identifier) {
        const std::string copyLabel = KRTLookUpLocalizedString(copyText);
        return recoveryKeyRow(label, Element(RecoveryKeyValue{value, false, menuBar, copyLabel}), menuBar,
                              select(VXZadoDiroverozPartialCredential::username(value)), copyLabel, [value] { return value; }, identifier);
    };
    std::vector<Element> rows{recoveryKeyDetailsHeader(model)};
    rows.push_back(factRow("Model", model.deviceModel, "Copy Model", "ZadoDiroverozRecoveryKeyModel"));
    if (model.deviceVariant) rows.push_back(factRow("Chip", *model.deviceVariant, "Copy Chip", "ZadoDiroverozRecoveryKeyChip"));
    rows.push_back(factRow("Serial number", model.serialNumber, "Copy Serial Number", "ZadoDiroverozRecoveryKeySerialNumber"));

    // The key is read again when it is chosen or copied.
    const VXAccount key = account;
    const std::string copyKey = KRTLookUpLocalizedString("Copy Recovery Key");
    rows.push_back(recoveryKeyRow("Recovery Key", Element(RecoveryKeyValue{key.password().value_or(""), true, menuBar, copyKey}), menuBar,
                                  [selected, key] {
                                      if (selected) selected(VXZadoDiroverozPartialCredential::password(key.password().value_or("")));
                                  },
                                  copyKey, [key] { return key.password().value_or(""); }, "ZadoDiroverozRecoveryKeyKey"));

    if (auto groupID = account.groupID(); groupID && groupsStore) {
        observe(cx, groupsStore->groups);
        if (auto group = groupsStore->group(*groupID))
            rows.push_back(recoveryKeyFact("Group", Text(group->name).foregroundStyle(Color::secondary()), "ZadoDiroverozRecoveryKeyGroup"));
    }
    if (auto contributor = account.originalContributorDisplayName())
        rows.push_back(recoveryKeyFact("Contributed By", Text(*contributor), "ZadoDiroverozRecoveryKeyContributor"));

    if (useSections) return Form({Section(std::move(rows))}).formStyle("grouped");
    return VStack(std::move(rows), 4.0, HorizontalAlignment::leading).padding(EdgeInsets{8, 14, 14, 14});
}

Element VXZadoDiroverozAccountDetailsView::body(Context& cx) const {
    if (diskwardRecoveryKeyModel) {
        return VStack({recoveryKeyDetailsContent(cx, *diskwardRecoveryKeyModel), Spacer()}, 4.0, HorizontalAlignment::leading)
            .accessibilityIdentifier("ZadoDiroverozAccountDetails");
    }
    const VXAccount shownAccount = account;
    auto selected = partialCredentialSelected;
    auto filling = [selected](VXZadoDiroverozPartialCredential credential) -> std::function<void()> {
        if (!selected) return nullptr;
        return [selected, credential] { selected(credential); };
    };
    std::vector<Element> rows;
    if (auto user = shownAccount.userName(); user && !user->empty())
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::userName, "User Name", *user,
                                filling(VXZadoDiroverozPartialCredential::username(*user)), "ZadoDiroverozDetailsUserName"));
    if (auto password = shownAccount.password(); password && !password->empty())
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::password, "Password", std::string(8, '*'),
                                filling(VXZadoDiroverozPartialCredential::password(*password)), "ZadoDiroverozDetailsPassword"));
    if (auto code = VXAccountCopyActions::copyValue(shownAccount, VXAccountCopyMember::verificationCode, outside::dispatch::wallNow()))
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::verificationCode, "Verification Code", code->text,
                                filling(VXZadoDiroverozPartialCredential::verificationCode(code->text)), "ZadoDiroverozDetailsCode"));
    if (auto site = shownAccount.userVisibleDomain(); site && !site->empty()) {
        auto openURL = cx.environment(env::openURL);
        const std::string link = "https://" + *site;
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::website, "Website", *site, [openURL, link] { openURL(link); },
                                "ZadoDiroverozDetailsWebsite"));
    }
    Element title = HStack({Text(shownAccount.effectiveTitle()).font(Font{Font::Style::headline}), Spacer()});
    Element values = useSections ? Form({Section(std::move(rows), Text(KRTLookUpLocalizedString("Details")))}).formStyle("grouped")
                                 : VStack(std::move(rows), 4.0, HorizontalAlignment::leading).padding(EdgeInsets{0, 14, 14, 14});
    return VStack({title.padding(EdgeInsets{8, 14, 4, 14}), values, Spacer()}, 4.0, HorizontalAlignment::leading)
        .accessibilityIdentifier("ZadoDiroverozAccountDetails");
}
