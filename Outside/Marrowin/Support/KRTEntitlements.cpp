#include "Outside/Marrowin/Support/KRTEntitlements.h"

#include "Outside/IPC/Entitlements.h"

bool KRTAuditTokenHasEntitlement(const outside::ipc::AuditToken& token, std::string_view entitlement) {
    if (token.pid <= 0) return false;
    auto entitlements = outside::ipc::Entitlements::forProcess(token, outside::ipc::EntitlementPolicy::current());
    return entitlements && entitlements->boolValue(entitlement);
}
