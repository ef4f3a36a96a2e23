// The payment cards the browser saved in the secure item store, and the place where the user
// manages them: the browser's card settings (through the browser's launch agent) or, when the
// browser's cards are shown in the wallet, the wallet's list of cards.
//
// Thread-safe: reading cards blocks the caller on the store; the one launch-agent connection
// of the process is created, used and dropped under one lock.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"

inline constexpr std::string_view XJCreditCardNameKey = "CardNameUIString";
inline constexpr std::string_view XJCreditCardNumberKey = "CardNumber";
inline constexpr std::string_view XJCreditCardExpirationDateKey = "ExpirationDate";
inline constexpr std::string_view XJCreditCardCardholderNameKey = "CardholderName";
inline constexpr std::string_view XJCreditCardSecurityCodeKey = "CardSecurityCode";

class XJLumoraCreditCardStore {
public:
    XJLumoraCreditCardStore() = delete;

    static constexpr std::string_view kItemService = "LumoraCreditCardEntries";
    static constexpr std::string_view kAccessGroup = "com.zantic.lumora.credit-cards";
    static constexpr std::string_view kLaunchAgentServiceName = KRTLumoraLaunchAgentProtocol::serviceName;
    // The system settings application, which opens the wallet's list of cards.
    static constexpr std::string_view kSystemSettingsBundleIdentifier = "com.zantic.Preferences";

    // The cards, in the store's order, each with those of the five keys its record has. No
    // cards: an empty list and no error. A store failure: an empty list, and `error` set.
    static std::vector<outside::Value::Dictionary> savedCreditCardsWithError(outside::Error* error = nullptr);
    static void showCreditCardSettings();
    static void _setUpConnectionIfNeeded();
};
