/*
 * Builds the questions that guard unsaved account edits, and applies the results of two flows that
 * touch those edits. The free functions keep no state of their own: they read the shared model and
 * write answers back to it. The in-window prompt and the window-dismissal confirmation share one
 * title and one set of answers, and both report through answerUncommittedChangesAlert. Edits are
 * detected by asking the model for a change request and checking whether it has changes. The view
 * calls the builders while drawing its body, so what they read is as fresh as the last draw.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsPrompts.h"

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsActions.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

using Answer = VXCombinedAccountDetailsModel::UncommittedChangesAnswer;

// These three titles serve both the prompt's buttons and the dismissal actions, so the two forms
// of the question cannot drift apart in wording.
std::string saveTitle() { return VXLocalizedString("Save", "Save (Uncommitted Changes Dismissal)"); }
std::string discardTitle() { return VXLocalizedString("Don’t Save", "Don’t Save (Uncommitted Changes Dismissal)"); }
std::string keepEditingTitle() { return VXLocalizedString("Continue Editing"); }

}  // namespace

// The name comes from the account the model holds, not from the title being typed. For an account
// titled “Mail” the plain form reads: Do you want to save your changes for “Mail”?
std::string vxUncommittedChangesPromptTitle(const VXCombinedAccountDetailsModel& model) {
    // The reason is optional. When none is set, as when a window closes with no prompt pending,
    // the comparison is false and the plain wording is used.
    const bool forAutomaticPasswordChange =
        model.uncommittedChangesAlertReason.get() == VXCombinedAccountDetailsModel::UncommittedChangesAlertReason::automaticPasswordChange;
    const auto format = VXLocalizedString(forAutomaticPasswordChange
                                              ? "To start a password change, you must finish editing this password.\n\nDo you want to save your changes for “%@”?"
                                              : "Do you want to save your changes for “%@”?");
    auto filled = outside::formatLocalized(format, {outside::Value(model.account.get().effectiveTitle())});
    // If filling fails, the unfilled format is returned, so the dialog still has a title, though
    // with the placeholder in it.
    return filled.ok() ? std::move(filled).value() : format;
}

// Edit mode is tested first, so outside it no change request is built and the answer is false
// whatever the inputs hold.
bool vxHasUncommittedChanges(const VXCombinedAccountDetailsModel& model) {
    return model.isEditing.get() && model.makeChangeRequest()->hasChanges();
}

std::vector<outside::ui::Element> vxUncommittedChangesPromptActions(const std::shared_ptr<VXCombinedAccountDetailsModel>& model) {
    using namespace outside::ui;
    // Each closure holds the shared pointer, keeping the model alive as long as the button.
    // Whether Save is enabled is decided here, once; a later edit shows only when the buttons are
    // built again.
    return {Button(Text(saveTitle()), [model] { model->answerUncommittedChangesAlert(Answer::save); })
                .disabled(!VXCombinedAccountDetailsActions::canSave(*model))
                .keyboardShortcut(KeyboardShortcut::defaultAction()),
            Button(Text(discardTitle()), [model] { model->answerUncommittedChangesAlert(Answer::discard); }, ButtonRole::destructive),
            Button(Text(keepEditingTitle()), [model] { model->answerUncommittedChangesAlert(Answer::keepEditing); }, ButtonRole::cancel)};
}

outside::ui::DismissalConfirmation vxUncommittedChangesDismissalConfirmation(const std::shared_ptr<VXCombinedAccountDetailsModel>& model) {
    using namespace outside::ui;
    DismissalConfirmation confirmation;
    confirmation.title = vxUncommittedChangesPromptTitle(*model);
    // Also a snapshot taken at build time. The view sets it back to false where the account cannot
    // be edited, so this value is not the final word.
    confirmation.shouldPresent = vxHasUncommittedChanges(*model);
    DismissalConfirmation::Action save{saveTitle(), ButtonRole::none, [model] { model->answerUncommittedChangesAlert(Answer::save); },
                                       KeyboardShortcut::defaultAction(), "UncommittedChangesSaveButton"};
    save.disabled = !VXCombinedAccountDetailsActions::canSave(*model);
    confirmation.actions.push_back(std::move(save));
    confirmation.actions.push_back({discardTitle(), ButtonRole::destructive, [model] { model->answerUncommittedChangesAlert(Answer::discard); },
                                    std::nullopt, "UncommittedChangesDiscardButton"});
    confirmation.actions.push_back({keepEditingTitle(), ButtonRole::cancel, [model] { model->answerUncommittedChangesAlert(Answer::keepEditing); },
                                    std::nullopt, "UncommittedChangesContinueEditingButton"});
    return confirmation;
}

outside::ui::Element vxCancelEditingButton(outside::ui::Context& cx, const std::shared_ptr<VXCombinedAccountDetailsModel>& model) {
    using namespace outside::ui;
    Element button = VXPlatformRoleButton{VXLocalizedString("Cancel"), ButtonRole::cancel, [model] { model->cancelEditing(); }}
                         .body(cx)
                         .keyboardShortcut(KeyboardShortcut::cancelAction())
                         .accessibilityIdentifier("CancelButton");
    // The dialog type carries a payload, but this question needs none: the constant true fills the
    // slot and both closures ignore it.
    VXConfirmationDialogOrAlertViewModifier<bool> question{
        .title = VXLocalizedString("Are you sure you want to cancel editing?"),
        .isPresented = Binding<bool>([model] { return model->showCancelEditingAlert.get(); },
                                     [model](bool shown) { model->showCancelEditingAlert.set(shown); }),
        .data = true,
        .actions =
            [model](const bool&) {
                // Continue Editing has an empty action because visibility belongs to the
                // isPresented binding, which writes the flag back to the model.
                return std::vector<Element>{
                    Button(VXLocalizedString("Discard Changes"), [model] { model->resetInputs(model->account.get()); }, ButtonRole::destructive)
                        .accessibilityIdentifier("DiscardChangesButton"),
                    Button(VXLocalizedString("Continue Editing"), [] {}, ButtonRole::cancel).keyboardShortcut(KeyboardShortcut::defaultAction())};
            },
        .message = [](const bool&) { return Text(VXLocalizedString("You will lose the changes you made.")); },
    };
    return question.apply(std::move(button));
}

void vxHandleNewVerificationCode(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, const VXSetUpVerificationCodeResult& result) {
    if (const auto* error = std::get_if<VXSetUpVerificationCodeAlertError>(&result)) {
        // The error by its kind only: the migration link it may carry holds the setup keys.
        using Kind = VXSetUpVerificationCodeAlertError::Kind;
        // Every kind not named here, a cancel included, falls through to the last text; the check
        // below keeps a cancel from being logged under it.
        const char* kind = error->kind == Kind::isOtpauthMigrationURL ? "isOtpauthMigrationURL"
                           : error->kind == Kind::invalidSetupKey     ? "invalidSetupKey"
                                                                      : "invalidQRCodeImage";
        if (error->kind != Kind::canceled) KRTLog::vorerodid().error("Cannot create verification code generator. {}", {outside::log::Pub(kind)});
    } else {
        const auto& generator = std::get<KRTTOTPGenerator>(result);
        // Set outside edit mode too. The view disables the code row by this flag and, while
        // editing, shows “Save to View Code” instead of the code.
        model->totpGeneratorWasAddedWhileEditing.set(true);
        model->totpGenerator.set(generator);
        const auto saved = model->account.get().savedAccount();
        // During editing the store is left alone, so the code can still be dropped with the other
        // edits. An account without a saved record gets the code in the model only.
        if (!model->isEditing.get() && saved) {
            if (auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get())
                store->saveTOTPGenerator(generator, saved, [] {});
        }
    }
    model->showVerificationCodeAlert.set(false);
}

void vxPrepareForAutomaticPasswordChange(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, std::function<void(bool)> answer) {
    // Unlike vxHasUncommittedChanges, this does not look at edit mode: differing inputs raise the
    // question even when editing is off.
    if (model->makeChangeRequest()->hasChanges()) {
        model->showUncommittedChangesAlert(VXCombinedAccountDetailsModel::UncommittedChangesAlertReason::automaticPasswordChange, std::move(answer));
        // The callback now belongs to the model, so falling through would call a moved-from
        // function.
        return;
    }
    // Nothing differs from the account at this point, so leaving edit mode loses no input. It ends
    // before the callback runs, which happens synchronously.
    if (model->isEditing.get()) model->isEditing.set(false);
    answer(true);
}
