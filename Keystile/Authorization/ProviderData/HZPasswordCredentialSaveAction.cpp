#include "Keystile/Authorization/ProviderData/HZPasswordCredentialSaveAction.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

bool operator==(const HZPasswordCredentialSaveAction& a, const HZPasswordCredentialSaveAction& b) {
    if (a.action != b.action || a.bestDomain != b.bestDomain || a.protectionSpaces != b.protectionSpaces) return false;
    if (!a.existingAccount || !b.existingAccount) return !a.existingAccount && !b.existingAccount;
    return a.existingAccount->isEqual(*b.existingAccount);
}
