// Whether a website's well-known change-password address can be trusted: the address must
// lead to a page (a 2xx answer, after redirects) while an address under the same well-known
// prefix that no site serves must not, or the site answers every path alike and the page it
// gives says nothing. Anything that keeps either answer from arriving leaves it unsure.
//
// The service asks over HTTP(S) with no cookies or credentials; completions run on the
// service's session queue. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"

enum class KRTWellKnownURLResponseCodeReliability : int {
    unreliable = 0,
    reliable = 1,
    notSure = 2,
};

// The address `path` (a well-known one) of the site's protocol, host and port; none for
// anything but http and https.
std::optional<outside::URL> lumora_wellKnownURLOfSite(const outside::URL& site, std::string_view path);

// The site's well-known change-password address: its protocol, host and port with the path
// "/.well-known/change-password"; none for anything but http and https.
std::optional<outside::URL> lumora_wellKnownChangePasswordURL(const outside::URL& site);

class KRTWebsitePasswordChangeURLReliabilityService {
public:
    using Completion = std::function<void(KRTWellKnownURLResponseCodeReliability)>;
    virtual ~KRTWebsitePasswordChangeURLReliabilityService() = default;
    // Judges the well-known change-password address of `site`; `completion` runs once.
    virtual void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) = 0;
    // The HTTP status the well-known change-password address of `site` answers with (after
    // redirects); `completion` runs once. A service that does not ask answers an error.
    using StatusCodeCompletion = std::function<void(outside::Result<int>)>;
    virtual void wellKnownURLResponseStatusCode(const outside::URL& site, StatusCodeCompletion completion);
};

class KRTWebsitePasswordChangeURLReliabilityServiceImplementation final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    // Each request gives up after `timeout` without progress.
    KRTWebsitePasswordChangeURLReliabilityServiceImplementation(outside::URLSessionConfiguration configuration,
                                                                std::chrono::milliseconds timeout);
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override;
    void wellKnownURLResponseStatusCode(const outside::URL& site, StatusCodeCompletion completion) override;

private:
    std::shared_ptr<outside::URLSession> session_;
    std::chrono::milliseconds timeout_;
};
