/*
 * Builds the details page of one account as a grouped form, in two layouts chosen by useSections:
 * a sectioned one where a click on a credential row hands its value to partialCredentialSelected,
 * and a flat one where values are read, copied or opened. body() picks the layout, and the layout
 * methods choose rows by the account's credential types. Several row builders return an empty
 * element when they have nothing to show, so their callers can add them untested. Row actions run
 * after the build has returned and therefore capture copies of what they need.
 */
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/Model/VXLockwellStrings.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXOneClickCopy.h"
#include "Lockwell/SharedComponents/VXPasswordText.h"
#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"

using namespace outside::ui;

namespace {

// Every copy (a recovery key, device fact or value) goes through the password manager's
// pasteboard as sensitive text, which leaves it after 60 seconds.
void copySensitive(const std::string& text) { hz_writeString(VXPasteboard::general().platformPasteboard(), text, /*isSensitive=*/true); }

// The key, where given, tells apart uses of one English text: "Website" as a row label is looked
// up under "Website (account detail row label)", while websitesLabel looks it up without a key.
std::string localized(const char* english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key, std::nullopt, VXLockwellStrings);
}

std::string formatted(const char* english, const std::string& argument, std::optional<std::string_view> key = std::nullopt) {
    auto filled = outside::formatLocalized(localized(english, key), {outside::Value(argument)});
    // If filling fails the unfilled text is returned, so the page would show "Last modified %@"
    // rather than an empty line.
    return filled ? *filled : localized(english, key);
}

// Dates of the compact details: the library's shared date formatter (no time, a short date, a
// medium one under the Vitrelle design), switched to say today and yesterday in words.
std::string compactDate(outside::Date date) {
    auto& formatter = VXDateFormatter::shortDateFormatter();
    // The formatter is shared and held by reference, so this is set at each call, before
    // formatting; the result then does not depend on how another user of the formatter left the
    // setting.
    formatter.setDoesRelativeDateFormatting(true);
    return formatter.format(date);
}

// The value of one compact row: the shared hover multi-line text (one line, every line while
// the pointer rests on it). Where one-click copy is on (the menu-bar extra) a click copies what
// `produce` gives at that moment, as sensitive text, and "Copied" shows for a moment at its
// trailing edge. (A password is the shared password text.)
Element compactValue(const std::string& text, bool oneClick, const std::string& copyLabel, std::function<std::string()> produce,
                     const std::string& identifier) {
    // The identifier sits on the text itself, inside the hover and copy wrappers, so it names the
    // value and not the area around it that takes the click.
    return oneClickCopy(vxZadoDiroverozHoverMultilineText(Text(text).accessibilityIdentifier(identifier)), oneClick, copyLabel,
                        std::move(produce), Alignment{HorizontalAlignment::trailing, VerticalAlignment::center}, std::nullopt);
}

// A row that fills what it is offered and takes clicks over its whole rectangle.
Element fillingRow(Element row) {
    Frame fill;
    fill.maxWidth = fill.maxHeight = Frame::infinity;
    // The content shape makes the empty stretch between label and value part of the click area,
    // which the larger frame alone would not do.
    return row.frame(fill).style("contentShape", std::string("rectangle"));
}

// Centred in the menu-bar extra, on the first text baseline in the popover.
VerticalAlignment rowAlignment(bool menuBar) { return menuBar ? VerticalAlignment::center : VerticalAlignment::firstTextBaseline; }

// A label and its value side by side (the label over the value at accessibility text sizes),
// aligned by `alignment`, filling the row, clickable over its whole rectangle. The label keeps
// to one line.
Element compactLabeledRow(const std::string& label, Element value, VerticalAlignment alignment) {
    const VXAdapativeStackLabeledContentStyle style{alignment, /*labelCanBeMultiline=*/false};
    return fillingRow(LabeledContent(Text(label), std::move(value)).labeledContentStyle(style));
}

// The producer runs when the menu item is chosen, not when the row is built, so a verification
// code that has changed since is copied in its present form. A null producer copies an empty
// string.
Element copyMenu(Element row, const std::string& label, std::function<std::string()> produce) {
    return row.contextMenu({Button(Label(label, "doc.on.doc"), [produce] { copySensitive(produce ? produce() : std::string()); })});
}

Frame minimumHeight(double height) {
    Frame frame;
    frame.minHeight = height;
    return frame;
}

// Tests that an entry exists, not that it has text. Both layouts dereference notesEntry() after
// this test without another check.
bool hasNotes(const VXAccount& account) { return account.notesEntry().has_value(); }

// Compares the whole set of types instead of testing one flag, so an account that also holds a
// password or a passkey gets the ordinary rows. One without a saved account does not qualify
// either.
bool isSignInServiceAccount(const VXAccount& account) {
    return account.savedAccount() && account.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic;
}

// The code valid now, from the account's first generator; empty without one.
std::string currentCode(const VXAccount& account) {
    auto generator = account.totpGenerator();
    if (!generator) return {};
    // The code depends on the wall clock, so two calls may answer differently; a caller that needs
    // the code on screen has to keep the one it was given. A generator that yields none gives an
    // empty string.
    return generator->codeForDate(outside::dispatch::wallNow()).value_or("");
}

}  // namespace

namespace {

// One value of a recovery key: its label and value filling the row, clickable over its whole
// rectangle; the click hands it on, and the row's menu copies `copyValue()` (read when chosen)
// under `copyLabel`. The label keeps to one line; at accessibility text sizes it stands over
// the value.
Element recoveryKeyRow(const std::string& label, Element value, bool menuBar, std::function<void()> action, const std::string& copyLabel,
                       std::function<std::string()> copyValue, const char* identifier) {
    const VXAdapativeStackLabeledContentStyle style{rowAlignment(menuBar), /*labelCanBeMultiline=*/false};
    // The row is filled out before it is wrapped in the button, so the button is as large as the
    // row; the hover background, the menu and the identifier then go around the button.
    Element labelled = fillingRow(LabeledContent(vxZadoDiroverozHoverMultilineText(Text(label)), std::move(value)).labeledContentStyle(style));
    Element row = Button(std::move(labelled), std::move(action)).buttonStyle("plain");
    return copyMenu(vxZadoDiroverozHoverListRowBackground(std::move(row)), copyLabel, std::move(copyValue)).accessibilityIdentifier(identifier);
}

// A labelled value without action or menu.
Element recoveryKeyFact(const std::string& label, Element value, const char* identifier) {
    return LabeledContent(Text(label), std::move(value)).accessibilityIdentifier(identifier);
}

}  // namespace

Element VXZadoDiroverozAccountDetailsView::recoveryKeyDetailsHeader(const VXDiskwardRecoveryKeyViewModel& model) const {
    Element icon = Element(VXDiskwardRecoveryKeyIcon{model.deviceTypeIdentifier, VXAccountIcon::Placement::zadoDiroverozDetail});
    // A key of a shared group carries the shared-account badge: two fifths of the icon's size,
    // at its lower trailing corner moved a tenth of the badge's side towards the leading edge
    // and down, in a ring cut out of the icon.
    if (account.groupID()) {
        const double side = VXDiskwardRecoveryKeyIcon::size(VXAccountIcon::Placement::zadoDiroverozDetail, false);
        VXImageBadgeModifier badge;
        badge.offsetMultipliers = {-0.1, 0.1};
        badge.sizeMultiplier = 0.4;
        badge.maskMultiplier = 1.12;
        badge.maskShape = VXImageBadgeMaskShape::circle();
        // The badge is rounded down to whole units: an icon side of 32 would give 12.8 and so a
        // badge of 12. The 0.4 has to stay equal to sizeMultiplier above, since both describe the
        // same badge.
        badge.badgeContent = Element(VXSharedAccountBadge{std::nullopt, std::floor(side * 0.4)});
        icon = badge.apply(std::move(icon));
    }
    Element title = VStack({Text(account.effectiveTitle()).font(Font{Font::Style::title2, Font::Weight::semibold})}, std::nullopt,
                           HorizontalAlignment::leading);
    // Insets run top, leading, bottom, trailing: the icon keeps 8 from the title, and the header
    // has 6 above and below. The spacer takes the remaining width, which holds icon and title at
    // the leading edge.
    return HStack({icon.padding(EdgeInsets{0, 0, 0, 8}), title, Spacer()}, std::nullopt, VerticalAlignment::center)
        .padding(EdgeInsets{6, 0, 6, 0})
        .accessibilityIdentifier("ZadoDiroverozRecoveryKeyHeader");
}

// The entries come in a fixed order with the header first. With a chip known and neither group nor
// contributor there are five: header, Model, Chip, Serial number and Recovery Key; without a chip
// there are four.
std::vector<Element> VXZadoDiroverozAccountDetailsView::recoveryKeyDetailsContent(Context& cx, const VXDiskwardRecoveryKeyViewModel& model) const {
    const bool menuBar = isMenuBarExtra(cx);
    // Copied out of the view so that the click handlers own it. It may be null, which the handlers
    // test before calling.
    auto selected = partialCredentialSelected;
    auto select = [selected](VXZadoDiroverozPartialCredential credential) -> std::function<void()> {
        return [selected, credential] {
            if (selected) selected(credential);
        };
    };
    // A fact of the computer: a click hands it on as a user name; in the menu-bar extra a click
    // on the value itself copies it.
    auto factRow = [&](const char* label, const std::string& value, const char* copyText, const char* copyComment, const char* identifier) {
        // One label serves both ways of copying: the row's menu item and the click on the value in
        // the menu-bar extra.
        const std::string copyLabel = KRTLookUpLocalizedString(copyText, std::nullopt, copyComment, VXLockwellStrings);
        auto produce = [value] { return value; };
        Element shown = oneClickCopy(vxZadoDiroverozHoverMultilineText(Text(value)).accessibilityIdentifier("FieldValue"), menuBar, copyLabel, produce,
                                     Alignment{HorizontalAlignment::trailing, VerticalAlignment::center}, std::nullopt);
        // The value is fixed when the row is built: for the serial number SN-4711 the click hands
        // on the user name SN-4711, and the menu copies the same text.
        return recoveryKeyRow(localized(label), std::move(shown), menuBar, select(VXZadoDiroverozPartialCredential::username(value)), copyLabel,
                              produce, identifier);
    };
    std::vector<Element> rows{recoveryKeyDetailsHeader(model)};
    rows.push_back(factRow("Model", model.deviceModel, "Copy Model", "Copy Model (from field)", "ZadoDiroverozRecoveryKeyModel"));
    if (model.deviceVariant)
        rows.push_back(factRow("Chip", *model.deviceVariant, "Copy Chip", "Copy Chip (from field)", "ZadoDiroverozRecoveryKeyChip"));
    rows.push_back(factRow("Serial number", model.serialNumber, "Copy Serial Number", "Copy Serial Number (from field)",
                           "ZadoDiroverozRecoveryKeySerialNumber"));

    // The key is the shared password text, masked; it is read again when chosen or copied.
    const VXAccount key = account;
    const std::string copyKey = KRTLookUpLocalizedString("Copy Recovery Key", std::nullopt, "Copy Recovery Key (from menu bar)", VXLockwellStrings);
    Element keyText = Element(VXPasswordText{key.password().value_or(""), menuBar, copyKey, true, Alignment::topTrailing()});
    rows.push_back(recoveryKeyRow(localized("Recovery Key"), std::move(keyText), menuBar,
                                  [selected, key] {
                                      // A key that has no password at the time of the click is
                                      // handed on as an empty string, not left out.
                                      if (selected) selected(VXZadoDiroverozPartialCredential::password(key.password().value_or("")));
                                  },
                                  copyKey, [key] { return key.password().value_or(""); }, "ZadoDiroverozRecoveryKeyKey"));

    if (auto groupID = account.groupID(); groupID && groupsStore) {
        // Observing comes before the lookup, so the rows are built again when the groups change,
        // including the case where the group was not yet known and had no row.
        observe(cx, groupsStore->groups);
        if (auto group = groupsStore->group(*groupID))
            rows.push_back(recoveryKeyFact(KRTLookUpLocalizedString("Group", std::nullopt, "Group (group name label)", VXLockwellStrings),
                                           vxZadoDiroverozHoverMultilineText(Text(group->name)).foregroundStyle(Color::secondary()),
                                           "ZadoDiroverozRecoveryKeyGroup"));
    }
    if (auto contributor = account.originalContributorDisplayName())
        rows.push_back(recoveryKeyFact(localized("Contributed By"), Text(*contributor), "ZadoDiroverozRecoveryKeyContributor"));

    return rows;
}

// The icon's title comes from the first source that applies: the app name of a Sign in with Zantic
// account, then for a mock its custom title or else its domain, then the saved account's title for
// sorting. The last branch relies on an account that is neither of the first two having a saved
// account.
Element VXZadoDiroverozAccountDetailsView::accountIcon() const {
    VXAccountIcon icon;
    const auto signIn = account.signInWithZanticAccount();
    if (signIn) icon.customTitle = signIn->localizedAppName;
    else if (account.isMock()) icon.customTitle = account.customTitle() ? account.customTitle() : account.userVisibleDomain();
    else icon.customTitle = account.savedAccount()->effectiveTitleForSorting();
    icon.domain = account.userVisibleDomain();
    if (signIn) icon.siwzClientID = signIn->clientID;
    icon.placement = VXAccountIcon::Placement::zadoDiroverozDetail;
    icon.allowsRemoteIconLoading = true;
    icon.shouldUseDomainAssociatedBackgroundColor = true;
    icon.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
    // The badge takes the same offsets, -0.1 and 0.1, and the same 0.4 as the one in the recovery
    // key's header, so a change to one of them belongs in both places.
    icon.sharedAccountBadgeConfiguration =
        VXSharedAccountBadge::Configuration{account.groupID().has_value(), std::make_pair(-0.1, 0.1), 0.4, std::nullopt};
    // An app the account signs in to lends its icon, as in the accounts list.
    if (const auto saved = account.savedAccount()) icon.clientAppBundleIdentifier = saved->firstAppBundleIdentifier();
    return Element(icon);
}

std::vector<Element> VXZadoDiroverozAccountDetailsView::titleBlock() const {
    Element title = Group({Text(account.effectiveTitle())}).font(Font{Font::Style::title2, Font::Weight::semibold});
    // compactDate words recent days, so a change made today reads "Last modified" followed by the
    // word for today and not by a date.
    Element modified = Text(formatted("Last modified %@", compactDate(account.lastModifiedDate())))
                           .foregroundStyle(Color::secondary())
                           .font(Font{Font::Style::subheadline});
    return {std::move(title), std::move(modified)};
}

// With a recovery key model present the ordinary icon and title block are not built at all. body()
// reaches that branch through the flat layout, because its sectioned layout shows a recovery key
// without calling this method.
Element VXZadoDiroverozAccountDetailsView::headerRow() const {
    if (diskwardRecoveryKeyModel) return recoveryKeyDetailsHeader(*diskwardRecoveryKeyModel);
    return HStack({Group({accountIcon()}).padding(EdgeInsets{0, 0, 0, 8}), VStack(titleBlock(), std::nullopt, HorizontalAlignment::leading),
                   Spacer()},
                  std::nullopt, VerticalAlignment::center)
        .accessibilityIdentifier("ZadoDiroverozDetailsHeader");
}

// The value is taken once, from `partial`, when the row is built, so what is shown, copied and
// handed on is the same text. The kind in `partial` decides between the masked password text and a
// plain value.
Element VXZadoDiroverozAccountDetailsView::credentialRow(Context& cx, const VXZadoDiroverozPartialCredential& partial, const char* label,
                                                         const char* copyText, const char* copyKey, const char* identifier) const {
    const bool menuBar = isMenuBarExtra(cx);
    const bool isPassword = partial.kind == VXZadoDiroverozPartialCredential::Kind::password;
    const std::string copyLabel = localized(copyText, copyKey);
    const std::string shown = partial.value;
    auto produce = [shown] { return shown; };
    // The password is the shared password text: bullets until the pointer rests on it, a click
    // copying it in the menu-bar extra.
    Element value = isPassword ? Element(VXPasswordText{shown, menuBar, copyLabel, true, Alignment::topTrailing()})
                                     .accessibilityIdentifier(std::string(identifier) + "Value")
                               : compactValue(shown, menuBar, copyLabel, produce, std::string(identifier) + "Value");
    Element labelled = compactLabeledRow(localized(label), std::move(value), rowAlignment(menuBar));
    // The flat row is no button, so a click on it hands nothing on; what remains is the menu and,
    // in the menu-bar extra, the one-click copy on the value itself.
    if (!useSections) return copyMenu(std::move(labelled), copyLabel, produce).accessibilityIdentifier(identifier);
    auto selected = partialCredentialSelected;
    Element button = Button(std::move(labelled),
                            [selected, partial] {
                                if (selected) selected(partial);
                            })
                         .buttonStyle("plain");
    return copyMenu(vxZadoDiroverozHoverListRowBackground(std::move(button)), copyLabel, produce).accessibilityIdentifier(identifier);
}

// A missing user name becomes an empty string. The sectioned layout shows the row even then, while
// the flat layout asks for it only when the name has text.
Element VXZadoDiroverozAccountDetailsView::userNameRow(Context& cx) const {
    return credentialRow(cx, VXZadoDiroverozPartialCredential::username(account.userName().value_or("")), "User Name", "Copy User Name",
                         "Copy User Name (from field)", "ZadoDiroverozDetailsUserName");
}

// The layouts test hasPasswordCredential() before asking for this row; without that test a missing
// password would give a row with an empty value.
Element VXZadoDiroverozAccountDetailsView::passwordRow(Context& cx) const {
    return credentialRow(cx, VXZadoDiroverozPartialCredential::password(account.password().value_or("")), "Password", "Copy Password",
                         "Copy Password (from field)", "ZadoDiroverozDetailsPassword");
}

// Returns an empty element for an account without a generator, which is why flatContent can add
// the row without testing for one. The countdown is a ring beside the code in the flat layout and
// a line of text below it in the sectioned one.
Element VXZadoDiroverozAccountDetailsView::verificationCodeRow(Context& cx) const {
    auto generator = account.totpGenerator();
    if (!generator) return {};
    const bool menuBar = isMenuBarExtra(cx);
    const bool sections = useSections;
    const VXAccount shown = account;
    const std::string copyLabel = localized("Copy Code", "Copy Code (from field)");
    auto produce = [shown] { return currentCode(shown); };
    auto selected = partialCredentialSelected;
    // The timeline uses this to draw a context after the method has returned, so it captures
    // copies and neither the view nor cx.
    auto content = [menuBar, sections, copyLabel, produce, selected](const VXVerificationCodeTimelineContext& context) {
        std::vector<Element> codeParts;
        if (!sections) {
            codeParts.push_back(CodeCountdownAccessibilityRepresentation{context}.apply(
                Element(VXProgressView{context.progress}).accessibilityIdentifier("CodeCountdownRing")));
        }
        // The text on screen is the formatted code, while the accessibility label and the value
        // handed on use the plain one, so formatting meant for the eye does not end up in what is
        // filled in.
        codeParts.push_back(Text(context.formattedCode).accessibilityIdentifier("ZadoDiroverozDetailsCodeValue"));
        Font monospaced;
        monospaced.monospaced = true;
        Element code = HStack(std::move(codeParts))
                           .font(monospaced)
                           .accessibilityLabel(context.code)
                           .style("speechSpellsOutCharacters", true);
        // The privacy wrapper goes on before the copy handling, so it covers the code and its ring
        // while the copy behaviour stays outside it. The animation is given the formatted code as
        // its value, not the time left.
        code = Element(VXPrivacySensitive{VXPrivacySensitive::storedDemoModeEnabled(), true, std::move(code)})
                   .animation(context.formattedCode)
                   .style("contentTransition", std::string("numericText"))
                   .style("contentTransitionCountsDown", false);
        // A click on the code (with its ring) copies the code valid at that moment.
        code = oneClickCopy(std::move(code), menuBar, copyLabel, produce, Alignment{HorizontalAlignment::trailing, VerticalAlignment::center},
                            std::nullopt)
                   .accessibilityIdentifier("ZadoDiroverozDetailsCode");
        std::vector<Element> body{HStack({Text(localized("Code", "Code (field)")), Spacer(), std::move(code)}, std::nullopt, VerticalAlignment::center)};
        if (sections) {
            // Monospaced digits keep the countdown from shifting sideways as the seconds run.
            Font digits{Font::Style::subheadline};
            digits.monospaced = true;
            body.push_back(Text(KRTTOTPGenerator::countdownStringForSecondsRemaining(context.secondsRemaining))
                               .foregroundStyle(Color::secondary())
                               .font(digits)
                               .accessibilityIdentifier("CodeCountdownText"));
        }
        Frame fill;
        fill.maxWidth = fill.maxHeight = Frame::infinity;
        Element rowBody = VStack(std::move(body), std::nullopt, HorizontalAlignment::leading).frame(fill).style("contentShape", std::string("rectangle"));
        // The flat layout stops here with a plain row: a click on the code can copy it but hands
        // nothing on.
        if (!sections) return rowBody;
        // The click hands on the code of this context, the one the user sees, whereas copying asks
        // for the code valid at that moment. Around the end of a code's period the two can differ.
        const std::string shownCode = context.code;
        return Button(std::move(rowBody),
                      [selected, shownCode] {
                          if (selected) selected(VXZadoDiroverozPartialCredential::verificationCode(shownCode));
                      })
            .buttonStyle("plain");
    };
    Element timeline(VXVerificationCodeTimelineView{*generator, content, true});
    // The hover background and the menu wrap the timeline from outside, so they do not have to be
    // made again for each new context.
    if (sections)
        return copyMenu(vxZadoDiroverozHoverListRowBackground(timeline.padding(EdgeInsets{6, 0, 6, 0})), copyLabel, produce)
            .accessibilityIdentifier("VerificationCodeField");
    return copyMenu(VStack({timeline}), copyLabel, produce).accessibilityIdentifier("VerificationCodeField");
}

// A passkey with no known creation date keeps its row, with the label and no value. Otherwise the
// date is worded by compactDate first and then set into the translated text.
Element VXZadoDiroverozAccountDetailsView::passkeyRow() const {
    std::vector<Element> value;
    if (auto created = account.creationDateForPasskey())
        value.push_back(Text(formatted("Created %@", compactDate(*created), "Created %@ (Date)")).foregroundStyle(Color::secondary()));
    return LabeledContent(Text(localized("Passkey")), Group(std::move(value))).accessibilityIdentifier("ZadoDiroverozDetailsPasskey");
}

Element VXZadoDiroverozAccountDetailsView::websiteRow(Context& cx, const std::string& site) const {
    // Both actions are read from the environment while the row is built and then captured, since
    // the click runs later and has no cx to ask.
    const auto openURL = cx.environment(env::openURL);
    const auto dismissWindow = cx.environment(env::dismiss);
    Element label = fillingRow(LabeledContent(Text(localized("Website", "Website (account detail row label)")),
                                              HStack({vxZadoDiroverozHoverMultilineText(Text(site)), Image("globe")}, std::nullopt, VerticalAlignment::center)));
    Element button = Button(std::move(label),
                            [openURL, dismissWindow, site] {
                                // The site, as it is, is the host of an HTTPS address; nothing opens
                                // when they form no address.
                                outside::URLComponents components;
                                // Scheme and host are set as parts and not joined as text, so the
                                // components decide whether the two form an address; no path or
                                // port is added.
                                components.scheme = "https";
                                components.host = site;
                                auto url = components.url();
                                if (!url) return;
                                openURL(url->absoluteString());
                                // Comes after the opening and after the test above, so a site that
                                // forms no address leaves the window as it was.
                                dismissWindow();
                            })
                         .buttonStyle("plain");
    // The site is the row's identity, so a row follows its site when the list around it changes.
    return vxZadoDiroverozHoverListRowBackground(std::move(button)).id(site).accessibilityIdentifier("ZadoDiroverozDetailsWebsite");
}

// Three cases give no row: the account is in no group, there is no groups store, or the store does
// not know the group.
Element VXZadoDiroverozAccountDetailsView::groupRow(Context& cx) const {
    auto groupID = account.groupID();
    if (!groupID || !groupsStore) return {};
    // Registered before the lookup, so that a group that arrives or is renamed later brings the
    // row up to date.
    observe(cx, groupsStore->groups);
    auto group = groupsStore->group(*groupID);
    if (!group) return {};
    return LabeledContent(Text(localized("Group", "Group (group name label)")),
                          vxZadoDiroverozHoverMultilineText(Text(group->name)).foregroundStyle(Color::hierarchicalSecondary()))
        .accessibilityIdentifier("ZadoDiroverozDetailsGroup");
}

Element VXZadoDiroverozAccountDetailsView::contributorRow() const {
    // Every account of a shared group names its contributor, the user's own included.
    auto name = account.originalContributorDisplayName();
    // An account with no contributor name gives an empty element, which sectionedContent adds
    // without a test.
    if (!name) return {};
    return LabeledContent(Text(localized("Contributed By")), Text(*name).foregroundStyle(Color::hierarchicalSecondary()))
        .accessibilityIdentifier("ZadoDiroverozDetailsContributor");
}

// Both layouts use these rows in place of their own for an account whose sole credential is Sign
// in with Zantic. None of them hands a value to partialCredentialSelected; they show and copy.
std::vector<Element> VXZadoDiroverozAccountDetailsView::signInServiceRows(Context& cx) const {
    const bool menuBar = isMenuBarExtra(cx);
    const auto signIn = account.signInWithZanticAccount();
    std::vector<Element> rows;

    std::vector<Element> header;
    if (signIn) {
        VXAccountIcon icon;
        icon.customTitle = signIn->localizedAppName;
        icon.siwzClientID = signIn->clientID;
        icon.placement = VXAccountIcon::Placement::zadoDiroverozDetail;
        icon.allowsRemoteIconLoading = true;
        icon.shouldUseDomainAssociatedBackgroundColor = true;
        // The offsets are 0.2 both ways here, against -0.1 and 0.1 in accountIcon(), so the icon
        // built there cannot simply take this one's place.
        icon.sharedAccountBadgeConfiguration =
            VXSharedAccountBadge::Configuration{account.groupID().has_value(), std::make_pair(0.2, 0.2), 0.4, std::nullopt};
        header.push_back(Group({Element(icon)}));
    }
    std::vector<Element> texts;
    // Without sign-in details the subtitle stands alone, so the header still says what kind of
    // account it is.
    if (signIn) texts.push_back(Group({Text(signIn->localizedAppName)}).font(Font{Font::Style::title2, Font::Weight::semibold}));
    texts.push_back(Text(localized("Sign in with Zantic", "Sign in with Zantic (Subtitle)"))
                        .foregroundStyle(Color::secondary())
                        .font(Font{Font::Style::subheadline}));
    header.push_back(VStack(std::move(texts), std::nullopt, HorizontalAlignment::leading));
    header.push_back(Spacer());
    rows.push_back(HStack(std::move(header), std::nullopt, VerticalAlignment::center)
                       .padding(EdgeInsets{6, 0, 6, 0})
                       .accessibilityIdentifier("ZadoDiroverozSignInHeader"));
    // The rows below read the sign-in details, so an account without them ends with its header.
    if (!signIn) return rows;

    // `plainButtons`: what stands inside the row takes the plain button style (the e-mail row).
    auto row = [menuBar](const std::string& label, const std::string& shown, const std::string& copyLabel, std::string menuCopies,
                         const char* identifier, bool plainButtons = false) {
        // A click on the value copies what is shown, while the menu copies `menuCopies`. The two
        // can differ in the account row, which shows the owner's display name but whose menu gives
        // the full name if there is one.
        Element value = compactValue(shown, menuBar, copyLabel, [shown] { return shown; }, std::string(identifier) + "Value");
        // On the first text baseline wherever the page stands.
        Element labelled = compactLabeledRow(label, std::move(value), VerticalAlignment::firstTextBaseline);
        if (plainButtons) labelled = labelled.buttonStyle("plain");
        return copyMenu(vxZadoDiroverozHoverListRowBackground(std::move(labelled)), copyLabel, [menuCopies] { return menuCopies; })
            .accessibilityIdentifier(identifier);
    };
    if (signIn->accountOwnerDisplayName) {
        rows.push_back(row(localized("Zantic Account", "Zantic Account (Label)"), *signIn->accountOwnerDisplayName,
                           localized("Copy Zantic Account"), signIn->accountOwnerFullName.value_or(*signIn->accountOwnerDisplayName),
                           "ZadoDiroverozSignInAccount"));
    }
    // A private address and the primary one are different rows, so a change replaces the row.
    if (signIn->privateEmail) {
        rows.push_back(row(localized("Email", "Email (Label)"), *signIn->privateEmail, localized("Copy Email"), *signIn->privateEmail,
                           "ZadoDiroverozSignInPrivateEmail", true));
    } else if (signIn->accountOwnerPrimaryEmail) {
        // Reached only when there is no private address, so the page has at most one e-mail row;
        // with neither address it has none.
        rows.push_back(row(localized("Email", "Email (Label)"), *signIn->accountOwnerPrimaryEmail, localized("Copy Email"),
                           *signIn->accountOwnerPrimaryEmail, "ZadoDiroverozSignInPrimaryEmail", true));
    }
    return rows;
}

// Composes the page from the top: a main section with header, user name, group and contributor,
// then codes, notes and websites in sections that are added when the account has something for
// them.
std::vector<Element> VXZadoDiroverozAccountDetailsView::sectionedContent(Context& cx) const {
    if (isSignInServiceAccount(account)) return {Section(signInServiceRows(cx))};
    const auto types = account.credentialTypes();
    // passwordOnly and passkeyOnly compare the whole set of types and `both` tests two flags, so
    // at most one of the three holds. An account with a password and a passkey shows neither in
    // the main section; they follow in two sections further down.
    const bool passwordOnly = types == KRTSavedAccountCredentialTypePassword;
    const bool passkeyOnly = types == KRTSavedAccountCredentialTypePasskey;
    const bool both = (types & KRTSavedAccountCredentialTypePassword) && (types & KRTSavedAccountCredentialTypePasskey);
    auto nested = [](std::vector<Element> rows) { return List(std::move(rows)).style("selectionDisabled", true); };

    std::vector<Element> sections;
    std::vector<Element> main{headerRow().padding(EdgeInsets{6, 0, 6, 0}), userNameRow(cx)};
    if (passkeyOnly) main.push_back(passkeyRow());
    else if (passwordOnly && account.hasPasswordCredential()) main.push_back(passwordRow(cx));
    // This row and the next may be empty elements, so they are added without a test.
    main.push_back(groupRow(cx));
    main.push_back(contributorRow());
    sections.push_back(Section(std::move(main)));

    // The code of an account with just a password gets a section of its own; where there is a
    // passkey as well, the code shares a section with the password below.
    if (passwordOnly && account.totpGenerator()) sections.push_back(Section({nested({verificationCodeRow(cx)})}));
    if (both) {
        std::vector<Element> rows;
        if (account.hasPasswordCredential()) rows.push_back(passwordRow(cx));
        if (account.totpGenerator()) rows.push_back(verificationCodeRow(cx));
        sections.push_back(Section({nested(std::move(rows))}));
        sections.push_back(Section({nested({passkeyRow()})}));
    }
    if (hasNotes(account)) {
        sections.push_back(Section({nested({Text(*account.notesEntry()).textSelection(true).accessibilityIdentifier("ZadoDiroverozDetailsNotes")})},
                                   Text(localized("Notes"))));
    }
    // Without a saved account there is no websites section, whatever sites the account lists.
    if (auto saved = account.savedAccount(); saved && saved->hasValidWebsite()) {
        std::vector<Element> sites;
        // Sites are plain text in this layout, shown in full while the pointer rests on them; the
        // flat layout makes them rows that open the site.
        for (const auto& site : account.userVisibleSites()) sites.push_back(vxZadoDiroverozHoverMultilineText(Text(site)).id(site));
        for (const auto& site : account.additionalSites()) sites.push_back(vxZadoDiroverozHoverMultilineText(Text(site)).id(site));
        if (passkeyOnly) {
            // The relying party's identifier is preferred; the domain serves when there is none,
            // and with neither no line is added.
            if (auto rp = account.passkeyRelyingPartyID()) sites.push_back(Text(rp->rawValue));
            else if (auto domain = account.highLevelDomain()) sites.push_back(Text(*domain));
        }
        sections.push_back(Section({nested(std::move(sites))}, Text(websitesLabel(account))).accessibilityIdentifier("ZadoDiroverozDetailsWebsites"));
    }
    return sections;
}

// Puts all rows into one section in reading order: header, credentials, websites, group and notes.
// The types are tested as flags here, so an account with both a passkey and a password gets the
// passkey row first and the password and code after it.
std::vector<Element> VXZadoDiroverozAccountDetailsView::flatContent(Context& cx) const {
    std::vector<Element> rows;
    if (isSignInServiceAccount(account)) {
        rows = signInServiceRows(cx);
    } else {
        const auto types = account.credentialTypes();
        // A recovery key's header brings its own padding.
        Element header = headerRow().padding(EdgeInsets{12, 0, 12, 0});
        // Paddings add up: a recovery key's header has 6 + 12 = 18 above and below, an ordinary
        // header 12.
        rows.push_back(std::move(header).style("listRowSeparatorLeading", 0.0));
        if (auto user = account.userName(); user && !user->empty()) rows.push_back(userNameRow(cx));
        if (types & KRTSavedAccountCredentialTypePasskey) rows.push_back(passkeyRow());
        if (types & KRTSavedAccountCredentialTypePassword) {
            if (account.hasPasswordCredential()) rows.push_back(passwordRow(cx));
            // Stands outside the password test, so a missing password does not hide the code;
            // without a generator the row is an empty element.
            rows.push_back(verificationCodeRow(cx));
        }
        if (auto saved = account.savedAccount(); saved && saved->hasValidWebsite()) {
            for (const auto& site : account.userVisibleSites()) rows.push_back(websiteRow(cx, site));
            for (const auto& site : account.additionalSites()) rows.push_back(websiteRow(cx, site));
        }
        // An exact comparison, so an account that also has a password does not get this row. The
        // relying party's identifier is taken before the domain, an empty result adds nothing, and
        // the row is text that opens nothing.
        if (types == KRTSavedAccountCredentialTypePasskey) {
            std::optional<std::string> site;
            if (auto rp = account.passkeyRelyingPartyID()) site = rp->rawValue;
            else site = account.highLevelDomain();
            if (site && !site->empty())
                rows.push_back(HStack({Text(localized("Website", "Website (account detail row label)")), Spacer(), Text(*site)})
                                   .accessibilityIdentifier("ZadoDiroverozDetailsPasskeyWebsite"));
        }
        rows.push_back(groupRow(cx));
        if (hasNotes(account)) {
            // The minimum height of 50, with the spacer below the text, keeps a one-line note at
            // the top of a taller area; longer notes can grow beyond it.
            rows.push_back(VStack({Text(*account.notesEntry())
                                       .textSelection(true)
                                       .foregroundStyle(Color::secondary())
                                       .padding(EdgeInsets{4, 0, 0, 0})
                                       .accessibilityIdentifier("ZadoDiroverozDetailsNotes"),
                                   Spacer()})
                               .frame(minimumHeight(50)));
        }
    }
    return {Section(std::move(rows)), Section({})};
}

std::string VXZadoDiroverozAccountDetailsView::websitesLabel(const VXAccount& account) {
    const bool passkeyOnly = account.credentialTypes() == KRTSavedAccountCredentialTypePasskey;
    // A passkey alone or exactly one visible site gives the singular; otherwise none, two or more
    // visible sites give the plural.
    return localized(passkeyOnly || account.userVisibleSites().size() == 1 ? "Website" : "Websites");
}

Element VXZadoDiroverozAccountDetailsView::body(Context& cx) const {
    // In the order top, leading, bottom, trailing, the sectioned form has 5 above and 17 on the
    // other sides, the flat one nothing above and 14 elsewhere.
    const EdgeInsets insets = useSections ? EdgeInsets{5, 17, 17, 17} : EdgeInsets{0, 14, 14, 14};
    std::vector<Element> content;
    if (diskwardRecoveryKeyModel && useSections) {
        // In the sectioned form (the popover, where a click on a row picks that value to fill)
        // the key's details take the place of the rows, as one section without header or
        // footer; the flat form keeps its rows, headed by the key's header.
        content.push_back(Section(recoveryKeyDetailsContent(cx, *diskwardRecoveryKeyModel)));
    } else {
        content = useSections ? sectionedContent(cx) : flatContent(cx);
    }
    return Form(std::move(content))
        .formStyle("grouped")
        .style("formInsets", insets)
        .style("scrollContentBackground", std::string("hidden"))
        .style("defaultMinListRowHeight", 36.0)
        .accessibilityLabel(formatted("Password information for %@", account.effectiveTitle()))
        .accessibilityIdentifier("ZadoDiroverozAccountDetails");
}
