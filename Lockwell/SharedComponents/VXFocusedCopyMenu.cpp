/*
 * Connects accounts to the generic copy menu by forwarding to the account's copy actions and
 * titles.
 */
#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"

#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Outside/Dispatch/Queue.h"

using AccountCopy = VXFocusedCopyable<VXAccount>;

std::vector<VXAccountCopyMember> AccountCopy::allCases() { return {VXAccountCopyMemberAllCases.begin(), VXAccountCopyMemberAllCases.end()}; }
bool AccountCopy::canCopy(const VXAccount& account, Member member) {
    // The clock is read on each call, so the answer can differ between the menu's filtering and
    // the building of a button.
    return VXAccountCopyActions::canCopy(account, member, outside::dispatch::wallNow());
}
void AccountCopy::copy(const VXAccount& account, Member member) { VXAccountCopyActions::copy(account, member); }
std::string AccountCopy::copyTitle(const VXAccount& account, Member member) { return account.copyTitle(member); }
