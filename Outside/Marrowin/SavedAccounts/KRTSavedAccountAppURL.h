// App URLs: how a saved account names an app (rather than a website) among its sites, as
// "app://<app identifier>?name=<app name>". Stateless; call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"

class KRTSavedAccountAppURL {
public:
    static constexpr std::string_view scheme = "app";

    // True when the text is an app URL with an app identifier.
    static bool isAppURLString(std::string_view text);
    // The app URL the text spells, or nothing when it is not one.
    static std::optional<outside::URL> appURLForURLString(std::string_view text);
    // Nothing for an empty identifier or one that cannot be a URL host.
    static std::optional<outside::URL> appURLForAppID(std::string_view appID, std::optional<std::string_view> name);
    static std::optional<std::string> appIDFromAppURL(const outside::URL& url);
    static std::optional<std::string> appNameFromAppURL(const outside::URL& url);
};
