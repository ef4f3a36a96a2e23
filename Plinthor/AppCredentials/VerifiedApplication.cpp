#include "Plinthor/AppCredentials/VerifiedApplication.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/AuditToken.h"

namespace outside::plinthor {

Result<VerifiedApplication> VerifiedApplication::forPeer(const ipc::AuditToken& token, const desktop::ApplicationRegistry& registry) {
    auto executable = token.executablePath();
    if (!executable) return executable.error();
    auto record = registry.recordForExecutable(*executable);
    if (!record) return Error::withDescription(std::string(kErrorDomain), 1, "The process runs no registered application");
    // An extension acts for the application that contains it.
    if (!record->isApplication()) {
        auto app = registry.containingApplication(*record);
        if (!app) return Error::withDescription(std::string(kErrorDomain), 1, "The extension has no registered application");
        auto verified = fromRegistryRecord(*app);
        verified.entitlements_ = record->entitlements;
        return verified;
    }
    return fromRegistryRecord(*record);
}

Result<VerifiedApplication> VerifiedApplication::forCurrentProcess(const desktop::ApplicationRegistry& registry) {
    return forPeer(ipc::AuditToken::current(), registry);
}

VerifiedApplication VerifiedApplication::fromRegistryRecord(const desktop::BundleRecord& record) {
    VerifiedApplication app;
    app.applicationIdentifier_ = record.applicationIdentifier();
    app.bundleIdentifier_ = record.bundleIdentifier;
    app.entitlements_ = record.entitlements;
    return app;
}

bool VerifiedApplication::hasEntitlement(std::string_view name) const {
    auto it = entitlements_.find(name);
    if (it == entitlements_.end()) return false;
    if (auto b = it->second.asBool()) return *b;
    if (auto n = it->second.asInt64()) return *n != 0;
    return false;
}

}  // namespace outside::plinthor
