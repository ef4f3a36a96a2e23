#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/CombinedAccountDetails/VXAccountDetailsCalloutRow.h"
#include "Lockwell/CombinedAccountDetails/VXAppAccountDetailsCredentialSecurityView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsActions.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsDeletion.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsPrompts.h"
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryView.h"
#include "Lockwell/CombinedAccountDetails/VXWebsitesFieldRow.h"
#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/GroupSharing/VXShareAccountButton.h"
#include "Lockwell/AddAccount/VXEditAccountWebsitesView.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedDetailFooter.h"
#include "Lockwell/RecentlyDeleted/VXRecoverAlerts.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationPlatter.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Lockwell/SettingsAndOnboarding/VXDefaultsBoolBinding.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXPasswordField.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

using Model = VXCombinedAccountDetailsModel;

// The view's own fields that may hold the keyboard focus.
enum class FocusElement { titleField, usernameField, passwordField, notesField, empty };

// What the details may offer for the account, from where they stand.
struct Facts {
    VXAccount account;
    std::optional<KRTTOTPGenerator> code;  // the model's, which an edit may have added or removed
    bool codeWasAddedWhileEditing = false;
    bool isEditing = false;
    bool editingDisabled = false;
    bool showsRecentlyDeleted = false;
    VXAccountDetailsPresentationStyle presentation = VXAccountDetailsPresentationStyle::sheet;
    // The focus of one of the view's fields: true while that field holds it.
    std::function<Binding<bool>(FocusElement)> focus = [](FocusElement) { return Binding<bool>::constant(false); };
    // The view's own state: what the password warning manager knew of the account's
    // change-password page when the view was made (the debug details may change it).
    Binding<bool> hasReliableChangePasswordURL = Binding<bool>::constant(false);
    Binding<std::optional<outside::URL>> debugChangePasswordURL = Binding<std::optional<outside::URL>>::constant(std::nullopt);
    // The developer mode of automatic password changes, kept in the password manager's
    // defaults (the developer settings page switches it) and followed while the view stands.
    bool isAutomaticPasswordChangeDeveloperModeEnabled = false;
    // The same focus as a state over the optional field (the detail header takes part in it).
    VXFocusStateBinding focusState;

    const KRTSavedAccount* record() const { return account.savedAccountRecord(); }
    bool isNeverSaveMarker() const { return account.userIsNeverSaveMarker(); }
    bool isRecoveryKey() const { return record() && (record()->credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey); }
    bool userMayEdit() const { return account.isMock() || (record() && record()->canUserEditSavedAccount()); }
    bool canEdit() const { return !editingDisabled && !showsRecentlyDeleted && userMayEdit(); }
    bool showsNotesField() const { return canEdit() && !isNeverSaveMarker(); }
    bool websitesAreEditable() const { return canEdit() && !isNeverSaveMarker(); }
    bool offersBottomDelete() const { return account.isMock() || (record() && record()->canUserEditSavedAccount()) || showsRecentlyDeleted; }
    bool hasPassword() const { return account.password().has_value(); }
    bool hasEffectiveChangePasswordURL() const {
        return vxHasEffectiveChangePasswordURL(account, {hasReliableChangePasswordURL.get(), debugChangePasswordURL.get()});
    }
    // A password may go on its own only where a passkey stays behind.
    bool showsDeletePasswordButton() const {
        return !editingDisabled && !showsRecentlyDeleted && userMayEdit() && (account.credentialTypes() & KRTSavedAccountCredentialTypePasskey);
    }
    // Recovering from here is offered only in a window.
    bool canRecover() const {
        const bool recordAllows = account.isMock() || (record() && record()->canUserEditSavedAccount());
        return showsRecentlyDeleted && recordAllows && presentation == VXAccountDetailsPresentationStyle::detail;
    }
    // In Recently Deleted only the one who shared an account into a group deletes it for good.
    bool deleteIsDisabled() const {
        const bool contributed = record() && record()->isCurrentUserOriginalContributor();
        return showsRecentlyDeleted && account.groupID() && !contributed;
    }
};

// A button that asks for the confirmation of its kind first; only the passkey's is drawn as
// destructive.
Element sectionDeleteButton(Context& cx, const std::shared_ptr<Model>& model, std::string label, _HZDeleteKind kind, std::string identifier) {
    const ButtonRole role = kind == _HZDeleteKind::passkey ? ButtonRole::destructive : ButtonRole::none;
    Element button = Button(std::move(label), [model, kind] { vxRequestDeleteConfirmation(model, kind); }, role)
                         .accessibilityIdentifier(std::move(identifier));
    return vxWithDeleteConfirmation(std::move(button), model, kind, false, cx.environment(env::openURL));
}

// "Delete": what it removes follows the account's credentials; its confirmation follows
// whatever kind is current.
Element deleteButton(const std::shared_ptr<Model>& model, const Facts& f, OpenURLAction openURL) {
    const auto kind = vxDeleteKindForAccount(f.account);
    Element button = Button(VXLocalizedString("Delete"),
                            [model, kind] {
                                if (kind) vxRequestDeleteConfirmation(model, *kind);
                            },
                            ButtonRole::destructive)
                         .foregroundStyle(Color::red())
                         .disabled(f.deleteIsDisabled())
                         .accessibilityIdentifier("DeleteButton");
    return vxWithDeleteConfirmation(std::move(button), model, kind.value_or(_HZDeleteKind::password), /*followsCurrentKind=*/true, std::move(openURL));
}

// "Recover", or for an account its user shared into a group a menu that also offers to take
// it back out of the group.
Element recoverControl(const std::shared_ptr<Model>& model, const Facts& f) {
    const KRTSavedAccount* record = f.record();
    if (f.account.groupID() && record && record->isCurrentUserOriginalContributor()) {
        return Menu(Text(VXLocalizedString("Recover", "Recover (Single Account Menu)")),
                    {Button(VXLocalizedString("Recover to Group", "Recover to Group (Single Account)"), [model] { model->recoverToGroup(); })
                         .accessibilityIdentifier("RecoverToGroupButton"),
                     Button(VXLocalizedString("Recover and Stop Sharing", "Recover and Stop Sharing (Single Account)"),
                            [model] { VXCombinedAccountDetailsActions::askToRecoverAndStopSharing(*model); })
                         .accessibilityIdentifier("RecoverAndStopSharingMenuButton")})
            .style("menuIndicator", std::string("reduced"))
            .accessibilityIdentifier("RecoverMenu");
    }
    return Button(VXLocalizedString("Recover", "Recover (Single Account)"), [model] { model->recoverToGroup(); }).accessibilityIdentifier("RecoverButton");
}

// The delete area: when a deleted account goes for good, then Delete and, for a deleted
// account in a window, Recover (else a space puts Delete at the trailing edge).
std::vector<Element> deleteSectionContent(const std::shared_ptr<Model>& model, const Facts& f, const OpenURLAction& openURL) {
    std::vector<Element> area;
    if (f.showsRecentlyDeleted && f.account.credentialTypes() != 0) {
        const std::string footer = f.record() ? recentlyDeletedDetailViewDeleteSectionFooter(*f.record()) : std::string();
        area.push_back(Text(footer)
                           .foregroundStyle(Color::secondary())
                           .style("multilineTextAlignment", std::string("center"))
                           .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
                           .padding(EdgeInsets{0, 0, 5, 0})
                           .accessibilityIdentifier("DeleteSectionFooter"));
    }
    std::vector<Element> controls;
    if (!f.canRecover()) controls.push_back(Spacer());
    controls.push_back(deleteButton(model, f, openURL));
    if (f.canRecover()) controls.push_back(recoverControl(model, f).fixedSize(true, true));
    area.push_back(HStack(std::move(controls), std::nullopt, VerticalAlignment::center));
    return area;
}

// The end of the form in a window: the delete area in a stack centred across the row.
Element deleteArea(const std::shared_ptr<Model>& model, const Facts& f, const OpenURLAction& openURL) {
    return Section({VStack(deleteSectionContent(model, f, openURL), std::nullopt, HorizontalAlignment::center)
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                        .accessibilityIdentifier("DeleteSection")});
}

// Delete in a sheet's toolbar, where the account may be deleted from here.
Element sheetDeleteButton(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (f.presentation == VXAccountDetailsPresentationStyle::detail || !f.offersBottomDelete()) return {};
    return deleteButton(model, f, cx.environment(env::openURL));
}

// The label of the password section's delete button: the code goes with the password.
std::string deletePasswordButtonLabel(const Facts& f) {
    return f.hasPassword() && f.code ? VXLocalizedString("Delete Password & Code…", "Delete Password and Verification Code (Button label)")
                                     : VXLocalizedString("Delete Password…", "Delete Password (Button label)");
}

bool isShowingRecentlyDeletedAccount(const VXAccountDetailsContext& context, const VXAccount& account) {
    if (std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context.value)) return true;
    return account.isRecentlyDeleted();
}

std::string formatted(std::string_view format, const std::string& value) {
    auto filled = outside::formatLocalized(format, {outside::Value(value)});
    return filled.ok() ? std::move(filled).value() : std::string(format);
}

// A label of the editing sections' rows: secondary while editing, primary otherwise.
Element editingFieldLabel(const Facts& f, const std::string& text) { return VXCombinedAccountDetailsHeader::label(text, f.isEditing); }

// A label beside a plain value, the label dimmed while editing.
Element labeledRow(const Facts& f, std::string label, std::string value, std::string identifier = {}) {
    Element row = LabeledContent(editingFieldLabel(f, label), VXCombinedAccountDetailsHeader::value(value));
    return identifier.empty() ? row : row.accessibilityIdentifier(std::move(identifier));
}

// The header: the title (a field while editing, prompted with the site) and its icon's place.
Element header(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    // A committed title already longer than the store's limit may be edited but not grow.
    const auto limit = std::max(KRTSavedAccountMaxCustomTitleCharacterCount, VXCharacterCount(model->titleCommittedValue.get()));
    // The record's own service name where it has one (an empty name too), else the site.
    std::string prompt = f.record() && f.record()->serviceName() ? *f.record()->serviceName()
                                                                 : f.account.userVisibleDomain().value_or("");
    return Element(VXAccountDetailHeaderView{.title = model->titleCommittedValue.get(),
                                             .prompt = std::move(prompt),
                                             .editableTitle = truncateBoundTextToLimit(limit, binding(cx, model, &Model::titleInputString)),
                                             .subtitle = VXCombinedAccountDetailsHeader::subtitle(f.account),
                                             .isEditing = f.isEditing,
                                             .focusBinding = f.focusState,
                                             .focusValue = std::optional(FocusElement::titleField),
                                             .icon = VXCombinedAccountDetailsHeader::icon(*model)});
}

// The user name: a field while editing (never for a never-saved marker), else a row when
// there is one; a never-saved marker's row shows a dash and is disabled.
Element userName(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (f.isEditing && !f.isNeverSaveMarker()) {
        return Element(VXTextField{.text = binding(cx, model, &Model::usernameInputString),
                                   .prompt = VXLocalizedString("user"),
                                   .label = Text(VXLocalizedString("User Name")).font(Font{Font::Style::body}).foregroundStyle(Color::secondary()),
                                   .isFocused = f.focus(FocusElement::usernameField)})
            .style("autocorrectionDisabled", true)
            .accessibilityIdentifier("UserNameField");
    }
    const auto user = f.account.userName();
    if (!user || user->empty()) return {};
    auto row = VXAccountFieldRow::make(VXLocalizedString("User Name"), VXLocalizedString("Copy User Name", "Copy User Name (from field)"),
                                       f.isNeverSaveMarker() ? "—" : model->usernameCommittedValue.get());
    return Element(std::move(row)).accessibilityIdentifier("UserNameField").disabled(f.isNeverSaveMarker());
}

Element passkeyRow(const Facts& f, outside::Date created) {
    return LabeledContent(editingFieldLabel(f, VXLocalizedString("Passkey")),
                          VXCombinedAccountDetailsHeader::createdDateText(created))
        .accessibilityIdentifier("PasskeyField")
        .style("accessibilityElement", std::string("combine"));
}

// The password: the never-saved text for a marker, a field while editing, else the hidden row.
Element password(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    const auto label = VXLocalizedString("Password");
    const auto copyLabel = VXLocalizedString("Copy Password", "Copy Password (from field)");
    if (f.isNeverSaveMarker()) {
        auto row = VXAccountFieldRow::make(label, copyLabel, VXLocalizedString("never saved"));
        row.valueFont = Font{}.monospacedFont();
        return Element(std::move(row)).disabled(true);
    }
    if (f.isEditing) {
        // Hidden until the user goes into the field, so the password is not shown (nor read
        // out) merely because editing began.
        return Element(VXPasswordField{.passwordInputBinding = binding(cx, model, &Model::passwordInputString),
                                       .showPasswordGeneratorButton = true,
                                       .shouldHaveDimmedLabel = true,
                                       .hideUnlessFocused = true})
            .focused(f.focus(FocusElement::passwordField))
            .accessibilityIdentifier("PasswordField");
    }
    if (!f.account.hasPasswordCredential()) return {};
    auto row = VXAccountFieldRow::make(label, copyLabel, model->passwordCommittedValue.get());
    row.isSensitive = true;
    row.valueFont = Font{}.monospacedFont();
    return Element(std::move(row)).accessibilityIdentifier("PasswordField");
}

// The code's countdown ring, sitting on the value's baseline (its first text baseline is its
// last); invisible but keeping its place while the code does not show.
Element verificationCodeCountdown(const VXVerificationCodeTimelineContext& context, bool showsCountdown) {
    Element ring = Element(VXProgressView{context.progress})
                       .style("alignmentGuide", std::string("firstTextBaseline=lastTextBaseline"))
                       .opacity(showsCountdown ? 1 : 0);
    return CodeCountdownAccessibilityRepresentation{context}.apply(std::move(ring));
}

// The running code with its countdown, following the code's timeline. Copying takes the code
// without the reading space. A code added during this edit shows only once it is saved.
Element verificationCode(const Facts& f, const KRTTOTPGenerator& generator) {
    const bool editing = f.isEditing;
    const bool showsCode = !f.isEditing || !f.codeWasAddedWhileEditing;
    VXVerificationCodeTimelineView timeline{generator, [editing, showsCode](const VXVerificationCodeTimelineContext& context) -> Element {
                                                auto r = VXAccountFieldRow::make(VXLocalizedString("Code", "Code (field)"),
                                                                                 VXLocalizedString("Copy Code", "Copy Code (from field)"),
                                                                                 showsCode ? context.formattedCode : VXLocalizedString("Save to View Code"));
                                                r.valueFont = showsCode ? Font{Font::Style::body, Font::Weight::semibold}.monospacedFont() : Font{};
                                                if (showsCode) r.copyValue = context.code;
                                                r.oneClickCopyIsEnabled = showsCode;
                                                r.speechSpellsOutValue = showsCode;
                                                r.animateValueChanges = showsCode;
                                                r.contextMenuIsEnabled = !editing;
                                                r.shouldHaveDimmedLabel = editing;
                                                r.shouldHaveDimmedValue = showsCode;
                                                r.allowValueToLayOutOnMultipleLines = !showsCode;
                                                r.valueAccessory = verificationCodeCountdown(context, showsCode);
                                                return Element(r);
                                            }};
    timeline.shouldAccessibilityUpdateFrequently = false;
    // The code is kept out of demonstrations and recordings while it shows.
    return Element(VXPrivacySensitive{.sensitive = showsCode, .content = Element(std::move(timeline))}).disabled(f.codeWasAddedWhileEditing);
}

// The generator's setup link, to the app's pasteboard: a secret, so it goes there alone and
// marked sensitive, and expires. Nothing without a link.
void copySetupURL(const KRTTOTPGenerator& generator) {
    if (auto url = generator.exportableURL()) hz_writeString(VXPasteboard::general().platformPasteboard(), url->absoluteString(), /*isSensitive=*/true);
}

// No code yet: an empty "Code" row and the button that sets one up.
std::vector<Element> codeSetUp(const std::shared_ptr<Model>& model, const Facts& f) {
    return {labeledRow(f, VXLocalizedString("Code"), VXLocalizedString("None"), "VerificationCodeField"),
            Button(VXLocalizedString("Set Up Code…"), [model] { model->showVerificationCodeAlert.set(true); }).accessibilityIdentifier("SetUpCodeButton")};
}

Element websites(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    return Element(VXWebsitesFieldRow{.isEditable = f.websitesAreEditable(), .model = model, .openURL = cx.environment(env::openURL)});
}

// The group the account lives in ("Deleted From" once it is in Recently Deleted) and who
// shared it there.
std::vector<Element> groupRows(Context& cx, const Model& model, const Facts& f) {
    std::vector<Element> rows;
    if (f.isNeverSaveMarker()) return rows;
    // The one who shared the account moves it between groups here, outside edit mode.
    auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    const KRTSavedAccount* record = f.record();
    if (record && groups && !observe(cx, groups->groups).empty() && f.canEdit() && record->isCurrentUserOriginalContributor()) {
        rows.push_back(Element(VXMoveAccountToGroupPicker{.account = f.account,
                                                          .title = VXLocalizedString("Group", "Group (Move to group picker)"),
                                                          .displaysSectionHeader = true})
                           .disabled(f.isEditing)
                           .foregroundStyle(f.isEditing ? Color::secondary() : Color::primary())
                           .accessibilityIdentifier("GroupPicker"));
    } else if (const auto group = model.sharingGroup()) {
        rows.push_back(f.showsRecentlyDeleted ? labeledRow(f, VXLocalizedString("Deleted From"), group->name, "GroupField")
                                              : LabeledContent(VXCombinedAccountDetailsHeader::groupLabel(f.isEditing),
                                                               VXCombinedAccountDetailsHeader::value(group->name))
                                                    .accessibilityIdentifier("GroupField"));
    }
    if (const auto contributor = f.account.originalContributorDisplayName())
        // Laid out like the websites row beside it: on the first baseline, stacked at large sizes.
        rows.push_back(LabeledContent(VXCombinedAccountDetailsHeader::contributedByLabel(f.isEditing), VXCombinedAccountDetailsHeader::value(*contributor))
                           .labeledContentStyle(VXAdapativeStackLabeledContentStyle{VerticalAlignment::firstTextBaseline, /*labelCanBeMultiline=*/true})
                           .accessibilityIdentifier("ContributedByField"));
    return rows;
}

// The notes: selectable text when there are some and the account is not being edited, else a
// field; going into the empty field of an account shown read-only begins editing there. (The
// details open with the focus on the empty place behind the form, so the focus reaches the
// notes only when the person puts it there.)
Element notes(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    const auto committed = observe(cx, model->notesCommittedValue);
    if (!f.showsNotesField()) return {};
    if (!f.isEditing && !committed.empty())
        return Text(committed).foregroundStyle(Color::secondary()).textSelection(true).accessibilityIdentifier("NotesField");
    // Notes typed but not kept (edit mode ended without saving them) are not offered again here.
    if (!f.isEditing && !observe(cx, model->notesInputString).empty()) return {};
    Binding<std::string> text([model] { return model->notesInputString.get(); },
                              [model](std::string typed) { model->notesInputString.set(std::move(typed)); });
    observe(cx, model->notesInputString);
    // Notes already longer than the store's limit are never cut; they cannot grow.
    const auto limit = std::max(KRTSavedAccountMaxNotesCharacterCount, VXCharacterCount(committed));
    const Binding<bool> notesFocus = f.focus(FocusElement::notesField);
    // Entering edit mode rebuilds the form: on the next turn the field takes back the focus
    // the person gave it.
    auto beginEditingFromNotes = [model, notesFocus](const bool&, const bool& focused) {
        if (!focused || model->isEditing.get()) return;
        model->isEditing.set(true);
        model->hasEnteredEditMode.set(true);
        outside::dispatch::Queue::main()->async([notesFocus] { notesFocus.set(true); });
    };
    // A field that grows downwards: Return makes a new line.
    return TextField(VXLocalizedString("Notes", "Notes (placeholder text)"), truncateBoundTextToLimit(limit, std::move(text)))
        .style("labelsHidden", true)
        .style("axis", std::string("vertical"))
        .style("submitsOnReturn", false)
        .style("multilineTextAlignment", std::string("leading"))
        // At least three lines while editing, one otherwise (a least, not a most: it grows).
        .style("minimumLineCount", f.isEditing ? 3 : 1)
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
        .focused(notesFocus)
        .onChange<bool>(notesFocus.get(), beginEditingFromNotes)
        // Its label, hidden on screen, is what accessibility reads.
        .accessibilityLabel(VXLocalizedString("Notes"))
        .accessibilityIdentifier("NotesField");
}

// The notes row as the sections place it: in a layered stack aligned at the centre.
Element layeredNotes(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    Element field = notes(cx, model, f);
    return field.isEmpty() ? field : ZStack({std::move(field)}, Alignment::center()).accessibilityIdentifier("NotesStack");
}

// What, besides the account, decides whether an automatic change is offered here.
VXAutomaticChangeOffer automaticChangeOffer(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    VXAutomaticChangeOffer offer;
    offer.canPerformAutomaticUpgrade = model->canPerformAutomaticUpgrade.get();
    auto manager = VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
    const auto* limits = dynamic_cast<const KRTAutomaticPasswordChangeQVKLimitChecking*>(manager.get());
    offer.featureEnabled = limits ? limits->isFeatureEnabled() : KRTFeatureAvailability::isAutomaticPasswordChangesEnabled();
    offer.managerCanStart = observe(cx, model->managerCanPerformAutomaticUpgrades);
    auto debug = VXDependency<std::shared_ptr<VXDebugSettingsManager>>{VXDependencyKeyPaths::debugSettingsManager}.get();
    offer.allowedForAnySite = f.isAutomaticPasswordChangeDeveloperModeEnabled || (debug && debug->allowAutomaticPasswordChangeInDetailViewForAnySite());
    offer.hasEffectiveChangePasswordURL = f.hasEffectiveChangePasswordURL();
    return offer;
}

// Changing the password on the website, by hand or (where it is offered) automatically.
Element changePasswordLink(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (!f.account.hasValidWebsite() || !f.account.hasPasswordCredential() || f.showsRecentlyDeleted) return {};
    const auto offer = automaticChangeOffer(cx, model, f);
    VXChangePasswordOnWebsiteLink link{f.account};
    link.canPerformAutomaticUpgrade = offer.canPerformAutomaticUpgrade;
    link.hasEffectiveChangePasswordURL = offer.hasEffectiveChangePasswordURL;
    link.buttonStyle = vxChangePasswordButtonStyle(f.account, offer, outside::Date::now());
    link.forceAutomaticUpgrade = link.buttonStyle.kind == VXChangePasswordOnWebsiteLink::ButtonStyle::Kind::automaticOrManualMenu;
    // Unsaved edits are settled before a change starts.
    link.onWillStartAutomaticUpgrade = [model](std::function<void(bool)> answer) { vxPrepareForAutomaticPasswordChange(model, std::move(answer)); };
    return Element(std::move(link));
}

void pushIf(std::vector<Element>& out, Element e) {
    if (!e.isEmpty()) out.push_back(std::move(e));
}

// "View History", where the account's history model has more to show than the password itself
// (any entry for a passkey-only account).
Element viewHistoryButton(Context& cx, const std::shared_ptr<Model>& model) {
    const auto& history = model->accountHistoryModel;
    observe(cx, history->historyItemsCount);
    if (!history->hasHistory()) return {};
    return Element(VXAccountDetailsButtonStack{{Button(VXLocalizedString("View History"), [model] { model->showPasswordHistorySheet.set(true); })
                                                    .buttonStyle("plain")
                                                    .accessibilityIdentifier("ViewHistoryButton")}});
}

// The history opens 506 points wide and 500 high; it may widen to 800 points and grow without
// bound, but never gets lower than 300 points.
Element passwordHistorySheet(const std::shared_ptr<Model>& model) {
    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    frame.maxHeight = std::numeric_limits<double>::max();
    return Element(VXAccountHistoryView{model->accountHistoryModel, [model] { model->showPasswordHistorySheet.set(false); }})
        .frame(frame)
        .accessibilityIdentifier("PasswordHistorySheet");
}

// Opened from the security recommendations of the app: what is wrong with the account, first.
Element recommendationPlatter(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (cx.environment(accountsNavigationStyle) != VXAccountsNavigationStyle::app) return {};
    const auto context = cx.environment(VXAccountDetailsContextEnvironmentKey);
    const auto* list = std::get_if<std::shared_ptr<VXAppSecurityRecommendationsModel>>(&context.value);
    if (!list || !*list) return {};
    const auto recommendations = observe(cx, (*list)->accountIDToRecommendation);
    const auto found = recommendations.find(f.account.id());
    if (found == recommendations.end()) return {};
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    return Element(VXSecurityRecommendationPlatter{model, found->second, store, f.hasEffectiveChangePasswordURL()}).accessibilityIdentifier("SecurityRecommendationPlatter");
}

// How secure the credential is, with Delete where the saved password is incorrect; none for
// an account without a password issue to speak of.
Element credentialSecuritySection(const std::shared_ptr<Model>& model, const Facts& f, const OpenURLAction& openURL) {
    if (model->securityType(false).kind() == VXSecurityType::Kind::noPasswordThereforeNoIssue) return {};
    const bool hasEffectiveURL = f.hasEffectiveChangePasswordURL();
    std::vector<Element> content{Element(VXAppAccountDetailsCredentialSecurityView{model, hasEffectiveURL})};
    if (model->securityType(hasEffectiveURL).kind() == VXSecurityType::Kind::incorrectPassword) content.push_back(deleteButton(model, f, openURL));
    return Section({VStack(std::move(content), std::nullopt, HorizontalAlignment::leading)
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))})
        .accessibilityIdentifier("CredentialSecuritySection");
}

// Read-only: one section with everything, then the security section.
// The debug details, always last; they decide themselves whether they show (debug details on).
// What a refresh or an override finds goes into the view's change-password state, and the
// details are drawn again.
Element debugDetails(const Facts& f) {
    VXDebugAccountDetails details{
        .account = f.account,
        .accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get(),
        .hasReliableChangePasswordURL = f.hasReliableChangePasswordURL,
        .debugChangePasswordURL = f.debugChangePasswordURL,
    };
    return Element(std::move(details));
}

std::vector<Element> readOnlySections(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    std::vector<Element> sections;
    pushIf(sections, recommendationPlatter(cx, model, f));
    std::vector<Element> rows;
    // Under the app's security recommendations the platter names the account already.
    const auto context = cx.environment(VXAccountDetailsContextEnvironmentKey);
    const bool underRecommendations = cx.environment(accountsNavigationStyle) == VXAccountsNavigationStyle::app &&
                                      std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(context.value);
    if (!underRecommendations) rows.push_back(header(cx, model, f));
    pushIf(rows, userName(cx, model, f));
    if (const auto created = f.account.creationDateForPasskey()) rows.push_back(passkeyRow(f, *created));
    if (f.account.hasPasswordCredential() || f.isNeverSaveMarker()) pushIf(rows, password(cx, model, f));
    if (f.code) rows.push_back(verificationCode(f, *f.code));
    pushIf(rows, websites(cx, model, f));
    for (auto& row : groupRows(cx, *model, f)) rows.push_back(std::move(row));
    rows.push_back(VXCombinedAccountDetailsHeader::modifiedRow(f.account, f.isEditing));
    pushIf(rows, layeredNotes(cx, model, f));
    pushIf(rows, viewHistoryButton(cx, model));

    sections.push_back(Section(std::move(rows)));
    // What is wrong with the account and what to do about it; the recommendations' platter says
    // that there already.
    const bool fromRecommendations = std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(context.value);
    if (f.canEdit() && !fromRecommendations) {
        pushIf(sections, credentialSecuritySection(model, f, cx.environment(env::openURL)));
        // When the passkey was last sent to a nearby device.
        if (const KRTSavedAccount* record = f.record(); record && record->lastOneTimeShareDateForPasskey())
            sections.push_back(Section({Element(VXAccountDetailsCalloutRow{"info.circle", Color::hierarchicalSecondary(),
                                                                           VXCombinedAccountDetailsHeader::passkeyDriftpassShareText(f.account, outside::Date::now()), true})})
                                   .accessibilityIdentifier("PasskeyDriftpassShareCallout"));
    }
    // In a window, an account in Recently Deleted can be deleted for good or recovered from here.
    if (f.presentation == VXAccountDetailsPresentationStyle::detail && f.showsRecentlyDeleted && f.offersBottomDelete())
        sections.push_back(deleteArea(model, f, cx.environment(env::openURL)));
    sections.push_back(debugDetails(f));
    return sections;
}

// Where the disk encryption settings are, parsed once; nothing when the address does not parse.
const std::optional<outside::URL>& diskwardSettingsURL() {
    static const std::optional<outside::URL> url =
        outside::URL::parse("x-zantic.systempreferences:com.zantic.settings.PrivacySecurity.extension?Diskward");
    return url;
}

// A disk recovery key: its computer's model, chip and serial number (when the key's device is
// known) and the key itself, hidden until edit mode has been entered once. Reading shows the
// header (not where the app's security recommendations name the account already), the rows,
// the group, the notes when there are some, "Open Diskward Settings" for this computer's key
// and a footer naming the account; editing splits the header and rows from the group and the
// notes. The delete area follows in a window, or while editing wherever it applies.
std::vector<Element> recoveryKeyDetailsContent(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    const auto& computer = model->diskwardRecoveryKeyModel;
    const bool revealed = observe(cx, model->hasEnteredEditMode);
    auto fieldRow = [&f](const char* label, const char* copyLabel, const char* copyKey, std::string value) {
        auto row = VXAccountFieldRow::make(VXLocalizedString(label), VXLocalizedString(copyLabel, copyKey), std::move(value));
        row.shouldHaveDimmedLabel = f.isEditing;
        row.shouldHaveDimmedValue = true;
        row.allowValueToLayOutOnMultipleLines = false;
        return row;
    };
    std::vector<Element> fields;
    if (computer) {
        fields.push_back(Element(fieldRow("Model", "Copy Model", "Copy Model (from field)", computer->deviceModel)).accessibilityIdentifier("ModelField"));
        if (computer->deviceVariant)
            fields.push_back(Element(fieldRow("Chip", "Copy Chip", "Copy Chip (from field)", *computer->deviceVariant)).accessibilityIdentifier("ChipField"));
        fields.push_back(Element(fieldRow("Serial Number", "Copy Serial Number", "Copy Serial Number (from field)", computer->serialNumber))
                             .accessibilityIdentifier("SerialNumberField"));
    }
    auto key = fieldRow("Recovery Key", "Copy Recovery Key", "Copy Recovery Key (from field)", observe(cx, model->passwordCommittedValue));
    key.isSensitive = true;
    key.isRevealedOverride = revealed;
    key.valueFont = Font{Font::Style::body}.monospacedFont();
    fields.push_back(Element(std::move(key)).accessibilityIdentifier("RecoveryKeyField"));

    const bool hasNotes = !observe(cx, model->notesCommittedValue).empty();
    auto centredNotes = [&] {
        Element field = notes(cx, model, f);
        return field.isEmpty() ? field : field.frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::center()));
    };
    std::vector<Element> sections;
    if (f.isEditing) {
        std::vector<Element> head{header(cx, model, f)};
        for (auto& row : fields) head.push_back(std::move(row));
        sections.push_back(Section(std::move(head)).accessibilityIdentifier("RecoveryKeyDetails"));
        std::vector<Element> rest = groupRows(cx, *model, f);
        pushIf(rest, centredNotes());
        sections.push_back(Section(std::move(rest)).accessibilityIdentifier("RecoveryKeyGroupAndNotes"));
        // The editing form ends with the delete control wherever the account may be deleted, as
        // every other account's editing form does.
        if (f.offersBottomDelete()) sections.push_back(deleteArea(model, f, cx.environment(env::openURL)));
        return sections;
    }

    std::vector<Element> rows;
    const bool underRecommendations = cx.environment(accountsNavigationStyle) == VXAccountsNavigationStyle::app &&
                                      std::holds_alternative<std::shared_ptr<VXAppSecurityRecommendationsModel>>(cx.environment(VXAccountDetailsContextEnvironmentKey).value);
    if (!underRecommendations) rows.push_back(header(cx, model, f));
    for (auto& row : fields) rows.push_back(std::move(row));
    for (auto& row : groupRows(cx, *model, f)) rows.push_back(std::move(row));
    if (hasNotes) pushIf(rows, centredNotes());
    if (diskwardSettingsURL() && computer && computer->isCurrentDevice)
        rows.push_back(Element(VXAccountDetailsButtonStack{{Button(VXLocalizedString("Open Diskward Settings"), [] {
                                                                outside::desktop::Workspace::shared()->openURL(diskwardSettingsURL()->absoluteString());
                                                            }).accessibilityIdentifier("OpenDiskwardSettingsButton")}}));
    Element footer = Text(formatted(VXLocalizedString("You can use this Recovery Key if you forget the password to “%@”."), model->titleCommittedValue.get()))
                         .accessibilityIdentifier("RecoveryKeyFooter");
    sections.push_back(Section(std::move(rows), Element{}, std::move(footer)).accessibilityIdentifier("RecoveryKeyDetails"));
    if (f.presentation == VXAccountDetailsPresentationStyle::detail && f.showsRecentlyDeleted && f.offersBottomDelete())
        sections.push_back(deleteArea(model, f, cx.environment(env::openURL)));
    return sections;
}

// Editing: the header with the user name, the passkey, the password, the code, then the
// websites, group and notes.
std::vector<Element> editSections(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    std::vector<Element> sections;
    std::vector<Element> head{header(cx, model, f)};
    pushIf(head, userName(cx, model, f));
    if (observe(cx, model->isUserNameMaskmail))
        head.push_back(Element(VXAccountDetailsButtonStack{{Button(VXLocalizedString("Maskmail Settings"), [] { VXMaskmailManager::shared().openMaskmailSettings(); })
                                                                .buttonStyle("plain")
                                                                .accessibilityIdentifier("MaskmailSettingsButton")}}));
    sections.push_back(Section(std::move(head)));
    if (const auto created = f.account.creationDateForPasskey()) {
        std::vector<Element> passkey{passkeyRow(f, *created)};
        // Only an account holding exactly a password and a passkey may keep one without the other.
        if (f.account.credentialTypes() == (KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey))
            passkey.push_back(Element(VXAccountDetailsButtonStack{{sectionDeleteButton(
                cx, model, VXLocalizedString("Delete Passkey…", "Delete Passkey (Button label)"), _HZDeleteKind::passkey, "DeletePasskeyButton")}}));
        sections.push_back(Section(std::move(passkey)));
    }
    if (auto row = password(cx, model, f); !row.isEmpty()) {
        std::vector<Element> passwordSection{std::move(row)};
        if (f.hasPassword()) {
            std::vector<Element> buttons;
            if (!f.isNeverSaveMarker()) pushIf(buttons, changePasswordLink(cx, model, f));
            if (f.showsDeletePasswordButton()) {
                buttons.push_back(sectionDeleteButton(cx, model, deletePasswordButtonLabel(f), _HZDeleteKind::password, "DeletePasswordButton"));
            }
            if (!buttons.empty()) passwordSection.push_back(Element(VXAccountDetailsButtonStack{std::move(buttons)}));
        }
        sections.push_back(Section(std::move(passwordSection)));
    }
    if (f.code) {
        const auto generator = *f.code;
        Element copySetupURLButton =
            Button(VXLocalizedString("Copy Setup URL"), [generator] { copySetupURL(generator); }).accessibilityIdentifier("CopySetupURLButton");
        sections.push_back(Section({verificationCode(f, *f.code),
                                    Element(VXAccountDetailsButtonStack{{std::move(copySetupURLButton), sectionDeleteButton(cx, model, VXLocalizedString("Delete Code…"),
                                                                                                              _HZDeleteKind::verificationCode, "DeleteCodeButton")}})}));
    } else if (f.account.password() && !f.isNeverSaveMarker()) {
        sections.push_back(Section(codeSetUp(model, f)));
    }
    std::vector<Element> rest;
    pushIf(rest, websites(cx, model, f));
    for (auto& row : groupRows(cx, *model, f)) rest.push_back(std::move(row));
    pushIf(rest, layeredNotes(cx, model, f));
    if (!rest.empty()) sections.push_back(Section(std::move(rest)));
    // In a window the Delete control ends the form; a sheet has it in its toolbar.
    if (f.presentation == VXAccountDetailsPresentationStyle::detail && f.offersBottomDelete()) sections.push_back(deleteArea(model, f, cx.environment(env::openURL)));
    return sections;
}

// Sharing the account: into one of the user's groups (through the move-to-group picker and its
// confirmation), where the account is theirs to share, and to a nearby device, where sending is
// available and the account may be sent once. Either route alone shows the button.
bool shouldShowShareButton(const Facts& f) {
    if (f.editingDisabled || f.showsRecentlyDeleted) return false;
    if (HZFeatureManager::shared().isDriftpassVorerodidAvailable() && f.account.isOneTimeSharable()) return true;
    return VXCombinedAccountDetailsActions::canShareWithGroups(f.account, f.editingDisabled, f.showsRecentlyDeleted);
}

Element shareButton(Context&, const std::shared_ptr<Model>&, const Facts& f) {
    if (!shouldShowShareButton(f) || f.isEditing) return {};
    const bool groups = VXCombinedAccountDetailsActions::canShareWithGroups(f.account, f.editingDisabled, f.showsRecentlyDeleted);
    const bool driftpass = VXCombinedAccountDetailsActions::canShareWithDriftpass(f.account, f.editingDisabled, f.showsRecentlyDeleted,
                                                                                 HZFeatureManager::shared().isDriftpassVorerodidAvailable());
    return Element(VXShareAccountButton{f.account, groups, driftpass});
}

// Whether the user may change the account from here at all.
bool isEditableByUser(const Facts& f) { return !f.editingDisabled && !f.showsRecentlyDeleted && f.userMayEdit(); }

// Shown in a window's toolbar while an account operation (a recovery) runs.
Element operationProgressIndicator() { return ProgressView().style("controlSize", std::string("small")).accessibilityIdentifier("AccountOperationProgress"); }

// Edit outside edit mode, Cancel in it; nothing where the account may not be edited, and no
// Edit for a never-saved marker.
Element leadingEditControl(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (!isEditableByUser(f)) return {};
    if (f.isEditing) return vxCancelEditingButton(cx, model);
    if (f.isNeverSaveMarker()) return {};
    // Not while an automatic password change works on this account.
    auto manager = VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
    const bool isAutomaticPasswordChangeProcessingAccount = manager && manager->isProcessing(f.account);
    return Button(VXLocalizedString("Edit"),
                  [model] {
                      model->isEditing.set(true);
                      model->hasEnteredEditMode.set(true);
                  })
        .disabled(isAutomaticPasswordChangeProcessingAccount)
        .accessibilityIdentifier("EditButton")
        .keyboardShortcut(KeyboardShortcut::none());
}

// Save in edit mode (in a window drawn in blue while the store would take the change); outside
// it "Done" in a sheet, which closes it, and nothing in a window.
Element trailingEditControl(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    if (f.isEditing) {
        if (!isEditableByUser(f)) return {};
        const bool saveable = VXCombinedAccountDetailsActions::canSave(*model);
        Element label = Text(VXLocalizedString("Save"));
        if (saveable && f.presentation == VXAccountDetailsPresentationStyle::detail) label = std::move(label).foregroundStyle(Color::blue());
        return Button(std::move(label), [model] { model->saveChanges(); }, ButtonRole::confirm).disabled(!saveable).accessibilityIdentifier("SaveButton");
    }
    if (f.presentation == VXAccountDetailsPresentationStyle::detail) return {};
    const auto dismiss = cx.environment(env::dismiss);
    return Button(VXLocalizedString("Done"), [dismiss] { dismiss(); }, ButtonRole::close).accessibilityIdentifier("DoneButton");
}

// The share button and Edit, grouped in a window's toolbar outside edit mode.
std::vector<Element> shareAndEditToolbarContent(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    std::vector<Element> content;
    pushIf(content, shareButton(cx, model, f));
    if (isEditableByUser(f)) pushIf(content, leadingEditControl(cx, model, f));
    return content;
}

// The toolbar. In a window: the progress indicator during an account operation, a flexible
// space, then Cancel and Save while editing (the last to go into an overflow), else the share
// button and Edit. In a sheet: Delete in the destructive place, the share button, Edit or Cancel
// in the cancellation place and Done or Save in the confirmation place (the prominent one,
// which Return presses). Items without a placement stand in the automatic place.
std::vector<Element> toolbar(Context& cx, const std::shared_ptr<Model>& model, const Facts& f) {
    std::vector<Element> items;
    auto placed = [](Element item, const char* placement) {
        return item.isEmpty() ? item : std::move(item).style("toolbarPlacement", std::string(placement));
    };
    if (f.presentation == VXAccountDetailsPresentationStyle::detail) {
        if (model->isPerformingAccountOperation.get()) items.push_back(operationProgressIndicator());
        items.push_back(Spacer());
        if (f.isEditing) {
            // The toolbar here never overflows, so the edit controls always stay in it.
            for (Element control : {leadingEditControl(cx, model, f), trailingEditControl(cx, model, f)})
                if (!control.isEmpty()) items.push_back(std::move(control).style("toolbarVisibilityPriority", std::string("high")));
        } else if (auto content = shareAndEditToolbarContent(cx, model, f); !content.empty()) {
            // One item group: the share button and Edit stand and go together.
            items.push_back(Group(std::move(content)));
        }
        return items;
    }
    pushIf(items, placed(sheetDeleteButton(cx, model, f), "destructiveAction"));
    pushIf(items, shareButton(cx, model, f));
    pushIf(items, placed(leadingEditControl(cx, model, f), "cancellationAction"));
    pushIf(items, placed(trailingEditControl(cx, model, f), "confirmationAction"));
    return items;
}

// Whether the shown account's user name is a relay address: never without a user name (the
// relay service is not asked), else the relay service's answer for it and the account's site.
void updateUserNameIsMaskmail(const std::shared_ptr<Model>& model, TaskHandle task) {
    const VXAccount account = model->account.get();
    const std::optional<std::string> user = account.userName();
    if (!user) return model->isUserNameMaskmail.set(false);
    VXMaskmailManager::shared().isMaskmail(*user, account.highLevelDomain(), [model, task](bool isRelay) {
        if (!task.isCancelled()) model->isUserNameMaskmail.set(isRelay);
    });
}

// The form's task, started again whenever the user name changes: the person waits for its
// answer, so it starts before the less urgent tasks of the same update.
Element checkingMaskmail(Element content, const std::shared_ptr<Model>& model, const VXAccount& account) {
    return content.task([model](TaskHandle task) { updateUserNameIsMaskmail(model, task); }, AnyTag(account.userName().value_or("")),
                        TaskPriority::userInitiated);
}

// Behind the form: an invisible place that holds the keyboard focus when the details open,
// so that no field shows a caret until the user picks one. Once the focus has moved it is no
// longer focusable.
Element withEmptyFocus(Element content, Context& cx, const std::shared_ptr<Model>& model) {
    if (!observe(cx, model->allowEmptyFocus)) return content;
    Binding<bool> holdsFocus([model] { return model->allowEmptyFocus.get(); },
                             [model](bool focused) {
                                 if (!focused) model->allowEmptyFocus.set(false);
                             });
    return content.background(Spacer().focused(holdsFocus).style("accessibilityHidden", true).accessibilityIdentifier("EmptyFocus"));
}

// The websites editor, the passkey explanation and the password history.
Element withSheets(Element content, const std::shared_ptr<Model>& model, const VXAccount& account) {
    return content
        .sheet(unobservedBinding(model, &Model::showPasskeyLearnMoreSheet), [] { return Element(VXPasskeysLearnMoreView{}); })
        .sheet(unobservedBinding(model, &Model::showEditWebsitesSheet),
               [model, account] {
                   return Element(VXEditAccountWebsitesView(account, unobservedBinding(model, &Model::credentialAutoFillSources),
                                                            unobservedBinding(model, &Model::uncommittedCredentialAutoFillSources)));
               })
        .sheet(unobservedBinding(model, &Model::showPasswordHistorySheet), [model] { return passwordHistorySheet(model); });
}

// What recovering left to say: the accounts that failed, and the question before taking an
// account back out of its group.
Element withRecoveryAlerts(Element content, Context& cx, const std::shared_ptr<Model>& model) {
    observe(cx, model->accountsThatFailedToRecover);
    observe(cx, model->recoverToMyVorerodidAlertConfiguration);
    const Binding<std::optional<std::vector<VXAccount>>> failed(
        [model] { return model->accountsThatFailedToRecover.get(); },
        [model](std::optional<std::vector<VXAccount>> accounts) { model->accountsThatFailedToRecover.set(std::move(accounts)); });
    const Binding<std::optional<VXRecoverToMyVorerodidAlertConfiguration>> asksToRecoverToMine(
        [model] { return model->recoverToMyVorerodidAlertConfiguration.get(); },
        [model](std::optional<VXRecoverToMyVorerodidAlertConfiguration> asked) { model->recoverToMyVorerodidAlertConfiguration.set(std::move(asked)); });
    content = VXFailedToRecoverRecentlyDeletedAccountAlert{failed}.apply(std::move(content));
    // The recently deleted list's question, with its texts for the account and its group.
    return VXRecoverToMyVorerodidAlertViewModifier{asksToRecoverToMine, [model](std::vector<VXAccount> accounts) { model->recoverToMyVorerodid(std::move(accounts)); }}.apply(
        std::move(content));
}

}  // namespace

Element VXCombinedAccountDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    Facts f{.account = observe(cx, model->account), .code = observe(cx, model->totpGenerator)};
    f.codeWasAddedWhileEditing = observe(cx, model->totpGeneratorWasAddedWhileEditing);
    observe(cx, model->deleteAlertConfiguration);
    observe(cx, model->accountDetailDeletionKind);
    observe(cx, model->isPerformingAccountOperation);
    observe(cx, model->titleCommittedValue);
    observe(cx, model->usernameCommittedValue);
    observe(cx, model->passwordCommittedValue);
    f.isEditing = observe(cx, model->isEditing);
    f.editingDisabled = cx.environment(VXAccountDetailsEditingDisabledEnvironmentKey);
    f.showsRecentlyDeleted = isShowingRecentlyDeletedAccount(cx.environment(VXAccountDetailsContextEnvironmentKey), f.account);
    f.presentation = cx.environment(VXAccountDetailsPresentationStyleEnvironmentKey);
    auto focusedField = cx.state<std::optional<FocusElement>>("focusedField", std::nullopt);
    f.focusState = VXFocusStateBinding(focusedField.binding());
    f.focus = [focusedField](FocusElement element) {
        return Binding<bool>([focusedField, element] { return focusedField.get() == element; },
                             [focusedField, element](bool focused) {
                                 if (focused) focusedField.set(element);
                                 else if (focusedField.get() == element) focusedField.set(std::nullopt);
                             });
    };
    // Asked of the password warning manager once, for the account the view was made with; the
    // view keeps the answers while it stands.
    const auto urlState = [&] {
        const auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
        return VXChangePasswordURLState::forAccount(model->account.get(), store.get());
    };
    f.hasReliableChangePasswordURL = cx.lazyState<bool>("hasReliableChangePasswordURL", [&] { return urlState().hasReliableChangePasswordURL; }).binding();
    f.debugChangePasswordURL =
        cx.lazyState<std::optional<outside::URL>>("debugChangePasswordURL", [&] { return urlState().debugChangePasswordURL; }).binding();
    // On internal installs an address set by hand in the debug details, kept in the domain's
    // website metadata entry, stands before the one the warning manager names, for as long as
    // the entry keeps it: a view made again finds it there.
    cx.lazyState<bool>("storedDebugChangePasswordURLLoaded", [&] {
        if (!KRTFeatureAvailability::isInternalInstall()) return false;
        VXChangePasswordURLState::loadStoredDebugChangePasswordURL(model->account.get(),
                                                                   [url = f.debugChangePasswordURL](outside::URL stored) { url.set(std::move(stored)); });
        return true;
    });
    f.isAutomaticPasswordChangeDeveloperModeEnabled = VXDefaultsBoolBinding(cx, vx_defaults(), KRTAutomaticPasswordChangeDeveloperModeEnabledKey, false).get();
    // Editing is only ever on where the account may be edited.
    if (!f.canEdit()) f.isEditing = false;

    auto sections = f.isRecoveryKey() ? recoveryKeyDetailsContent(cx, model, f) : f.isEditing ? editSections(cx, model, f) : readOnlySections(cx, model, f);
    observe(cx, model->showEditWebsitesSheet);
    observe(cx, model->showPasskeyLearnMoreSheet);
    observe(cx, model->showPasswordHistorySheet);

    // A caller that must not lose the edits asks first; Cancel asks its own question.
    const auto reason = observe(cx, model->uncommittedChangesAlertReason);
    observe(cx, model->showCancelEditingAlert);
    auto m = model;
    Binding<bool> asking([m] { return m->uncommittedChangesAlertReason.get().has_value(); },
                         [m](bool on) {
                             if (!on && m->uncommittedChangesAlertReason.get())
                                 m->answerUncommittedChangesAlert(Model::UncommittedChangesAnswer::keepEditing);
                         });

    const bool asksAboutAutomaticChange = reason == Model::UncommittedChangesAlertReason::automaticPasswordChange;
    Element form = confirmationDialogOrAlert<bool>(
        Form(std::move(sections)).formStyle("grouped").toolbar(toolbar(cx, model, f)), vxUncommittedChangesPromptTitle(*model), asking,
        asksAboutAutomaticChange ? VXTitleVisibility::visible : VXTitleVisibility::automatic, reason ? std::optional<bool>(true) : std::nullopt,
        std::nullopt, VXDialogSeverity::standard, [m](const bool&) { return vxUncommittedChangesPromptActions(m); }, {})
        .accessibilityIdentifier("CombinedAccountDetailsView");
    observe(cx, model->showVerificationCodeAlert);
    form = VXSetUpVerificationCodeAlertViewModifier{unobservedBinding(model, &Model::showVerificationCodeAlert),
                                                    VXSetUpVerificationCodeAlertPurpose::forAccount(f.account),
                                                    [m](const VXSetUpVerificationCodeResult& result) { vxHandleNewVerificationCode(m, result); }}
               .apply(std::move(form));
    form = checkingMaskmail(std::move(form), m, f.account);
    form = withEmptyFocus(withSheets(std::move(form), m, f.account), cx, m);
    form = withRecoveryAlerts(std::move(form), cx, m);
    // Once shown, the history counts the sends to nearby devices that the window's observer records.
    form = form.onAppear([m, observer = cx.environment(VXDriftpassTransfersObserverEnvironmentKey)] {
        m->accountHistoryModel->setDriftpassTransfersObserver(observer);
    });
    // A changed account (saved here or elsewhere) refreshes what the model committed.
    form = form.onChange<VXAccount>(f.account, [m](const VXAccount&, const VXAccount& now) { m->refresh(now); }, false);
    // Closing the window or quitting with unsaved edits asks the same question.
    // Edits the view does not show (editing is off here) are not asked about.
    auto confirmation = vxUncommittedChangesDismissalConfirmation(model);
    if (!f.canEdit()) confirmation.shouldPresent = false;
    return dismissalConfirmationDialog(std::move(form), std::move(confirmation))
        .focusedObject(model, /*scene=*/true)
        .accessibilityIdentifier("AccountDetailsView");
}
