// The copy commands of an account: which value each member yields, whether it can be copied,
// and its menu title (from the "Lockwell" bundle's string table, English when none has it).
// Writing to the pasteboard belongs to the view layer. Any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/AccountStore/VXAccount.h"
#include "Lockwell/AccountStore/VXAccountCopyMember.h"
#include "Outside/Base/Date.h"

namespace VXAccountCopyActions {

std::optional<VXAccountCopyValue> copyValue(const VXAccount& account, VXAccountCopyMember member, outside::Date now);
bool canCopy(const VXAccount& account, VXAccountCopyMember member, outside::Date now);
std::string copyTitle(const VXAccount& account, VXAccountCopyMember member);

}  // namespace VXAccountCopyActions
