// The entitlements by which a web browser speaks for the sites it shows: the internal one of
// the system's own browser and the public one other browsers hold.
#pragma once

#include <string_view>

inline constexpr std::string_view HZAuthenticationRequestInternalWebBrowserEntitlement = "com.zantic.private.authentication-services.web-browser";
inline constexpr std::string_view HZAuthenticationRequestPublicWebBrowserEntitlement = "com.zantic.developer.authentication-services.web-browser";
