/*
 * Draws the add-account form from the model's observed values and writes edits back through
 * bindings; the focused row is the view's own state. Changes of focus, host and user name start
 * side work: copying a site-like title into the website, looking up an existing relay address, or
 * creating one when the marker text is chosen. Saving is left to the model, and the form closes
 * only on success, while questions and refusals return as observed configurations that open a
 * dialog or an alert. Both presentation styles share the rows and handlers, but only the sheet has
 * a toolbar.
 */
#include "Lockwell/AddAccount/VXAddAccountView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXInvalidAccountAlert.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXPasswordField.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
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
    // Working byte by byte is sound for UTF-8, where the space byte never occurs inside a longer
    // character. Each space becomes the two bytes of U+00A0, so "a b" grows from three bytes to
    // four.
    for (char c : text) out += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    return out;
}

}  // namespace

// The groups store may be null; body() then works with an empty group list and leaves the picker
// out.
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
    // Reads come from the observed value, but writes go through setUsernameInput(), which looks
    // the suggestions up again even when the text is unchanged. Writing through the plain binding
    // would lose that refresh.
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
    // The results of these four calls are dropped on purpose: they register the body for changes,
    // while the alert and dialog bindings and hasEnteredData() below read the model directly.
    observe(cx, model->didFocusPasswordField);
    observe(cx, model->canSaveUserAlertConfiguration);
    observe(cx, model->newAccountConfirmationDialogConfiguration);
    observe(cx, model->showMaskmailWebsiteRequiredAlert);
    std::vector<VXSharingGroup> groups;
    if (groupsStore_) groups = observe(cx, groupsStore_->groups);

    // These follow the inputs without delay, and the host drives the relay-address lookup. The
    // icon and the suggested title go by the debounced pair instead, so the two hosts can differ
    // for a moment while the user types.
    const auto effective = model->effectiveCustomTitleAndWebsite();
    const std::string host = VXAddAccountModel::host(effective.website).value_or("");
    const auto suggestedTitle = model->suggestedTitle();

    auto focusBinding = [focused](FocusElement field) {
        return Binding<bool>([focused, field] { return focused.get() == field; },
                             [focused, field](bool on) {
                                 // A field that loses the focus clears it only if it still holds
                                 // it. When focus goes from title (0) to user name (1), a late
                                 // "off" from the title sees 1 and does nothing; an unconditional
                                 // reset would take the focus away from the new field.
                                 if (on) focused.set(field);
                                 else if (focused.get() == field) focused.set(noField);
                             });
    };
    auto moveFocusOn = [focused] {
        const int now = focused.get();
        // Relies on the enum values being consecutive: 0 moves to 1, and so on up to 3 to 4. With
        // no field focused (-1) or in the notes (4) nothing moves, so the value never leaves the
        // enum's range.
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
    // The prompt is only shown, never written to titleInput. With an empty title,
    // makeSaveAccountRequest() fills in the name for an app, but for a website the custom title
    // stays empty.
    header.prompt = suggestedTitle.value_or(localized("Title", "Title (placeholder)"));
    // The title goes through the shared limiter; its limit is never below the title's own
    // length, so a title is never cut.
    header.editableTitle = truncateBoundTextToLimit(
        std::max(KRTSavedAccountMaxCustomTitleCharacterCount, VXCharacterCount(title.get())), title);
    header.isEditing = true;
    header.focusBinding = VXFocusStateBinding(focused.binding(), int(noField));
    header.focusValue = int(titleField);
    header.icon = Element(icon).accessibilityLabel(iconHost).accessibilityIdentifier("AccountIcon");
    Element titleRow = Element(header).onSubmit(moveFocusOn).style("autocorrectionDisabled", true);

    // 2. User name, with the suggested user names (and the relay-address entry, in a section of
    // its own) as the field's completions while it has the focus.
    std::vector<Element> completions;
    // The model keeps its suggestions when the focus leaves; they are just not offered, so they
    // are there at once when the user returns.
    if (focused.get() == usernameField) {
        for (const auto& suggestion : suggestions) {
            completions.push_back(Button(suggestion, [username, suggestion] { username.set(suggestion); }).id(suggestion));
        }
        // Offered only while the user name is empty, so choosing the entry cannot replace
        // something already typed.
        if (username.get().empty() && canUseMaskmail) {
            const std::string option = localized("Maskmail", "Maskmail (Picker Option)");
            Element entry;
            // An address that already exists is filled in directly and nothing is created. Without
            // a host or a known address the entry writes the marker instead, and the onChange
            // handler below turns it into a creation request.
            if (!host.empty() && existingMaskmail) {
                entry = Button(VStack({Text(option), Text(*existingMaskmail).font(Font::system(13)).foregroundStyle(Color::secondary())},
                                      std::nullopt, HorizontalAlignment::leading),
                               [username, address = *existingMaskmail] { username.set(address); });
            } else {
                entry = Button(option, [username] { username.set(maskmailMarker()); });
            }
            completions.push_back(Section({std::move(entry)}));
        }
    }
    Element usernameRow =
        textRow(localized("User Name", "User Name (field label)"), localized("User"), username, usernameField)
            .style("autocorrectionDisabled", true)
            .textInputSuggestions(std::move(completions))
            .onChange<std::string>(username.get(), [model, focused, withCurrentWindow = cx.environment(env::currentWindow)](
                                                       const std::string&, const std::string& now) {
                // Ordinary edits end here. The marker is only a signal and must not stay in the
                // field: each path below replaces it with an address or clears it. Clearing fires
                // this handler again with an empty text, which returns at this line.
                if (now != maskmailMarker()) return;
                // The website is read from the model at this moment, so the check uses the current
                // input and not the host computed when the body last ran.
                if (VXAddAccountModel::host(model->effectiveCustomTitleAndWebsite().website).value_or("").empty()) {
                    model->setUsernameInput("");
                    model->showMaskmailWebsiteRequiredAlert.set(true);
                    return;
                }
                // The relay service anchors its sheet on the window the form is in.
                withCurrentWindow([model](std::optional<WindowIdentity> window) {
                    // The identifier is what createMaskmailAddress() passes on as the host window.
                    // From there the model owns the marker and replaces it when the answer comes.
                    if (window) {
                        model->createMaskmailAddress(window->identifier);
                        return;
                    }
                    KRTLog::vorerodid().error("Could not create Maskmail. Failed to get current window.", {});
                    // Nothing was started, so no callback will replace the marker and it has to be
                    // cleared here.
                    model->setUsernameInput("");
                });
            })
            .task(
                [model](TaskHandle) {
                    // Asked once for the row, as the task's identity is constant. The weak pointer
                    // keeps a pending answer from holding the model; until it arrives,
                    // canUseMaskmail stays false and the entry is not offered.
                    VXMaskmailManager::shared().canUseMaskmail([weak = std::weak_ptr(model)](bool available) {
                        if (auto m = weak.lock()) m->canUseMaskmail.set(available);
                    });
                },
                {}, TaskPriority::userInitiated)
            .onChange<std::string>(host, [model](const std::string&, const std::string& now) {
                // Runs for the first host too, so a prefilled website is looked up without an
                // edit. It is keyed to the host, not to the website text, so edits that leave the
                // host alone ask nothing. An answer without an address overwrites the one found
                // for the previous site.
                VXMaskmailManager::shared().existingMaskmail(now, [weak = std::weak_ptr(model)](std::optional<std::string> address) {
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
                   Text(localized("To use Maskmail, you need to provide a website.")))
            .accessibilityIdentifier("UserNameTextField");

    // 3. Password: the shared field, filled with a strong password when it appears empty and
    // shown in the clear only while it has the focus.
    VXPasswordField passwordField_;
    // The variable's trailing underscore keeps it from hiding the enumerator passwordField, which
    // the focus binding below needs.
    passwordField_.passwordInputBinding = password;
    passwordField_.showPasswordGeneratorButton = true;
    passwordField_.shouldFillPasswordOnAppear = true;
    passwordField_.shouldHaveDimmedLabel = false;
    passwordField_.labelCanBeMultiline = true;
    passwordField_.hideUnlessFocused = true;
    Element passwordRow = Element(std::move(passwordField_))
                              .focused(focusBinding(passwordField))
                              .onSubmit(moveFocusOn)
                              .style("submitLabel", std::string("return"))
                              .accessibilityIdentifier("PasswordTextField");

    // 4. Website.
    Element websiteRow = textRow(localized("Website", "Website (field label)"), localized("example.com"), website, websiteField)
                             .style("textContentType", std::string("URL"))
                             .style("autocorrectionDisabled", true)
                             .accessibilityIdentifier("WebsiteTextField");

    // 5. Group, only when the user has shared groups.
    Element groupRow;
    // With no groups, groupRow stays a default Element and takes its place in the rows as it is.
    if (!groups.empty()) {
        // The picker compares string tags, so "not shared" needs a tag of its own: the empty
        // string. The binding below maps it to and from a group that is not set, so no real group
        // may have an empty identifier.
        std::vector<Element> options{Text(VXSharingGroup::notSharedTitle()).tag(std::string())};
        for (const auto& g : groups) options.push_back(Text(g.name).tag(g.id.rawValue));
        // Reads the model directly; the earlier observe() of groupID is what redraws the form when
        // the group changes.
        Binding<std::string> selection([model] { auto id = model->groupID.get(); return id ? id->rawValue : std::string(); },
                                       [model](std::string raw) {
                                           model->groupID.set(raw.empty() ? std::nullopt
                                                                          : std::optional(KRTSavedAccount::GroupID{std::move(raw)}));
                                       });
        groupRow = Picker<std::string>(Text(localized("Group", "Group (add account group picker)")), selection, std::move(options))
                       .accessibilityIdentifier("GroupPicker");
    }
    (void)group;

    // 6. Notes, cut at the saved-account limit by the shared limiter; the field grows downwards
    // from three lines, and Return adds a line here, it does not move on.
    Element notesRow = TextField(localized("Notes", "Notes (field label)"), truncateBoundTextToLimit(KRTSavedAccountMaxNotesCharacterCount, notes))
                           .style("axis", std::string("vertical"))
                           .style("multilineTextAlignment", std::string("leading"))
                           .style("minimumLineCount", 3)
                           .style("labelsHidden", true)
                           .style("submitsOnReturn", false)
                           .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                           .focused(focusBinding(notesField))
                           .accessibilityIdentifier("NotesTextField");

    // Only a saved account closes the form. With notSaved it stays open, either because the model
    // has set a dialog or an alert or because the write failed, and the inputs are kept for
    // another try.
    auto save = [model, dismiss](bool confirming) {
        model->save(confirming, [dismiss](SaveOutcome outcome) {
            if (outcome == SaveOutcome::saved) dismiss();
        });
    };

    const bool isSheet = presentationStyle_ == PresentationStyle::sheet;
    std::vector<Element> rows{titleRow, usernameRow, passwordRow, websiteRow, groupRow, notesRow};
    // The sheet's one section has an empty header and stands in the detail form; the inline
    // form's has none.
    Element form = isSheet ? Element(VXDetailViewForm{{Section(std::move(rows), EmptyView())}}) : Form({Section(std::move(rows))});
    // Only the sheet gets Cancel and Save, and with them the confirming call save(true). Data
    // worth keeping blocks an interactive dismissal, but Cancel still closes at once. Save and its
    // shortcut are disabled together once the account is submitted, which prevents a second save
    // while the first is pending.
    if (isSheet) {
        form = form.accessibilityIdentifier("NewPasswordView")
                   .style("interactiveDismissDisabled", model->hasEnteredData())
                   .frame(Frame::widths(std::nullopt, idealWidth))
                   .toolbar({VXPlatformRoleButton{localized("Cancel"), ButtonRole::cancel,
                                                  [model, dismiss] {
                                                      dismiss();
                                                      // Cancel is where the model's completion hears
                                                      // false; the model itself only ever reports true.
                                                      // The completion may be empty, hence the check.
                                                      if (model->completion) model->completion(false);
                                                  }}
                                 .body(cx)
                                 .style("toolbarPlacement", std::string("cancellationAction"))
                                 .accessibilityIdentifier("CancelButton"),
                             // Command-S runs the same action as Save, and is off with it.
                             onKeyboardShortcut(VXPlatformRoleButton{localized("Save", "Save (Action)"), ButtonRole::confirm, [save] { save(true); }}
                                                    .body(cx)
                                                    .keyboardShortcut(KeyboardShortcut::defaultAction())
                                                    .accessibilityIdentifier("SaveButton"),
                                                KeyboardShortcut{"s", EventModifiers::command}, [save] { save(true); })
                                 .disabled(submitted)
                                 .style("toolbarPlacement", std::string("confirmationAction"))});
    } else {
        EdgeInsets insets;
        insets.leading = insets.bottom = insets.trailing = 14;
        form = form.formStyle("grouped").padding(insets).style("scrollContentBackground", std::string("hidden"));
    }

    form = form
               .task([model](TaskHandle task) {
                   // Each change of the website restarts this task; only a quiet half second writes.
                   task.after(debounceDelay, [model] {
                       // The pair is computed when the delay ends, so it holds the inputs of that
                       // moment. The task is keyed to the effective website: a title edit that
                       // leaves the website the same does not restart it, and the debounced title
                       // then stays as it was.
                       model->debouncedEffectiveCustomTitleAndWebsite.set(model->effectiveCustomTitleAndWebsite());
                   });
               }, AnyTag(effective.website), TaskPriority::userInitiated)
               .onAppear([focused, hasTitle = !title.get().empty() || suggestedTitle.has_value()] {
                   // With a title typed or suggested, the user starts at the user name. The
                   // suggestion can exist at the first appearance because the model's constructor
                   // seeds the debounced pair from the suggested domain.
                   focused.set(hasTitle ? usernameField : titleField);
               })
               .onChange<int>(focused.get(), [model](const int& from, const int& to) {
                   // Done on leaving the title, not while typing, so a half-typed site is not
                   // copied. Title "Example.com" with an empty website puts "example.com" in the
                   // website field if the store's test accepts it. From then on the title only
                   // repeats the site, so no custom title is saved.
                   if (from == titleField && VXAddAccountModel::titleLooksLikeWebsite(model->titleInput.get(), model->websiteInput.get())) {
                       model->websiteInput.set(model->effectiveCustomTitleAndWebsite().website);
                   }
                   // hasEnteredData() reads this flag, which is never set back: from the first
                   // focus on the password, the sheet resists an interactive dismissal.
                   if (to == passwordField) model->didFocusPasswordField.set(true);
               });

    form = invalidAccountAlert(std::move(form),
                               Binding<std::optional<VXInvalidAccountAlertConfiguration>>(
                                   [model] { return model->canSaveUserAlertConfiguration.get(); },
                                   [model](std::optional<VXInvalidAccountAlertConfiguration> v) { model->canSaveUserAlertConfiguration.set(std::move(v)); }),
                               [focused](KRTSavedAccountStoreSaveUserErrorCode code) {
                                   // The refusal that is about the website (code 1) sends the user there.
                                   if (code == KRTSavedAccountStoreSaveUserErrorCode::InvalidSite) focused.set(websiteField);
                               });
    form = VXNewAccountConfirmationDialogViewModifier{
        Binding<std::optional<Dialog>>([model] { return model->newAccountConfirmationDialogConfiguration.get(); },
                                       [model](std::optional<Dialog> v) { model->newAccountConfirmationDialogConfiguration.set(std::move(v)); }),
        [model, dismiss, save](const Dialog::ConfirmationCase& confirmed) {
            // Agreeing to a conflict updates the account the model found, using the inputs as they
            // are now, and closes the form without waiting for a result.
            if (const auto* conflict = std::get_if<Dialog::ConflictingAccount>(&confirmed)) {
                model->updateExistingAccount(conflict->account);
                dismiss();
                return;
            }
            // The other cases are questions about missing data. Saving without confirmation skips
            // them, but the store's check still runs, so a conflict can bring up this dialog again
            // with the update offer.
            save(false);
        },
        [focused](const Dialog::ConfirmationCase& cancelled) {
            // Cancelling a question about missing data leads to the field that lacks it.
            // Cancelling a conflict leaves the focus where it is, since no single field is to
            // blame.
            if (std::holds_alternative<Dialog::MissingUserName>(cancelled)) focused.set(usernameField);
            else if (std::holds_alternative<Dialog::MissingWebsite>(cancelled)) focused.set(websiteField);
        }}
               .apply(std::move(form));

    return isSheet ? NavigationStack(std::move(form)) : form;
}
