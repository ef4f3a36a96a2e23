#include "Lockwell/BrowserPanels/VXAccountPickerHistoryItem.h"

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"

const std::string& VXAccountPickerHistoryItem::id() const {
    static const std::string none;
    return configuration_ ? configuration_->identifier() : none;
}

// The type is compared as a string, and the record's class is checked before its password is
// read: a record whose class does not match its type carries none.
std::optional<std::string> VXAccountPickerHistoryItem::password() const {
    if (!configuration_) return std::nullopt;
    const auto type = configuration_->type();
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordChanged || type == KRTSavedAccountSidecarHistoryItemTypePasswordCreated) {
        const auto* record = dynamic_cast<const KRTSavedAccountPasswordHistoryItem*>(configuration_.get());
        return record ? std::optional<std::string>(record->password) : std::nullopt;
    }
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordGenerated) {
        const auto* record = dynamic_cast<const KRTGeneratedPassword*>(configuration_.get());
        return record ? record->password() : std::nullopt;
    }
    return std::nullopt;
}
