// The password manager app's application delegate: it takes the hand-off of a credential
// exchange import (another credential manager offering its accounts) and makes the
// saved-account store write its pending changes before the app quits. Opened links and
// handed-over web pages are the windows' business, not the delegate's.
//
// Main queue only.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class VXDesqApplicationDelegate {
public:
    // An activity handed to the app: its type and its user info dictionary.
    struct UserActivity {
        std::string activityType;
        std::optional<outside::Value> userInfo;
    };

    static constexpr const char* credentialExchangeActivityType = "HZCredentialExchangeActivity";
    static constexpr const char* credentialImportTokenKey = "HZCredentialImportToken";

    // True when the activity is a credential exchange import carrying a token (a UUID, as 16
    // bytes); the import then runs on the main queue without being waited for.
    bool continueUserActivity(const UserActivity& activity);
    // Asks the shared saved-account store to write what it has pending, always.
    void applicationWillTerminate();
};
