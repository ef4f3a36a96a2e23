#include "Lockwell/AddAccount/VXAddAccountView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXInvalidAccountAlert.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using SaveOutcome = VXAddAccountModel::SaveOutcome;
using Dialog = VXNewAccountConfirmationDialogViewModifier::Configuration;

namespace {

// The rows in their order, which is also the order Return walks through.
enum FocusElement : int { noField = -1, titleField, usernameField, passwordField, websiteField, notesField };

std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

// What choosing the plain relay-address entry writes into the user name field: the option's
// text with no-break spaces, so typed text can hardly match it by chance.
std::string maskmailMarker() {
    std::string text = localized("Maskmail", "Maskmail (Picker Option)");
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    return out;
}

// Cuts `text` to at most `limit` characters (UTF-8 code points), never inside one.
std::string limited(std::string text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == limit) {
            text.resize(i);
            break;
        }
    }
    return text;
}

std::string generatedStrongPassword() {
    static const KRTPasswordGenerationManager manager;
    return manager.generatedPasswordMatchingRequirements({});
}

}  // namespace

VXAddAccountView::VXAddAccountView(std::shared_ptr<VXAddAccountModel> model, PresentationStyle presentationStyle)
    : model_(std::move(model)),
      presentationStyle_(presentationStyle),
      groupsStore_(VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()) {}

Element VXAddAccountView::body(Context& cx) const {
    auto model = model_;
    auto focused = cx.state<int>("focusedField", noField);
    const DismissAction dismiss = cx.environment(env::dismiss);

    auto title = binding(cx, model, &VXAddAccountModel::titleInput);
    auto observedUsername = binding(cx, model, &VXAddAccountModel::usernameInput);
    Binding<std::string> username([observedUsername] { return observedUsername.get(); },
                                  [model](std::string value) { model->setUsernameInput(std::move(value)); });
    auto password = binding(cx, model, &VXAddAccountModel::passwordInput);
    auto website = binding(cx, model, &VXAddAccountModel::websiteInput);
    auto notes = binding(cx, model, &VXAddAccountModel::notesInput);
    const auto group = observe(cx, model->groupID);
    const auto debounced = observe(cx, model->debouncedEffectiveCustomTitleAndWebsite);
    const auto suggestions = observe(cx, model->userNameSuggestions);
    const bool canUseMaskmail = observe(cx, model->canUseMaskmail);
    const auto existingMaskmail = observe(cx, model->existingMaskmail);
    const bool maskmailInProgress = observe(cx, model->isMaskmailSheetPresented);
    const bool submitted = observe(cx, model->accountWasSubmitted);
    const auto fallbackBundleID = observe(cx, model->bundleIDForFallbackIcon);
    observe(cx, model->didFocusPasswordField);
    observe(cx, model->canSaveUserAlertConfiguration);
    observe(cx, model->newAccountConfirmationDialogConfiguration);
    observe(cx, model->showMaskmailWebsiteRequiredAlert);
    std::vector<VXSharingGroup> groups;
    if (groupsStore_) groups = observe(cx, groupsStore_->groups);

    const auto effective = model->effectiveCustomTitleAndWebsite();
    const std::string host = VXAddAccountModel::host(effective.website).value_or("");
    const auto suggestedTitle = model->suggestedTitle();

    auto focusBinding = [focused](FocusElement field) {
        return Binding<bool>([focused, field] { return focused.get() == field; },
                             [focused, field](bool on) {
                                 if (on) focused.set(field);
                                 else if (focused.get() == field) focused.set(noField);
                             });
    };
    auto moveFocusOn = [focused] {
        const int now = focused.get();
        if (now >= titleField && now < notesField) focused.set(now + 1);
    };

    // A labelled text row bound to the form's focus; Return moves on.
    auto textRow = [focusBinding, moveFocusOn](std::string label, std::string prompt, Binding<std::string> text, FocusElement field) {
        VXTextField row;
        row.text = std::move(text);
        row.prompt = std::move(prompt);
        row.label = Text(std::move(label));
        row.isFocused = focusBinding(field);
        return Element(std::move(row)).onSubmit(moveFocusOn);
    };

    // 1. Title, under the icon of the site typed so far (it follows the website after a pause).
    const std::string iconHost = VXAddAccountModel::host(debounced.website).value_or("");
    VXAccountIcon icon;
    icon.customTitle = debounced.customTitle;
    icon.domain = iconHost;
    icon.placement = VXAccountIcon::Placement::accountHeader;
    icon.allowsRemoteIconLoading = false;
    icon.shouldUseDomainAssociatedBackgroundColor = false;
    icon.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::appIcon(fallbackBundleID, /*trimTransparentEdges=*/true);
    VXAccountDetailHeaderView header;
    header.title = title.get();
    header.prompt = suggestedTitle.value_or(localized("Title", "Title (placeholder)"));
    header.editableTitle = title;
    header.isEditing = true;
    header.focusBinding = VXFocusStateBinding(focused.binding(), int(noField));
    header.focusValue = int(titleField);
    header.icon = Element(icon).accessibilityLabel(iconHost).accessibilityIdentifier("AccountIcon");
    Element titleRow = Element(header).onSubmit(moveFocusOn);

    // 2. User name, with suggestions (and the relay-address entry) while it has the focus.
    std::vector<Element> completions;
    if (focused.get() == usernameField) {
        for (const auto& suggestion : suggestions) {
            completions.push_back(Button(suggestion, [username, suggestion] { username.set(suggestion); }).id(suggestion));
        }
        if (username.get().empty() && canUseMaskmail) {
            const std::string option = localized("Maskmail", "Maskmail (Picker Option)");
            if (!host.empty() && existingMaskmail) {
                completions.push_back(Button(VStack({Text(option), Text(*existingMaskmail).font(Font::system(13)).foregroundStyle(Color::secondary())},
                                                    std::nullopt, HorizontalAlignment::leading),
                                             [username, address = *existingMaskmail] { username.set(address); }));
            } else {
                completions.push_back(Button(option, [username] { username.set(maskmailMarker()); }));
            }
        }
    }
    Element usernameField_ = textRow(localized("User Name", "User Name (field label)"), localized("User"), username, usernameField)
                                 .accessibilityIdentifier("UserNameTextField");
    Element usernameRow =
        VStack({usernameField_, completions.empty() ? Element() : VStack(std::move(completions), std::nullopt, HorizontalAlignment::leading)
                                                                      .accessibilityIdentifier("UserNameSuggestions")},
               std::nullopt, HorizontalAlignment::leading)
            .onChange<std::string>(username.get(), [model, focused, withCurrentWindow = cx.environment(env::currentWindow)](
                                                       const std::string&, const std::string& now) {
                if (now != maskmailMarker()) return;
                if (VXAddAccountModel::host(model->effectiveCustomTitleAndWebsite().website).value_or("").empty()) {
                    model->setUsernameInput("");
                    model->showMaskmailWebsiteRequiredAlert.set(true);
                    return;
                }
                // The relay service anchors its sheet on the window the form is in.
                withCurrentWindow([model](std::optional<WindowIdentity> window) {
                    if (window) {
                        model->createMaskmailAddress();
                        return;
                    }
                    KRTLog::vorerodid().error("Could not create Maskmail. Failed to get current window.", {});
                    model->setUsernameInput("");
                });
            })
            .task([model](TaskHandle) {
                VXMaskmailManager::shared().isAvailable([weak = std::weak_ptr(model)](bool available) {
                    if (auto m = weak.lock()) m->canUseMaskmail.set(available);
                });
            })
            .onChange<std::string>(host, [model](const std::string&, const std::string& now) {
                VXMaskmailManager::shared().existingAddress(now, [weak = std::weak_ptr(model)](std::optional<std::string> address) {
                    if (auto m = weak.lock()) m->existingMaskmail.set(std::move(address));
                });
            }, /*initial=*/true)
            .disabled(maskmailInProgress)
            .alert(localized("Cannot Use Maskmail"),
                   Binding<bool>([model] { return model->showMaskmailWebsiteRequiredAlert.get(); },
                                 [model](bool shown) { model->showMaskmailWebsiteRequiredAlert.set(shown); }),
                   {Button(localized("Add Website", "Add Website (Cannot Use Maskmail Alert)"),
                           [focused, model] {
                               model->showMaskmailWebsiteRequiredAlert.set(false);
                               focused.set(websiteField);
                           }).keyboardShortcut(KeyboardShortcut::defaultAction()),
                    Button(localized("Cancel"), [model] { model->showMaskmailWebsiteRequiredAlert.set(false); }, ButtonRole::cancel)
                        .keyboardShortcut(KeyboardShortcut::cancelAction())},
                   Text(localized("To use Maskmail, you need to provide a website.")));

    // 3. Password, filled with a strong password when it appears empty, and a button for another.
    Element passwordRow =
        LabeledContent(Text(localized("Password", "Password (field label)")),
                       HStack({SecureField(localized("Password"), password)
                                   .focused(focusBinding(passwordField))
                                   .onSubmit(moveFocusOn)
                                   .accessibilityIdentifier("PasswordTextField"),
                               Button(Label(localized("Suggest Strong Password"), "key"),
                                      [password] { password.set(generatedStrongPassword()); })
                                   .help(localized("Suggest Strong Password"))
                                   .accessibilityIdentifier("PasswordGeneratorButton")}))
            .onAppear([password] {
                if (password.get().empty()) password.set(generatedStrongPassword());
            });

    // 4. Website.
    Element websiteRow = textRow(localized("Website", "Website (field label)"), localized("example.com"), website, websiteField)
                             .accessibilityIdentifier("WebsiteTextField");

    // 5. Group, only when the user has shared groups.
    Element groupRow;
    if (!groups.empty()) {
        std::vector<Element> options{Text(localized("Not Shared")).tag(std::string())};
        for (const auto& g : groups) options.push_back(Text(g.name).tag(g.id.rawValue));
        Binding<std::string> selection([model] { auto id = model->groupID.get(); return id ? id->rawValue : std::string(); },
                                       [model](std::string raw) {
                                           model->groupID.set(raw.empty() ? std::nullopt
                                                                          : std::optional(KRTSavedAccount::GroupID{std::move(raw)}));
                                       });
        groupRow = Picker<std::string>(Text(localized("Group", "Group (add account group picker)")), selection, std::move(options))
                       .accessibilityIdentifier("GroupPicker");
    }
    (void)group;

    // 6. Notes, cut as they are typed at the saved-account limit: Return adds a line here, it
    // does not move on.
    Binding<std::string> limitedNotes([notes] { return notes.get(); },
                                      [notes](std::string v) { notes.set(limited(std::move(v), KRTSavedAccountMaxNotesCharacterCount)); });
    Element notesRow = TextField(localized("Notes", "Notes (field label)"), limitedNotes)
                           .lineLimit(3)
                           .focused(focusBinding(notesField))
                           .accessibilityIdentifier("NotesTextField");

    auto save = [model, dismiss](bool confirming) {
        model->save(confirming, [dismiss](SaveOutcome outcome) {
            if (outcome == SaveOutcome::saved) dismiss();
        });
    };

    const bool isSheet = presentationStyle_ == PresentationStyle::sheet;
    // The verification code: set up from a setup key, a QR code image or the clipboard.
    const auto generator = binding(cx, model, &VXAddAccountModel::totpGenerator).get();
    Element setUpButton = Button(localized(generator ? "Change…" : "Set Up Code…"), [model] { model->showVerificationCodeAlert.set(true); })
                              .accessibilityIdentifier("SetUpCodeButton");
    Element codeValue = generator ? HStack({Text(generator->currentCode().value_or("")).accessibilityIdentifier("VerificationCodeText"),
                                            Spacer(), setUpButton})
                                  : setUpButton;
    Element codeRow = LabeledContent(Text(localized("Verification Code")), std::move(codeValue)).accessibilityIdentifier("VerificationCodeRow");

    std::vector<Element> rows{titleRow, usernameRow, passwordRow, websiteRow, codeRow, groupRow, notesRow};
    // The sheet's one section has an empty header and stands in the detail form; the inline
    // form's has none.
    Element form = isSheet ? Element(VXDetailViewForm{{Section(std::move(rows), EmptyView())}}) : Form({Section(std::move(rows))});
    if (isSheet) {
        form = form.accessibilityIdentifier("NewPasswordView")
                   .style("interactiveDismissDisabled", model->hasEnteredData())
                   .frame(Frame::widths(std::nullopt, idealWidth))
                   .toolbar({Button(localized("Cancel"),
                                    [model, dismiss] {
                                        dismiss();
                                        model->finish(false);
                                    },
                                    ButtonRole::cancel)
                                 .style("toolbarPlacement", std::string("cancellationAction"))
                                 .accessibilityIdentifier("CancelButton"),
                             Button(localized("Save", "Save (Action)"), [save] { save(true); }, ButtonRole::confirm)
                                 .style("toolbarPlacement", std::string("confirmationAction"))
                                 .keyboardShortcut(KeyboardShortcut::defaultAction())
                                 .disabled(submitted)
                                 .accessibilityIdentifier("SaveButton"),
                             // Command-S runs the same action; a control takes one shortcut, so it
                             // has a second, invisible one.
                             Button(EmptyView(), [save] { save(true); })
                                 .keyboardShortcut({"s", EventModifiers::command})
                                 .disabled(submitted)
                                 .frame(0, 0)
                                 .opacity(0)});
    } else {
        EdgeInsets insets;
        insets.leading = insets.bottom = insets.trailing = 14;
        form = form.formStyle("grouped").padding(insets).style("scrollContentBackground", std::string("hidden"));
    }

    form = form
               .task([model](TaskHandle task) {
                   // Each change of the website restarts this task; only a quiet half second writes.
                   task.after(debounceDelay, [model] {
                       model->debouncedEffectiveCustomTitleAndWebsite.set(model->effectiveCustomTitleAndWebsite());
                   });
               }, AnyTag(effective.website))
               .onAppear([focused, hasTitle = !title.get().empty() || suggestedTitle.has_value()] {
                   focused.set(hasTitle ? usernameField : titleField);
               })
               .onChange<int>(focused.get(), [model](const int& from, const int& to) {
                   if (from == titleField && VXAddAccountModel::titleLooksLikeWebsite(model->titleInput.get(), model->websiteInput.get())) {
                       model->websiteInput.set(model->effectiveCustomTitleAndWebsite().website);
                   }
                   if (to == passwordField) model->didFocusPasswordField.set(true);
               });

    form = invalidAccountAlert(std::move(form),
                               Binding<std::optional<VXInvalidAccountAlertConfiguration>>(
                                   [model] { return model->canSaveUserAlertConfiguration.get(); },
                                   [model](std::optional<VXInvalidAccountAlertConfiguration> v) { model->canSaveUserAlertConfiguration.set(std::move(v)); }),
                               [focused](KRTSavedAccountStoreSaveUserErrorCode code) {
                                   // The refusal that is about the website sends the user there.
                                   if (code == KRTSavedAccountStoreSaveUserErrorCode::InvalidSite) focused.set(websiteField);
                               });
    form = newAccountConfirmationDialog(
        std::move(form),
        Binding<std::optional<Dialog>>([model] { return model->newAccountConfirmationDialogConfiguration.get(); },
                                       [model](std::optional<Dialog> v) { model->newAccountConfirmationDialogConfiguration.set(std::move(v)); }),
        [model, dismiss, save](const Dialog::ConfirmationCase& confirmed) {
            if (const auto* conflict = std::get_if<Dialog::ConflictingAccount>(&confirmed)) {
                model->updateExistingAccount(conflict->account);
                dismiss();
                return;
            }
            save(false);
        },
        [focused](const Dialog::ConfirmationCase& cancelled) {
            if (std::holds_alternative<Dialog::MissingUserName>(cancelled)) focused.set(usernameField);
            else if (std::holds_alternative<Dialog::MissingWebsite>(cancelled)) focused.set(websiteField);
        });

    form = setUpVerificationCodeAlert(std::move(form), binding(cx, model, &VXAddAccountModel::showVerificationCodeAlert),
                                      VXSetUpVerificationCodeAlertPurpose::general(), [model](const VXSetUpVerificationCodeResult& result) {
                                          // A failed set-up keeps the code there was.
                                          if (const auto* generator = std::get_if<KRTTOTPGenerator>(&result)) model->totpGenerator.set(*generator);
                                      });

    return isSheet ? NavigationStack(std::move(form)) : form;
}
