// The editing model of one account in the full details view: the account shown, each
// editable text as typed (the input) apart from its value last committed, the verification
// code and the websites as edited, edit mode, the sheets and alerts the view presents, and the
// unsaved-changes prompt. Whether there are unsaved changes is not stored: it is hasChanges()
// of the change request makeChangeRequest() builds from the inputs.
//
// A caller that must not lose the user's edits (the main window's navigation, an automatic
// password change) asks through presentUncommittedChangesAlert; the prompt's answer (save,
// discard or keep editing) calls the pending handler once with true or false. A newer request
// answers the older one with false, and the prompt closing without an answer answers false.
//
// Queue contract: main queue only; store completions come back there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/AddAccount/VXEditableCredentialAutoFillSource.h"
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXSecurityType.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

class KRTSavedAccountChangeRequest;
class _HZPasswordManagerDeleteAlertConfiguration;
// What the delete confirmation removes (Keystile's delete alert configuration names the kinds).
enum class _HZDeleteKind : std::uint64_t;
struct VXSharingGroup;

class VXCombinedAccountDetailsModel : public std::enable_shared_from_this<VXCombinedAccountDetailsModel> {
public:
    enum class UncommittedChangesAlertReason { defaultReason, automaticPasswordChange };
    enum class UncommittedChangesAnswer { save, discard, keepEditing };
    using Sources = std::vector<VXEditableCredentialAutoFillSource>;

    static std::shared_ptr<VXCombinedAccountDetailsModel> make(VXAccount account);
    VXCombinedAccountDetailsModel(const VXCombinedAccountDetailsModel&) = delete;
    VXCombinedAccountDetailsModel& operator=(const VXCombinedAccountDetailsModel&) = delete;

    // Off where the details are shown over the automatic fix screens.
    outside::Observable<bool> canPerformAutomaticUpgrade{true};

    outside::Observable<VXAccount> account;
    // 0: the password.
    outside::Observable<_HZDeleteKind> accountDetailDeletionKind{_HZDeleteKind{0}};
    outside::Observable<std::map<_HZDeleteKind, std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration>>> deleteAlertConfiguration;
    outside::Observable<bool> isEditing{false};
    outside::Observable<bool> hasEnteredEditMode{false};  // never cleared
    outside::Observable<bool> isPerformingAccountOperation{false};
    outside::Observable<bool> allowEmptyFocus{true};

    outside::Observable<std::string> usernameInputString;
    outside::Observable<std::string> usernameCommittedValue;
    outside::Observable<bool> isUserNameMaskmail{false};
    outside::Observable<std::string> passwordInputString;
    outside::Observable<std::string> passwordCommittedValue;
    outside::Observable<std::string> notesInputString;
    outside::Observable<std::string> notesCommittedValue;
    // The custom title only; the committed title is the effective one.
    outside::Observable<std::string> titleInputString;
    outside::Observable<std::string> titleCommittedValue;

    outside::Observable<bool> totpGeneratorWasAddedWhileEditing{false};
    outside::Observable<std::optional<KRTTOTPGenerator>> totpGenerator;  // none: no code

    outside::Observable<bool> showEditWebsitesSheet{false};
    // The committed websites (the change request is made from them) and the working copy the
    // websites editor changes.
    outside::Observable<Sources> credentialAutoFillSources;
    outside::Observable<Sources> uncommittedCredentialAutoFillSources;

    outside::Observable<bool> showVerificationCodeAlert{false};
    outside::Observable<bool> showPasskeyLearnMoreSheet{false};
    outside::Observable<bool> showPasswordHistorySheet{false};
    // The account's password history; made once with the model and kept when the account changes.
    const std::shared_ptr<VXAccountHistoryModel> accountHistoryModel;
    outside::Observable<bool> showCancelEditingAlert{false};
    outside::Observable<bool> showAddPasswordFieldForPasskey{false};
    outside::Observable<std::optional<std::vector<VXAccount>>> accountsThatFailedToRecover;
    outside::Observable<std::optional<VXRecoverToMyVorerodidAlertConfiguration>> recoverToMyVorerodidAlertConfiguration;
    // Set once at creation for a disk-encryption recovery key entry.
    std::optional<VXDiskwardRecoveryKeyViewModel> diskwardRecoveryKeyModel;
    outside::Observable<bool> managerCanPerformAutomaticUpgrades{false};
    outside::Observable<std::optional<UncommittedChangesAlertReason>> uncommittedChangesAlertReason;

    // The change the inputs make to the saved account; hasChanges() is false for an account
    // without a saved record.
    std::shared_ptr<KRTSavedAccountChangeRequest> makeChangeRequest() const;
    // While editing: whether leaving now would lose something.
    bool hasUnsavedChanges() const;

    // Saves while editing, else starts editing.
    void toggleEditing();
    // Sends the inputs to the account store and commits them locally.
    void saveChanges();
    // Leaves edit mode when nothing changed; otherwise asks (showCancelEditingAlert).
    void cancelEditing();
    // Every input from `from`; ends edit mode. Committed values stay.
    void resetInputs(const VXAccount& from);
    // After the shown account changed: committed values and inputs from it; edits in progress go.
    void refresh(const VXAccount& from);

    // Replaces a pending handler (which is told false) and raises the prompt.
    void presentUncommittedChangesAlert(UncommittedChangesAlertReason reason, std::function<void(bool)> onConfirmation);
    // The asynchronous form: `done` gets true when the edits were saved or discarded.
    void showUncommittedChangesAlert(UncommittedChangesAlertReason reason, std::function<void(bool)> done);
    // The prompt's answer: saves or discards the edits and then confirms, or keeps editing.
    void answerUncommittedChangesAlert(UncommittedChangesAnswer answer);
    bool hasPendingUncommittedChangesHandler() const { return static_cast<bool>(onUncommittedChangesAlertConfirmationHandler_); }

    // Removes the password (moved to Recently Deleted by the store); `done` when the store is.
    void deletePassword(std::function<void()> done = {});
    void recoverToGroup();
    void recoverToMyVorerodid();
    // The accounts the recover-to-my-vorerodid question was asked about.
    void recoverToMyVorerodid(std::vector<VXAccount> accounts);

    std::optional<VXSharingGroup> sharingGroup() const;
    VXSecurityType securityType(bool hasEffectiveChangePasswordURL) const;

    // The website list of an account: the passkey's site, its saved websites, its additional
    // sites (apps by name). Both lists get it.
    void reloadCredentialAutoFillSources(const VXAccount& from);
    static Sources savedWebsiteSources(const std::vector<std::string>& userVisibleSites, const std::vector<std::string>& sites);
    // The stored sites and the additional sites of the committed list.
    std::pair<std::vector<std::string>, std::vector<std::string>> changeRequestSites() const;

private:
    explicit VXCombinedAccountDetailsModel(VXAccount account);
    void acknowledgeFinishedAutomaticChange();
    void consumeUncommittedChangesHandler(bool confirmed);

    std::function<void(bool)> onUncommittedChangesAlertConfirmationHandler_;
    outside::Subscription reasonSubscription_;
    outside::Subscription historySubscription_;  // the history follows the shown account
};
