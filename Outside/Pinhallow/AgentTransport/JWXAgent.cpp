/*
 * Reduces an audit token to one yes or no through one of two sources; whatever is missing on the
 * way makes it no.
 */
#include "Outside/Pinhallow/AgentTransport/JWXAgent.h"

#include <string_view>

#include "Outside/IPC/EntitlementPolicy.h"
#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/PeerIdentityHelper.h"

namespace {
constexpr std::string_view kWebBrowserEntitlement = "com.zantic.developer.web-browser";
}

bool JWXAgent::isClientWithAuditTokenAWebBrowser(const outside::ipc::AuditToken& token) {
    // A present helper decides alone: when it cannot identify the caller the answer is false, with
    // no second try through Entitlements::forProcess().
    if (auto helper = outside::ipc::PeerIdentityHelper::current()) {
        auto identity = helper->identify(token);
        // A manifest that does not count grants nothing.
        return identity && identity->entitlements && identity->entitlements->boolValue(kWebBrowserEntitlement);
    }
    auto entitlements = outside::ipc::Entitlements::forProcess(token, outside::ipc::EntitlementPolicy::current());
    return entitlements && entitlements->boolValue(kWebBrowserEntitlement);
}
