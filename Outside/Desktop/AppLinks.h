// App links of the application registry: an installed application that declares an approved
// "applinks" domain (see AssociatedDomains.h) claims the http and https URLs of that domain
// ("*.example.com" also claims its subdomains). A link can be turned off by the person (kept in
// the defaults domain "com.zantic.outside.AppLinks", per application; on until then) and opened:
// the workspace starts the application with the URL. The desktop's workspace passes no
// referrer, so an open configuration's referrer goes no further.
//
// Lookups with a completion answer on the registry's serial queue. Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

inline constexpr const char* kAppLinkErrorDomain = "com.zantic.outside.AppLinks";
inline constexpr std::int64_t kAppLinkNotFoundError = 1;
inline constexpr std::int64_t kAppLinkCannotOpenError = 2;

struct AppLinkOpenConfiguration {
    std::optional<URL> referrerURL;
};

class AppLink {
public:
    AppLink(BundleRecord targetApplicationRecord, URL url) : record_(std::move(targetApplicationRecord)), url_(std::move(url)) {}

    const BundleRecord& targetApplicationRecord() const { return record_; }
    const URL& url() const { return url_; }
    bool isEnabled() const;
    Status setEnabled(bool enabled);
    // The completion gets none on success; it runs on the registry's queue.
    void openWithConfiguration(const std::optional<AppLinkOpenConfiguration>& configuration,
                               std::function<void(std::optional<Error>)> completion) const;

    // The app links of `url`, at most `limit`; an error when no application claims it.
    static Result<std::vector<std::shared_ptr<AppLink>>> appLinksWithURL(const URL& url, std::size_t limit);
    static void appLinksWithURL(const URL& url, std::size_t limit,
                                std::function<void(std::vector<std::shared_ptr<AppLink>>, std::optional<Error>)> completion);
    // Forgets every link the person turned off.
    static void removeAllSavedSettings();

private:
    BundleRecord record_;
    URL url_;
};

}  // namespace outside::desktop
