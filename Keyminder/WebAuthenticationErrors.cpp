/*
 * Turns the error enumerations into errors of a domain and a code, and hands out the shared log
 * handles; unknownOperation, for example, becomes code 1 in the manager's domain.
 */
#include "Keyminder/WebAuthenticationErrors.h"

#include "Keyminder/KeyminderLog.h"

namespace outside::keyminder {

Error makeError(WebAuthenticationManagerError error) {
    return Error(std::string(kWebAuthenticationManagerErrorDomain), static_cast<std::int64_t>(error));
}

Error makeError(WebAuthenticationError error) {
    return Error(std::string(kWebAuthenticationErrorDomain), static_cast<std::int64_t>(error));
}

// Domain and code must both match, since code 0 exists in both domains.
bool isError(const Error& error, WebAuthenticationManagerError which) {
    return error.domain == kWebAuthenticationManagerErrorDomain && error.code == static_cast<std::int64_t>(which);
}

const log::Handle& authorizationLog() {
    static const log::Handle handle("com.zantic.Marrowin", "authorization");
    return handle;
}

const log::Handle& automaticPasswordChangeLog() {
    static const log::Handle handle("com.zantic.Marrowin", "automaticPasswordChange");
    return handle;
}

}  // namespace outside::keyminder
