// The password manager app's application delegate, which its program installs on its
// application (AppHost::setDelegate): it takes the hand-off of a credential exchange import
// (another credential manager offering its accounts) and makes the saved-account store write
// its pending changes before the app quits. Opened links and handed-over web pages are the
// windows' business, not the delegate's.
//
// A C++ class has no common root object class to derive from: the delegate is the toolkit's
// application delegate protocol alone, which is what the application calls it through.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/UI/ApplicationDelegate.h"

class VXCredentialImporter;

class VXDesqApplicationDelegate : public outside::ui::ApplicationDelegate {
public:
    // The dependency store's credential importer, read only when an import arrives: its
    // import model is what the views that present an import watch.
    VXDependency<std::shared_ptr<VXCredentialImporter>> credentialImporter;

    VXDesqApplicationDelegate();

    // True when the activity is a credential exchange import carrying a token (a UUID, as 16
    // bytes). The data offered for the token is then fetched on the main queue without being
    // waited for, and the restoration handler is not called; once the data arrives an import
    // model over it and the shared saved-account store goes to the credential importer. A
    // failed fetch is logged (a cancelled one is not) and shows nothing.
    bool application(outside::ui::AppHost& application, const outside::desktop::UserActivity& userActivity,
                     RestorationHandler restorationHandler) override;
    // Asks the shared saved-account store to write what it has pending, and does nothing else
    // (the application posted the quit notice before it calls this).
    void applicationWillTerminate(const outside::Notification& notification) override;

    // The activity the desktop started the app with (its type and its user information as a
    // JSON object, as the desktop passes them in the environment, see
    // Outside/Desktop/UserActivity.h), as the application hands it on: a credential exchange's
    // import token, written there as the UUID's text, as its 16 bytes. None without a type or
    // with user information that is no JSON object.
    static std::optional<outside::desktop::UserActivity> handedOverActivity(const char* activityType, const char* userInfo);
};
