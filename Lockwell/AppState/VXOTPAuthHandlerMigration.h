// What a host does with a verification-code set-up link while another application may still
// be registered for it: once the password manager app is installed, make it the handler where
// it should be (see VXOTPAuthHandlerManager::migrateDefaultHandlerIfNeeded) and then open the
// link again, so that the desktop hands it to the app.
//
// Stateless. May be called from any thread: the move and the opening run on the main queue
// after the call has returned. `shared()` is the one callers such as the settings extension
// coordinator use; tests install their own with `setShared` (null restores the default).
#pragma once

#include <memory>
#include <string>

class VXOTPAuthHandlerMigration {
public:
    VXOTPAuthHandlerMigration() = default;
    virtual ~VXOTPAuthHandlerMigration() = default;

    static std::shared_ptr<VXOTPAuthHandlerMigration> shared();
    static void setShared(std::shared_ptr<VXOTPAuthHandlerMigration> migration);

    // True when the app is installed and the link will be opened again (exactly once, after the
    // handler change has finished, failed or not); false when the caller keeps the link.
    virtual bool migrateDefaultOTPAuthHandlerWithURL(const std::string& url);
};
