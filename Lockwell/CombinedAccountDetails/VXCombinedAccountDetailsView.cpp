#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

bool isShowingRecentlyDeletedAccount(const VXAccountDetailsContext& context, const VXAccount& account) {
    if (std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context.value)) return true;
    return account.isRecentlyDeleted();
}

std::string uncommittedChangesTitle(const VXAccount& account, bool forAutomaticPasswordChange) {
    const auto format = VXLocalizedString(forAutomaticPasswordChange
                                              ? "To start a password change, you must finish editing this password.\n\nDo you want to save your changes for “%@”?"
                                              : "Do you want to save your changes for “%@”?");
    auto filled = outside::formatLocalized(format, {outside::Value(account.effectiveTitle())});
    return filled.ok() ? std::move(filled).value() : format;
}

// Save, Don't Save and Continue Editing; Save is offered only when the store would take the change.
std::vector<Element> uncommittedChangesActions(const std::shared_ptr<VXCombinedAccountDetailsModel>& model) {
    using Answer = VXCombinedAccountDetailsModel::UncommittedChangesAnswer;
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    const auto request = model->makeChangeRequest();
    const bool canSave = !request->savedAccount() || (store && store->canChangeSavedAccount(*request));
    return {Button(Text(VXLocalizedString("Save", "Save (Uncommitted Changes Dismissal)")), [model] { model->answerUncommittedChangesAlert(Answer::save); })
                .disabled(!canSave)
                .keyboardShortcut(KeyboardShortcut::defaultAction()),
            Button(Text(VXLocalizedString("Don’t Save", "Don’t Save (Uncommitted Changes Dismissal)")),
                   [model] { model->answerUncommittedChangesAlert(Answer::discard); }, ButtonRole::destructive),
            Button(Text(VXLocalizedString("Continue Editing")), [model] { model->answerUncommittedChangesAlert(Answer::keepEditing); },
                   ButtonRole::cancel)};
}

}  // namespace

Element VXCombinedAccountDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    const VXAccount account = observe(cx, model->account);
    const bool isEditing = observe(cx, model->isEditing);
    const auto& context = cx.environment(VXAccountDetailsContextEnvironmentKey);
    const bool editingDisabled = cx.environment(VXAccountDetailsEditingDisabledEnvironmentKey);
    const auto presentation = cx.environment(VXAccountDetailsPresentationStyleEnvironmentKey);
    const bool canEdit = !editingDisabled && !isShowingRecentlyDeletedAccount(context, account) && !account.userIsNeverSaveMarker();

    std::vector<Element> sections;

    // Header: the title, editable in edit mode.
    Element title = isEditing ? TextField("Title", binding(cx, model, &VXCombinedAccountDetailsModel::titleInputString)).accessibilityIdentifier("TitleField")
                              : Text(account.effectiveTitle()).font(Font{Font::Style::title2, Font::Weight::semibold}).accessibilityIdentifier("AccountTitle");
    sections.push_back(Section({title}));

    std::vector<Element> credentials;
    if (isEditing) {
        credentials.push_back(LabeledContent(Text("User Name"), TextField("User Name", binding(cx, model, &VXCombinedAccountDetailsModel::usernameInputString)))
                                  .accessibilityIdentifier("UserNameField"));
        if (account.hasPasswordCredential() || account.isMock())
            credentials.push_back(LabeledContent(Text("Password"), SecureField("Password", binding(cx, model, &VXCombinedAccountDetailsModel::passwordInputString)))
                                      .accessibilityIdentifier("PasswordField"));
    } else {
        if (auto user = account.userName(); user && !user->empty())
            credentials.push_back(Element(VXAccountFieldRow::make("User Name", "Copy User Name", *user)).accessibilityIdentifier("UserNameField"));
        if (auto password = account.password(); password && !password->empty()) {
            auto r = VXAccountFieldRow::make("Password", "Copy Password", *password);
            r.isSensitive = true;
            r.valueFont = Font{}.monospacedFont();
            credentials.push_back(Element(r).accessibilityIdentifier("PasswordField"));
        }
    }
    if (auto generator = account.totpGenerator()) {
        // Re-evaluated every second so the code and its countdown follow the clock.
        credentials.push_back(TimelineView(std::chrono::seconds(1), [generator](long long) -> Element {
                                  auto r = VXAccountFieldRow::make("Verification Code", "Copy Verification Code", generator->currentCode().value_or(""));
                                  r.valueFont = Font{}.monospacedFont();
                                  r.animateValueChanges = true;
                                  r.valueAccessory = ProgressView(generator->timeRemainingInCurrentInterval() / double(generator->codeGenerationPeriod()));
                                  return Element(r);
                              }).accessibilityIdentifier("VerificationCodeField"));
    }
    if (!credentials.empty()) sections.push_back(Section(std::move(credentials)));

    const auto sites = account.userVisibleSites();
    if (!sites.empty()) {
        const char* label = sites.size() == 1 ? "Website" : "Websites";
        sections.push_back(Section({ForEach(sites, [](const std::string& s) { return s; },
                                            [label](const std::string& s) { return Element(VXAccountFieldRow::make(label, "Copy Website", s)); })})
                               .accessibilityIdentifier("WebsitesSection"));
    }

    // Changing the password on the website, by hand or (where the warning allows it) automatically.
    if (!isEditing && account.hasValidWebsite() && account.hasPasswordCredential() && !isShowingRecentlyDeletedAccount(context, account)) {
        VXChangePasswordOnWebsiteLink link{account};
        link.showsIcon = true;
        link.canPerformAutomaticUpgrade = true;
        link.hasEffectiveChangePasswordURL = true;
        link.buttonStyle = VXChangePasswordOnWebsiteLink::shouldPerformAutomaticUpgrade(account, true, false, true, outside::Date::now())
                               ? VXChangePasswordOnWebsiteLink::ButtonStyle::automaticOrManualMenu(false)
                               : VXChangePasswordOnWebsiteLink::ButtonStyle::plainButton();
        sections.push_back(Section({Element(std::move(link))}).accessibilityIdentifier("ChangePasswordSection"));
    }

    const auto notes = account.notesEntry().value_or("");
    if (isEditing) {
        sections.push_back(Section({TextField("Add Notes", binding(cx, model, &VXCombinedAccountDetailsModel::notesInputString)).accessibilityIdentifier("NotesField")},
                                   Text("Notes")));
    } else if (!notes.empty()) {
        sections.push_back(Section({Text(notes).textSelection(true).accessibilityIdentifier("NotesField")}, Text("Notes")));
    }

    // Toolbar: Cancel and Save while editing, else Edit where the account may be changed.
    std::vector<Element> toolbar;
    auto m = model;
    if (isEditing && canEdit) {
        toolbar.push_back(Button("Cancel", [m] { m->cancelEditing(); }).accessibilityIdentifier("CancelButton"));
        toolbar.push_back(Button("Save", [m] { m->toggleEditing(); }).accessibilityIdentifier("SaveButton"));
    } else if (canEdit) {
        toolbar.push_back(Button("Edit", [m] { m->toggleEditing(); }).accessibilityIdentifier("EditButton"));
    }
    if (presentation == VXAccountDetailsPresentationStyle::sheet && !isEditing) {
        const auto dismiss = cx.environment(env::dismiss);
        toolbar.push_back(Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("DoneButton"));
    }

    // Leaving edit mode with changes asks first, as does a caller that must not lose them.
    const auto reason = observe(cx, model->uncommittedChangesAlertReason);
    const bool askingOnCancel = observe(cx, model->showCancelEditingAlert);
    Binding<bool> asking([m] { return m->showCancelEditingAlert.get() || m->uncommittedChangesAlertReason.get().has_value(); },
                         [m](bool on) {
                             if (on) return;
                             m->showCancelEditingAlert.set(false);
                             if (m->uncommittedChangesAlertReason.get()) m->answerUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAnswer::keepEditing);
                         });
    const bool forAutomaticChange = !askingOnCancel && reason == VXCombinedAccountDetailsModel::UncommittedChangesAlertReason::automaticPasswordChange;

    return Form(std::move(sections))
        .formStyle("grouped")
        .toolbar(std::move(toolbar))
        .alert(uncommittedChangesTitle(account, forAutomaticChange), asking,
               askingOnCancel || reason ? uncommittedChangesActions(model) : std::vector<Element>{})
        .focusedObject(model, /*scene=*/true)
        .accessibilityIdentifier("CombinedAccountDetailsView");
}
