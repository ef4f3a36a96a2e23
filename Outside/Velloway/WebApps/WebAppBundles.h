// Web apps the browser installed for the person: bundles in the user's Applications folder
// (<data home>/lumora/Applications), each a folder whose "Contents/Info.plist" holds the app's
// identifier and its web app manifest; and the navigation scope test of their banners.
// Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

// The folder; created (0700) when asked and missing, else an ENOENT error when missing.
outside::Result<std::filesystem::path> lumora_userApplicationsDirectoryURL(bool createIfNeeded);
// The Info.plist of the bundle at `path`; none when it has none or it does not parse.
std::optional<outside::Value::Dictionary> lumora_infoDictionaryOfBundle(const std::filesystem::path& path);
// "CFBundleIdentifier" of that Info.plist.
std::optional<std::string> lumora_bundleIdentifierOfBundle(const std::filesystem::path& path);

// Whether `url` lies within the navigation scope `scope`: same scheme, host and port, and a
// path under the scope's path. Allowing quirks, a host and its "www." form count as one.
bool lumora_isWithinWebAppNavigationScope(const outside::URL& url, const outside::URL& scope, bool allowingQuirks);
// Whether a banner for `url` may use the scope quirks: http and https pages.
bool lumora_canQuirkBannerForNavigation(const outside::URL& url);
