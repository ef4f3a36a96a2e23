#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"

VXCombinedAccountDetailsModel::VXCombinedAccountDetailsModel(VXAccount shown) : account(std::move(shown)) {
    resetEditFields();
}

std::shared_ptr<VXCombinedAccountDetailsModel> VXCombinedAccountDetailsModel::make(VXAccount account) {
    return std::shared_ptr<VXCombinedAccountDetailsModel>(new VXCombinedAccountDetailsModel(std::move(account)));
}

void VXCombinedAccountDetailsModel::resetEditFields() {
    const VXAccount shown = account.get();
    editedUserName.set(shown.userName().value_or(""));
    editedPassword.set(shown.password().value_or(""));
    editedNotes.set(shown.notesEntry().value_or(""));
    editedTitle.set(shown.customTitle().value_or(""));
}

std::shared_ptr<KRTSavedAccountChangeRequest> VXCombinedAccountDetailsModel::makeChangeRequest() const {
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account.get().savedAccount());
    request->user = editedUserName.get();
    request->password = editedPassword.get();
    request->notesEntry = editedNotes.get();
    request->customTitle = editedTitle.get();
    return request;
}

bool VXCombinedAccountDetailsModel::hasUnsavedChanges() const {
    return isEditing.get() && makeChangeRequest()->hasChanges();
}

void VXCombinedAccountDetailsModel::toggleEditing() {
    if (!isEditing.get()) {
        isEditing.set(true);
        hasEnteredEditMode.set(true);
        return;
    }
    auto request = makeChangeRequest();
    if (request->savedAccount() && request->hasChanges()) {
        VXDependency<std::shared_ptr<VXAccountStore>> store{VXDependencyKeyPaths::accountStore};
        if (auto accountStore = store.get()) accountStore->changeSavedAccount(request);
    }
    isEditing.set(false);
}

void VXCombinedAccountDetailsModel::cancelEditing() {
    if (makeChangeRequest()->hasChanges()) {
        showCancelEditingAlert.set(true);
        return;
    }
    resetEditFields();
    isEditing.set(false);
}

void VXCombinedAccountDetailsModel::presentUncommittedChangesAlert(UncommittedChangesAlertReason reason,
                                                                   std::function<void(bool)> onConfirmation) {
    if (auto pending = std::exchange(onUncommittedChangesAlertConfirmationHandler_, nullptr)) pending(false);
    onUncommittedChangesAlertConfirmationHandler_ = std::move(onConfirmation);
    uncommittedChangesAlertReason.set(reason);
}

void VXCombinedAccountDetailsModel::answerUncommittedChangesAlert(UncommittedChangesAnswer answer) {
    auto handler = std::exchange(onUncommittedChangesAlertConfirmationHandler_, nullptr);
    uncommittedChangesAlertReason.set(std::nullopt);
    switch (answer) {
    case UncommittedChangesAnswer::save:
        toggleEditing();
        break;
    case UncommittedChangesAnswer::discard:
        resetEditFields();
        isEditing.set(false);
        break;
    case UncommittedChangesAnswer::keepEditing:
        if (handler) handler(false);
        return;
    }
    if (handler) handler(true);
}
