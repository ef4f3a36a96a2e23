/*
 * Both functions rest on the account's copyValue, except that a verification code counts as
 * copyable once a generator exists. The copy reads the value afresh at the current time, so an
 * earlier canCopy answer is not relied on.
 */
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Pasteboard.h"

namespace VXAccountCopyActions {

bool canCopy(const VXAccount& account, VXAccountCopyMember member, outside::Date now) {
    if (member == VXAccountCopyMember::verificationCode) return account.totpGenerator() != nullptr;
    return account.copyValue(member, now).has_value();
}

void copy(const VXAccount& account, VXAccountCopyMember member) {
    auto value = account.copyValue(member, outside::dispatch::wallNow());
    if (!value) return;
    hz_writeString(VXPasteboard::general().platformPasteboard(), value->text, value->isSensitive);
}

}  // namespace VXAccountCopyActions
