// One past password of a saved account (or another event of its history), with when it
// happened. A plain value type; it holds a password, so never log it.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/Dispatch/Date.h"

enum class KRTSavedAccountSidecarHistoryItemType : std::int64_t {
    Password = 0,
    PasswordChanged = 1,
    PasswordCreated = 2,
    PasswordGenerated = 3,
    SharedGroup = 4,
    AccountSharedViaDriftpass = 5,
};

struct KRTSavedAccountPasswordHistoryItem {
    outside::Date date;
    std::string password;
    KRTSavedAccountSidecarHistoryItemType type = KRTSavedAccountSidecarHistoryItemType::Password;
    friend bool operator==(const KRTSavedAccountPasswordHistoryItem&, const KRTSavedAccountPasswordHistoryItem&) = default;
};
