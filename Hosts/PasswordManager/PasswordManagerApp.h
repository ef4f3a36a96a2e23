// The password manager app: main windows showing the app's navigation container over the
// embedded default store (the same private data as lumora-passwords), in real Qt windows with
// the app's menu bar and its file dialogs (PasswordManagerWindows). It ends with its last
// main window or its Quit command.
// The main thread runs the dispatch main queue and lets Qt handle its events from there, so
// all user-interface state stays on one thread. Links given as arguments (verification-code
// set-up links, migration links, the app's own links) are opened through the root model.
//
// Call from the process's main thread, once.
#pragma once

#include <functional>
#include <string>

#include "Outside/Desktop/PrivacyConsent.h"

class QWidget;

namespace outside::passwordmanager {

struct AppOptions {
    // Called once the accounts have loaded and the window has shown them; returning true
    // ends the program. Empty for the interactive app.
    std::function<bool(QWidget& window)> onAccountsShown;
};

int runPasswordManager(int argc, char** argv, const AppOptions& options = {});

// The question whether the app may read the verification codes delivered to the person, asked
// before automatic password changes start: a message box that does not block, whose "Yes"
// grants. The app installs it in the process's consent store, which keeps the answer.
desktop::PrivacyConsentStore::Prompt verificationCodesConsentPrompt();

}  // namespace outside::passwordmanager
