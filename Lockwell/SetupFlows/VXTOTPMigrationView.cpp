/*
 * Draws the import sheet from VXTOTPMigrationModel: a header, a section for each code still to
 * add, and a toolbar for leaving. The body observes the codes and the suggestions, so a change to
 * either draws it again. Buttons call the model or the closures the view was given, and the flags
 * behind the dialogs and alerts live in the model and arrive as bindings. Interactive dismissal is
 * turned off, so the sheet closes through its toolbar or once no code is left.
 */
#include "Lockwell/SetupFlows/VXTOTPMigrationView.h"

#include <chrono>

#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using TOTPCode = VXTOTPMigrationModel::TOTPCode;

// The issuer and the account name, as far as the code has them.
std::string displayTitle(const TOTPCode& code) {
    const auto& p = code.otpParameters;
    // With issuer “Acme” and name “joe” the title is “Acme (joe)”; with one of them empty it is
    // the other alone, without brackets.
    if (p.issuer.empty()) return p.name;
    if (p.name.empty()) return p.issuer;
    // Worded through the string table, so a language may order the two parts its own way.
    auto filled = outside::formatLocalized(KRTLookUpLocalizedString("%@ (%@)"), {outside::Value(p.issuer), outside::Value(p.name)});
    // If the translated format cannot be filled, the two parts are joined in a fixed order, so the
    // code still has a title.
    return filled ? *filled : p.issuer + " (" + p.name + ")";
}

std::string confirmationTitle(const std::string& domain) {
    const std::string format = KRTLookUpLocalizedString("Are you sure you want to add this verification code to the password for “%@”?");
    auto filled = outside::formatLocalized(format, {outside::Value(domain)});
    return filled ? *filled : format;
}

Element suggestedPassword(Context& cx, const VXTOTPMigrationView& view, const TOTPCode& code, const VXAccount& account) {
    // The model and the closure are copied into locals because the button actions outlive this
    // call; capturing `view` by reference would leave them dangling.
    auto model = view.model;
    auto presentDetails = view.presentDetails;
    // The flag and the pending pair belong to the model and are shared by the sections. The dialog
    // therefore takes its domain and its action from the pair, not from this section's own `code`
    // and `account`.
    auto isPresented = binding(cx, model, &VXTOTPMigrationModel::isAddToSuggestedAccountAlertPresented);
    const auto pending = observe(cx, model->addToSuggestedAccountAlertAccountAndCode);
    const std::string domain = pending ? pending->account.userVisibleDomain().value_or("") : std::string();
    std::vector<Element> confirm;
    // Until a suggestion button has been pressed nothing is pending, and the dialog is given no
    // buttons.
    if (pending) {
        // The action captures its own copy of the pair, so the code it adds is the one the dialog
        // was built for. The model lowers the dialog's flag itself once the store has saved.
        confirm.push_back(Button(KRTLookUpLocalizedString("Add to Password", "Add to Password (confirmation)"),
                                 [model, pending] { model->add(pending->code, pending->account); }));
        confirm.push_back(Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel));
    }
    return VStack({
        Text(KRTLookUpLocalizedString("Suggested Password:")).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()),
        Element(VXDetailButtonLink{Element(VXAccountRow{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                                        VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                                        Color::secondary(), ""}),
                                   [presentDetails, account] {
                                       // The closure may be empty; the row is still drawn, and
                                       // pressing it does nothing.
                                       if (presentDetails) presentDetails(account);
                                   }}),
        Button(KRTLookUpLocalizedString("Add to Suggested Password"), [model, code, account] { model->presentAddToSuggestedAccountAlert(code, account); })
            .accessibilityIdentifier("AddToSuggestedPasswordButton")
            .confirmationDialog(confirmationTitle(domain), isPresented, std::move(confirm)),
    }, std::nullopt, HorizontalAlignment::leading);
}

Element codeSection(Context& cx, const VXTOTPMigrationView& view, const TOTPCode& code) {
    const Font title{Font::Style::body, Font::Weight::medium};
    // An unsupported code ends here with its title and an explanation, and gets no button. The
    // rest of the function relies on this return, because it dereferences the generator.
    if (!code.generator) {
        return Section({
            HStack({Image("exclamationmark.triangle.fill").foregroundStyle(Color{Color::Kind::yellow}), Text(displayTitle(code)).font(title)},
                   std::nullopt, VerticalAlignment::firstTextBaseline),
            Text(KRTLookUpLocalizedString("This verification code is not supported and can not be imported.")).foregroundStyle(Color::secondary()),
        }).accessibilityIdentifier("UnsupportedVerificationCode");
    }
    // One shared copy serves both the code display and the picker's closure, which may run long
    // after this function has returned.
    auto generator = std::make_shared<const KRTTOTPGenerator>(*code.generator);
    std::vector<Element> rows{
        VStack({Text(displayTitle(code)).font(title), Element(VXTOTPMigrationVerificationCodeView{generator})}, 4, HorizontalAlignment::leading)};
    // Looked up anew at each drawing. Without a suggestion, the picker button below is the one way
    // to add the code.
    const auto suggested = view.model->suggestedAccount(code);
    if (suggested) rows.push_back(suggestedPassword(cx, view, code, *suggested));
    auto presentPicker = view.presentPicker;
    // The picker is offered in both cases; a suggestion changes only the wording, to “Choose
    // Another Password…”.
    rows.push_back(Button(KRTLookUpLocalizedString(suggested ? "Choose Another Password…" : "Add to Password…"), [presentPicker, generator] {
                       // The picker is given the generator, not the listed code; the model's
                       // add(generator, savedAccount) finds the code again by comparing
                       // generators.
                       if (presentPicker) presentPicker(*generator);
                   }).accessibilityIdentifier("ChooseAccountForCodeButton"));
    return Section(std::move(rows)).accessibilityIdentifier("ImportableVerificationCode");
}

}  // namespace

Element VXTOTPMigrationView::body(Context& cx) const {
    const auto codes = observe(cx, model->codesToMigrate);
    // The result is not needed here: the call makes the body depend on the suggestions, which the
    // sections read later through suggestedAccount().
    observe(cx, model->suggestedAccounts);
    auto isDiscardPresented = binding(cx, model, &VXTOTPMigrationModel::isDiscardAlertPresented);
    // The model raises the duplicate and failure flags but does not lower them; the two-way
    // bindings let a dismissed alert do that.
    auto isDuplicatePresented = binding(cx, model, &VXTOTPMigrationModel::isDuplicateGeneratorAlertPresented);
    auto isFailedPresented = binding(cx, model, &VXTOTPMigrationModel::isFailedToAddAlertPresented);

    std::vector<Element> sections{Element(VXFormSheetHeader{
        KRTLookUpLocalizedString("Import Verification Codes"),
        KRTLookUpLocalizedString(
            "Verification codes are stored alongside vorerodid. Add each verification code to an existing password or create a new one.")})};
    // Keys and sections are filled in the same loop and must stay equal in length and order.
    // Because a key is the code's id and not its position, removing B from A, B, C leaves C with
    // its own section.
    std::vector<AnyTag> keys;
    std::vector<Element> codeSections;
    for (const auto& code : codes) {
        keys.emplace_back(code.id());
        codeSections.push_back(codeSection(cx, *this, code));
    }
    sections.push_back(ForEachAny(std::move(keys), std::move(codeSections)));

    // Copied for the toolbar's closures, which are called after the body has returned.
    auto close = dismiss;
    auto discardModel = model;
    // “Not Now” only raises the flag; leaving happens in the dialog's “Discard” button. It is
    // disabled when no importable code is left, as there is then nothing to lose.
    std::vector<Element> toolbar{
        Button(KRTLookUpLocalizedString("Not Now"), [discardModel] { discardModel->isDiscardAlertPresented.set(true); }, ButtonRole::destructive)
            .disabled(model->hasNoImportableCodes())
            .accessibilityIdentifier("NotNowButton")
            .confirmationDialog(KRTLookUpLocalizedString("Discard Remaining Verification Codes?"), isDiscardPresented,
                                {Button(KRTLookUpLocalizedString("Discard"), [close] { if (close) close(); }, ButtonRole::destructive),
                                 Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel)},
                                Text(KRTLookUpLocalizedString("You will lose the verification codes that have not been added to a password."))),
    };
    // Adding never removes an unsupported code, so a list that holds one does not become empty and
    // close the sheet; “Done” is the way out. With importable codes only, “Not Now” stands alone;
    // with a mixed list “Done” is shown but disabled; with unsupported codes only, “Done” is
    // enabled and “Not Now” disabled.
    if (model->hasUnsupportedCodes()) {
        toolbar.push_back(Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::close, [close] {
                                  if (close) close();
                              }})
                              .disabled(model->hasImportableCodes())
                              .accessibilityIdentifier("DoneButton"));
    }

    return Form(std::move(sections))
        .formStyle("grouped")
        .style("interactiveDismissDisabled", true)
        .toolbar(std::move(toolbar))
        .onChange<std::vector<TOTPCode>>(codes, [close](const std::vector<TOTPCode>&, const std::vector<TOTPCode>& now) {
            // Saving the last code empties the list, and the sheet then closes without asking.
            if (now.empty() && close) close();
        })
        .alert(KRTLookUpLocalizedString("Cannot Add Verification Code to This Password"), isDuplicatePresented, {},
               Text(KRTLookUpLocalizedString("You already have a verification code for this account. To add a new one, remove the existing "
                                             "verification code and try again.")))
        .alert(KRTLookUpLocalizedString("Could Not Add Verification Code"), isFailedPresented, {});
}

Element VXTOTPMigrationVerificationCodeView::body(Context&) const {
    // The generator is dereferenced below, so a null one gives an empty text instead.
    if (!generator) return Text("");
    // The same timeline and the same reading of the code as the codes list shows.
    return VXVerificationCodeTimelineView{*generator,
                                          [](const VXVerificationCodeTimelineContext& context) {
                                              // The formatted code is for the eye; the
                                              // accessibility label carries the plain one, to be
                                              // spoken character by character.
                                              Element code = Text(context.formattedCode)
                                                                 .font(Font{Font::Style::body, Font::Weight::regular, true})
                                                                 .foregroundStyle(Color::secondary())
                                                                 .accessibilityLabel(context.code)
                                                                 .style("speechSpellsOutCharacters", true);
                                              // The demo-mode setting is read each time this
                                              // closure runs, not once for the view. The animation
                                              // is tied to the formatted code, so a redraw with
                                              // the same code does not animate.
                                              return Element(VXPrivacySensitive{VXPrivacySensitive::storedDemoModeEnabled(), true, code})
                                                  .animation(context.formattedCode)
                                                  .style("contentTransition", std::string("numericText"))
                                                  .accessibilityIdentifier("VerificationCode");
                                          },
                                          true};
}
