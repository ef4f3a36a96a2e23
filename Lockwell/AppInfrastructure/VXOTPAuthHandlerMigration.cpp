/*
 * Keeps one process-wide handler that `setShared` can replace; the base class declines each link.
 */
#include "Lockwell/AppInfrastructure/VXOTPAuthHandlerMigration.h"

namespace {
std::shared_ptr<VXOTPAuthHandlerMigration>& current() {
    static std::shared_ptr<VXOTPAuthHandlerMigration> migration;
    return migration;
}
}  // namespace

std::shared_ptr<VXOTPAuthHandlerMigration> VXOTPAuthHandlerMigration::shared() {
    // Created on first use, and again after `setShared` was given null, which is how null brings
    // the default back.
    if (!current()) current() = std::make_shared<VXOTPAuthHandlerMigration>();
    return current();
}

void VXOTPAuthHandlerMigration::setShared(std::shared_ptr<VXOTPAuthHandlerMigration> migration) { current() = std::move(migration); }

bool VXOTPAuthHandlerMigration::migrateDefaultOTPAuthHandlerWithURL(const outside::URL&) { return false; }
