// Deleting one part of an account from its details: the password, the code, the passkey, the
// whole account (password and passkey) or a recovery key. A delete button never deletes at
// once: it asks the model to word a confirmation for its kind, and the confirmation deletes
// when the user confirms. Only the button whose kind was asked for presents; the toolbar's
// Delete follows whatever kind is current.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Outside/UI/UI.h"

// What the Delete control removes, from the account's credential types: none for a kind of
// account it cannot delete (a sign-in service account).
std::optional<_HZDeleteKind> vxDeleteKindForAccount(const VXAccount& account);

// Words the confirmation for `kind` and makes it current.
void vxRequestDeleteConfirmation(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, _HZDeleteKind kind);

// `button` carrying the confirmation for `kind` (any current kind when `followsCurrentKind`).
// The confirmation of a code's deletion offers to visit the account's website through `openURL`.
outside::ui::Element vxWithDeleteConfirmation(outside::ui::Element button, const std::shared_ptr<VXCombinedAccountDetailsModel>& model,
                                               _HZDeleteKind kind, bool followsCurrentKind = false, outside::ui::OpenURLAction openURL = {});
