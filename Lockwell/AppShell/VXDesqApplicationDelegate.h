// The password manager app's application delegate: it takes the hand-off of a credential
// exchange import (another credential manager offering its accounts) and makes the
// saved-account store write its pending changes before the app quits. Opened links and
// handed-over web pages are the windows' business, not the delegate's.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class KRTSavedAccountStore;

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
    // bytes). The data offered for the token is then fetched without being waited for; once it
    // arrives an import model over it goes to the dependency store's credential importer, whose
    // sheet shows it. A failed fetch is logged (a cancelled one is not) and shows nothing.
    bool continueUserActivity(const UserActivity& activity);
    // The activity the desktop started the app with (its type and its user information as a
    // JSON object, as the desktop passes them in the environment, see
    // Outside/Desktop/UserActivity.h), in the form continueUserActivity takes: a credential
    // exchange's import token, written there as the UUID's text, as its 16 bytes. None without
    // a type or with user information that is no JSON object.
    static std::optional<UserActivity> handedOverActivity(const char* activityType, const char* userInfo);
    // Asks the shared saved-account store to write what it has pending, and does nothing else
    // (the host tells the process it is quitting before it calls this).
    void applicationWillTerminate();

    // The store imports go to; null: the shared saved-account store.
    std::shared_ptr<KRTSavedAccountStore> importStore;
};
