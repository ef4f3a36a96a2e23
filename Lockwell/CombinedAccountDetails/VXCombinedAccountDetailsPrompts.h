// The answers the details act on. The question asked before unsaved edits of an account's details are left behind: its title
// and its three answers ("Save", "Don’t Save", "Continue Editing"). The details view asks it
// on every road out: when the model raises it (a source switch, a selection change, an
// automatic password change) and when the window is closed or the app quits while the edits
// differ from the account.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Outside/UI/UI.h"

class VXCombinedAccountDetailsModel;

// "Do you want to save your changes for “<title>”?", after a first sentence about the
// password change when the model asks for an automatic password change.
std::string vxUncommittedChangesPromptTitle(const VXCombinedAccountDetailsModel& model);

// True while edit mode is on and the edits would change the account.
bool vxHasUncommittedChanges(const VXCombinedAccountDetailsModel& model);

// The answers as buttons of the model's prompt: each clears the pending handler before
// calling it (true after saving or discarding, false to keep editing). "Save" is the default
// action and is disabled unless the account store would take the change.
std::vector<outside::ui::Element> vxUncommittedChangesPromptActions(const std::shared_ptr<VXCombinedAccountDetailsModel>& model);

// The same question before the window that shows the details is dismissed (closed, or the
// app quit) with unsaved edits: "Continue Editing" keeps the window; the others save or
// discard and let the dismissal go ahead.
outside::ui::DismissalConfirmation vxUncommittedChangesDismissalConfirmation(const std::shared_ptr<VXCombinedAccountDetailsModel>& model);

// Edit mode's Cancel control: the platform's cancel-role button that calls the model's cancelEditing()
// (Escape presses it), carrying the question asked when the edits would change the account:
// "Are you sure you want to cancel editing?" with "Discard Changes" (the inputs go back to the
// account and editing ends) and "Continue Editing" (the default action; nothing changes).
// The question is shown while the model's showCancelEditingAlert is on; closing it clears it.
outside::ui::Element vxCancelEditingButton(outside::ui::Context& cx, const std::shared_ptr<VXCombinedAccountDetailsModel>& model);

// What the code set-up alert answered: a new code goes into the model (and, outside edit mode,
// straight into the store for a saved account; while editing it is saved with the other
// edits); a failure other than a cancel is logged. The alert is closed in every case.
void vxHandleNewVerificationCode(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, const VXSetUpVerificationCodeResult& result);

// Before an automatic password change starts from the details: with unsaved edits the question
// is asked (in its password-change wording) and `answer` hears whether the change may go on;
// without, edit mode simply ends and the change goes on.
void vxPrepareForAutomaticPasswordChange(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, std::function<void(bool)> answer);
