// The editing model of one ordinary account in the detail column: the account shown, the edit
// fields, whether edit mode is on, and the unsaved-changes prompt. A caller that must not lose
// the user's edits (the main window's navigation) asks through
// presentUncommittedChangesAlert; the prompt's answer (save, discard or keep editing) calls
// the pending handler once with true or false.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class KRTSavedAccountChangeRequest;

class VXCombinedAccountDetailsModel : public std::enable_shared_from_this<VXCombinedAccountDetailsModel> {
public:
    enum class UncommittedChangesAlertReason { defaultReason, automaticPasswordChange };
    enum class UncommittedChangesAnswer { save, discard, keepEditing };

    static std::shared_ptr<VXCombinedAccountDetailsModel> make(VXAccount account);

    outside::Observable<VXAccount> account;
    outside::Observable<bool> isEditing{false};
    outside::Observable<bool> hasEnteredEditMode{false};
    outside::Observable<bool> showCancelEditingAlert{false};
    outside::Observable<std::optional<UncommittedChangesAlertReason>> uncommittedChangesAlertReason;
    // Off where the details are shown over the automatic fix screens.
    outside::Observable<bool> canPerformAutomaticUpgrade{true};

    // The edit fields; reset from the account when editing ends without saving.
    outside::Observable<std::string> editedUserName;
    outside::Observable<std::string> editedPassword;
    outside::Observable<std::string> editedNotes;
    outside::Observable<std::string> editedTitle;

    // The change the edit fields make to the saved account; hasChanges() is false for an
    // account without a saved record.
    std::shared_ptr<KRTSavedAccountChangeRequest> makeChangeRequest() const;
    bool hasUnsavedChanges() const;

    // Saves while editing (through the dependency store's account store), else starts editing.
    void toggleEditing();
    void cancelEditing();

    // Replaces a pending handler (which is told false) and raises the prompt.
    void presentUncommittedChangesAlert(UncommittedChangesAlertReason reason, std::function<void(bool)> onConfirmation);
    // The prompt's answer: saves or discards the edits and then confirms, or keeps editing.
    void answerUncommittedChangesAlert(UncommittedChangesAnswer answer);

private:
    explicit VXCombinedAccountDetailsModel(VXAccount account);
    void resetEditFields();

    std::function<void(bool)> onUncommittedChangesAlertConfirmationHandler_;
};
