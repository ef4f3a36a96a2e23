#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"

#include <utility>

namespace {

// No site serves this; a site that answers it with a page answers every path so.
constexpr std::string_view kUnservedWellKnownPath = "/.well-known/resource-that-should-not-exist-whose-status-code-should-not-be-200";

constexpr const char* kReliabilityErrorDomain = "KRTWebsitePasswordChangeURLReliabilityErrorDomain";

bool isPageAnswer(int status) { return status >= 200 && status < 300; }

}  // namespace

std::optional<outside::URL> lumora_wellKnownURLOfSite(const outside::URL& site, std::string_view path) {
    if ((site.scheme() != "http" && site.scheme() != "https") || !site.host() || site.host()->empty()) return std::nullopt;
    std::string text = site.scheme() + "://" + *site.percentEncodedHost();
    if (site.port()) text += ":" + std::to_string(*site.port());
    text += path;
    return outside::URL::parse(text);
}

std::optional<outside::URL> lumora_wellKnownChangePasswordURL(const outside::URL& site) {
    return lumora_wellKnownURLOfSite(site, "/.well-known/change-password");
}

KRTWebsitePasswordChangeURLReliabilityServiceImplementation::KRTWebsitePasswordChangeURLReliabilityServiceImplementation(
    outside::URLSessionConfiguration configuration, std::chrono::milliseconds timeout)
    : session_(outside::URLSession::make(std::move(configuration))), timeout_(timeout) {}

void KRTWebsitePasswordChangeURLReliabilityServiceImplementation::wellKnownURLResponseCodeReliability(const outside::URL& site,
                                                                                                      Completion completion) {
    const auto changePage = lumora_wellKnownChangePasswordURL(site);
    const auto unserved = lumora_wellKnownURLOfSite(site, kUnservedWellKnownPath);
    if (!changePage || !unserved) return completion(KRTWellKnownURLResponseCodeReliability::unreliable);

    // Both answers are awaited on the session's queue; the second to arrive decides.
    struct Pending {
        std::optional<bool> changePageFound, unservedFound;
        bool unsure = false;
        Completion completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    auto ask = [this, pending](const outside::URL& url, std::optional<bool> Pending::*slot) {
        outside::URLRequest request(url);
        request.timeoutInterval = timeout_;
        auto task = session_->dataTask(std::move(request), [pending, slot](outside::DataTaskResult result) {
            if (result) (*pending).*slot = isPageAnswer(result->first.statusCode);
            else {
                pending->unsure = true;
                (*pending).*slot = false;
            }
            if (!pending->changePageFound || !pending->unservedFound) return;
            auto done = std::move(pending->completion);
            if (pending->unsure) return done(KRTWellKnownURLResponseCodeReliability::notSure);
            done(*pending->changePageFound && !*pending->unservedFound ? KRTWellKnownURLResponseCodeReliability::reliable
                                                                        : KRTWellKnownURLResponseCodeReliability::unreliable);
        });
        task->resume();
    };
    ask(*changePage, &Pending::changePageFound);
    ask(*unserved, &Pending::unservedFound);
}

void KRTWebsitePasswordChangeURLReliabilityService::wellKnownURLResponseStatusCode(const outside::URL&, StatusCodeCompletion completion) {
    completion(outside::Error::withDescription(kReliabilityErrorDomain, 1, "The service does not ask for status codes."));
}

void KRTWebsitePasswordChangeURLReliabilityServiceImplementation::wellKnownURLResponseStatusCode(const outside::URL& site,
                                                                                                 StatusCodeCompletion completion) {
    const auto changePage = lumora_wellKnownChangePasswordURL(site);
    if (!changePage) return completion(outside::Error::withDescription(kReliabilityErrorDomain, 2, "The site has no well-known address."));
    outside::URLRequest request(*changePage);
    request.timeoutInterval = timeout_;
    auto task = session_->dataTask(std::move(request), [completion = std::move(completion)](outside::DataTaskResult result) {
        if (!result) return completion(result.error());
        completion(result->first.statusCode);
    });
    task->resume();
}
