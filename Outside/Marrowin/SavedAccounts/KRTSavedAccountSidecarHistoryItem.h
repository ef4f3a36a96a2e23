// What every record of a saved account's history answers, whatever its kind (a password the
// account had, one made for it, a share with a nearby device, an event in a shared group): its
// type, one of the string constants below and compared as a string; its identifier, unique
// within its account's lists; and when it happened. The kinds are classes of their own that
// callers tell apart by their class before reading what only that kind holds.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Dispatch/Date.h"

inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypePassword = "password";
inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypePasswordChanged = "passwordChanged";
inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypePasswordCreated = "passwordCreated";
inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypePasswordGenerated = "passwordGenerated";
inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypeSharedGroup = "sharedGroup";
inline constexpr std::string_view KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass = "accountSharedViaDriftpass";

class KRTSavedAccountSidecarHistoryItem {
public:
    virtual ~KRTSavedAccountSidecarHistoryItem() = default;

    virtual std::string_view type() const = 0;
    virtual const std::string& identifier() const = 0;
    virtual outside::Date date() const = 0;

protected:
    KRTSavedAccountSidecarHistoryItem() = default;
    KRTSavedAccountSidecarHistoryItem(const KRTSavedAccountSidecarHistoryItem&) = default;
    KRTSavedAccountSidecarHistoryItem& operator=(const KRTSavedAccountSidecarHistoryItem&) = default;
};
