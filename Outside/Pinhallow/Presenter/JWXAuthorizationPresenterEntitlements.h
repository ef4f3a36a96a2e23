// The entitlement of the process that shows the authorization sheet for other apps: the
// agent's credential exchange admits only such a process as the export sheet of an exchange.
#pragma once

#include <string_view>

inline constexpr std::string_view JWXAuthorizationPresenterClientEntitlementName = "com.zantic.authentication-services.authorization-presenter-client";
