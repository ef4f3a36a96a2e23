// The copy commands of an account beyond what the account itself answers (its copyValue and
// copyTitle): whether a member can be copied, and the copy itself. copy() runs on the main
// queue (the pasteboard's); canCopy on any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountCopyMember.h"
#include "Outside/Dispatch/Date.h"

namespace VXAccountCopyActions {

// A verification code when the account has a generator (no code is made to answer); any
// other member when it has a value.
bool canCopy(const VXAccount& account, VXAccountCopyMember member, outside::Date now);
// Puts the value on the general pasteboard as its only item; a password or code expires from
// it 60 seconds later. Nothing happens when there is nothing to copy.
void copy(const VXAccount& account, VXAccountCopyMember member);

}  // namespace VXAccountCopyActions
