// An application as the system has verified it: from the peer of a connection (what the
// kernel says the peer runs, looked up in the application registry) or from this process.
// Lookups for an app take one of these, never an identifier the caller typed in, so an app
// cannot ask for another app's credentials by naming it. A plain value.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {
struct AuditToken;
}
namespace outside::desktop {
class ApplicationRegistry;
struct BundleRecord;
}  // namespace outside::desktop

namespace outside::plinthor {

class VerifiedApplication {
public:
    static constexpr std::string_view kErrorDomain = "com.zantic.Plinthor.VerifiedApplication";

    // Fails when the process is gone or runs no registered application.
    static Result<VerifiedApplication> forPeer(const ipc::AuditToken& token, const desktop::ApplicationRegistry& registry);
    static Result<VerifiedApplication> forCurrentProcess(const desktop::ApplicationRegistry& registry);
    // For code that holds a record the registry gave it for a verified process (services
    // that looked the peer up themselves, tests).
    static VerifiedApplication fromRegistryRecord(const desktop::BundleRecord& record);

    // "<team>.<bundle identifier>" (the bundle identifier alone when unsigned).
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    bool hasEntitlement(std::string_view name) const;

private:
    VerifiedApplication() = default;
    std::string applicationIdentifier_;
    std::string bundleIdentifier_;
    Value::Dictionary entitlements_;
};

}  // namespace outside::plinthor
