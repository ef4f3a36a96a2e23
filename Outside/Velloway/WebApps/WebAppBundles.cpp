/*
 * Finds and reads installed web app bundles, and decides whether a page stays inside a web app's
 * scope. The identifier lookup builds on the dictionary lookup, which reads and decodes the plist
 * anew on each call; both turn a failure at any step into an empty optional. The scope test does
 * not touch the bundles and compares scheme, host, port and path in turn.
 */
#include "Outside/Velloway/WebApps/WebAppBundles.h"

#include <cerrno>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"

namespace {

constexpr std::size_t kMaxWebAppInfoPlistBytes = 4 << 20;

std::string withoutWWW(std::string host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

}  // namespace

// Without createIfNeeded, anything but a directory at this path, a plain file included, is
// reported as ENOENT; the error_code overload keeps a failed check from throwing.
outside::Result<std::filesystem::path> lumora_userApplicationsDirectoryURL(bool createIfNeeded) {
    auto folder = outside::xdg::dataHome() / "lumora" / "Applications";
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
    if (!createIfNeeded) return outside::posixError(ENOENT, "stat", folder);
    if (auto made = outside::createDirectories(folder); !made.ok()) return made.error();
    return folder;
}

std::optional<outside::Value::Dictionary> lumora_infoDictionaryOfBundle(const std::filesystem::path& path) {
    auto bytes = outside::readFile(path / "Contents" / "Info.plist", kMaxWebAppInfoPlistBytes);
    if (!bytes) return std::nullopt;
    auto info = outside::plist::decode(*bytes);
    if (!info || !info->asDictionary()) return std::nullopt;
    return *info->asDictionary();
}

std::optional<std::string> lumora_bundleIdentifierOfBundle(const std::filesystem::path& path) {
    auto info = lumora_infoDictionaryOfBundle(path);
    if (!info) return std::nullopt;
    auto found = info->find("CFBundleIdentifier");
    if (found == info->end() || !found->second.asString()) return std::nullopt;
    return *found->second.asString();
}

bool lumora_isWithinWebAppNavigationScope(const outside::URL& url, const outside::URL& scope, bool allowingQuirks) {
    if (outside::asciiLowercase(url.scheme()) != outside::asciiLowercase(scope.scheme())) return false;
    auto host = outside::asciiLowercase(url.host().value_or(""));
    auto scopeHost = outside::asciiLowercase(scope.host().value_or(""));
    if (allowingQuirks) {
        host = withoutWWW(std::move(host));
        scopeHost = withoutWWW(std::move(scopeHost));
    }
    if (host != scopeHost || url.port() != scope.port()) return false;
    // An empty path counts as the root, so a URL without a path matches a scope of "/".
    const std::string path = url.path().empty() ? "/" : url.path();
    std::string scopePath = scope.path().empty() ? "/" : scope.path();
    if (path == scopePath) return true;
    if (!scopePath.ends_with('/')) {
        // "/app" covers "/app/..." but not "/apps".
        return path.starts_with(scopePath + "/");
    }
    // The trailing slash already marks a folder boundary: scope "/app/" covers "/app/x" but not
    // "/app" itself.
    return path.starts_with(scopePath);
}

bool lumora_canQuirkBannerForNavigation(const outside::URL& url) {
    const auto scheme = outside::asciiLowercase(url.scheme());
    return scheme == "http" || scheme == "https";
}
