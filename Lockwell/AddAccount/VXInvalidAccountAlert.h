// The alert a form shows when the saved-account store refused to save the account the user
// typed: the store's reason (its error code) with the website and user name as typed, worded
// by the core library. Dismissing it through its button clears the configuration and runs
// the completion once with the error code. Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/UI.h"

struct VXInvalidAccountAlertConfiguration {
    KRTSavedAccountStoreSaveUserErrorCode errorCode{};
    std::string website;
    std::string username;
    friend bool operator==(const VXInvalidAccountAlertConfiguration&, const VXInvalidAccountAlertConfiguration&) = default;
};

// `content` with the alert, shown while `alertConfiguration` holds a value.
outside::ui::Element invalidAccountAlert(outside::ui::Element content,
                                         outside::ui::Binding<std::optional<VXInvalidAccountAlertConfiguration>> alertConfiguration,
                                         std::function<void(KRTSavedAccountStoreSaveUserErrorCode)> completion);
