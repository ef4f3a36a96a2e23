// Hands a verification-code link to the password manager app when the app should become the
// default handler of such links. The desktop's handler of "otpauth" links is whatever the
// application registry names, and the app claims the scheme when it is installed, so there is
// nothing to migrate and the default answers no: the caller handles the link itself. A host
// that does migrate installs its own with `setShared`.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/Base/URL.h"

class VXOTPAuthHandlerMigration {
public:
    virtual ~VXOTPAuthHandlerMigration() = default;

    static std::shared_ptr<VXOTPAuthHandlerMigration> shared();
    // Null restores the default.
    static void setShared(std::shared_ptr<VXOTPAuthHandlerMigration> migration);

    // True when the link was taken over (the caller then does nothing more with it).
    virtual bool migrateDefaultOTPAuthHandlerWithURL(const outside::URL& url);
};
