// The texts of the alert shown when the store refuses a new account, for each
// KRTSavedAccountStoreSaveUserErrorCode. Stateless; call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

class KRTAddSavedAccountValidationAlertConfiguration {
public:
    static std::string alertTitleForFailedAccountCreationWithErrorCode(KRTSavedAccountStoreSaveUserErrorCode code);
    static std::string alertSubtitleForFailedAccountCreationWithErrorCode(KRTSavedAccountStoreSaveUserErrorCode code,
                                                                          std::string_view forUserTypedSite,
                                                                          std::string_view userTypedUsername,
                                                                          std::string_view highLevelDomain);
    static std::string alertDismissActionTitleForFailedAccountCreation();
};
