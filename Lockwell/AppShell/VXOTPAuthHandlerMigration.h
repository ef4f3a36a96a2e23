// What a host does with a verification-code set-up link while another application may still
// be registered for it: once the password manager app is installed, make it the handler where
// it should be (see VXOTPAuthHandlerManager::migrateDefaultHandlerIfNeeded) and then open the
// link again, so that the desktop hands it to the app.
//
// Stateless. May be called from any thread: the move and the opening run on the main queue
// after the call has returned.
#pragma once

#include <string>

class VXOTPAuthHandlerMigration {
public:
    VXOTPAuthHandlerMigration() = default;

    // True when the app is installed and the link will be opened again (exactly once, after the
    // handler change has finished, failed or not); false when the caller keeps the link.
    bool migrateDefaultOTPAuthHandlerWithURL(const std::string& url) const;
};
