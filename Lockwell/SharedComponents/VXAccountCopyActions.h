// The copy commands of an account: which value each member yields, whether it can be copied,
// its menu title (from the "Lockwell" bundle's string table, English when none has it), and
// the copy itself. copy() runs on the main queue (the pasteboard's); the rest on any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SharedComponents/VXAccountCopyMember.h"
#include "Outside/Dispatch/Date.h"

namespace VXAccountCopyActions {

std::optional<VXAccountCopyValue> copyValue(const VXAccount& account, VXAccountCopyMember member, outside::Date now);
bool canCopy(const VXAccount& account, VXAccountCopyMember member, outside::Date now);
std::string copyTitle(const VXAccount& account, VXAccountCopyMember member);
// Puts the value on the general pasteboard as its only item; a password or code expires from
// it 60 seconds later. Nothing happens when there is nothing to copy.
void copy(const VXAccount& account, VXAccountCopyMember member);

}  // namespace VXAccountCopyActions
