/*
 * Fetches and reads the document in which a site names its passkey pages. The service derives the
 * well-known address, requests it, and passes a successful body to the document parser, which
 * filters each address on its own. Failures along the way, from an unusable site to a malformed
 * body, reach the caller as none, with no reason given.
 */
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"

#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"

namespace {

constexpr std::size_t kMaximumDocumentDepth = 8;

// Yields none for a missing, empty, overlong or non-HTTPS address, so one bad entry does not spoil
// the other. The length is counted in bytes of the text before parsing, and a text exactly at the
// limit passes.
std::optional<outside::URL> endpoint(const outside::Value& document, std::string_view key, std::size_t maximumURLLength) {
    const auto* value = document.find(key);
    const auto* text = value ? value->asString() : nullptr;
    if (!text || text->empty() || text->size() > maximumURLLength) return std::nullopt;
    auto url = outside::URL::parse(*text);
    if (!url || url->scheme() != "https" || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

}  // namespace

std::optional<outside::URL> lumora_wellKnownPasskeyEndpointsURL(const outside::URL& site) {
    return lumora_wellKnownURLOfSite(site, "/.well-known/passkey-endpoints");
}

std::optional<KRTWebsitePasskeyEndpoints> lumora_passkeyEndpointsFromDocument(std::string_view document, std::size_t maximumURLLength) {
    outside::DecodeLimits limits;
    limits.maxDepth = kMaximumDocumentDepth;
    // The input limit is the document's own size, so length alone is no reason to refuse it here;
    // the service bounds the payload earlier, through its session configuration.
    limits.maxInputBytes = document.size();
    auto decoded = outside::json::decode(document, limits);
    if (!decoded || !decoded->isDictionary()) return std::nullopt;
    KRTWebsitePasskeyEndpoints endpoints{endpoint(*decoded, "enroll", maximumURLLength), endpoint(*decoded, "manage", maximumURLLength)};
    // An object naming neither page gives none, so a result that is present has at least one
    // address.
    if (!endpoints.enroll && !endpoints.manage) return std::nullopt;
    return endpoints;
}

KRTWebsitePasskeyEndpointsService::KRTWebsitePasskeyEndpointsService(outside::URLSessionConfiguration configuration,
                                                                     std::size_t maximumURLLength, std::size_t maximumPayloadSize,
                                                                     std::chrono::milliseconds timeout)
    : maximumURLLength_(maximumURLLength), maximumPayloadSize_(maximumPayloadSize), timeout_(timeout) {
    // Set before the session is made from the configuration, replacing whatever response limit the
    // caller had put there.
    configuration.maximumResponseBytes = maximumPayloadSize;
    session_ = outside::URLSession::make(std::move(configuration));
}

void KRTWebsitePasskeyEndpointsService::fetchPasskeyEndpoints(const outside::URL& site, Completion completion) {
    const auto address = lumora_wellKnownPasskeyEndpointsURL(site);
    // The completion runs here on the caller's thread, before this method returns, so a caller
    // must not hold a lock that its completion takes.
    if (!address || address->absoluteString().size() > maximumURLLength_) return completion(std::nullopt);
    outside::URLRequest request(*address);
    request.timeoutInterval = timeout_;
    request.setValue("application/json", "Accept");
    // The callback captures a copy of the limit instead of the service, so it does not depend on
    // the service still being alive.
    const std::size_t maximumURLLength = maximumURLLength_;
    auto task = session_->dataTask(std::move(request), [maximumURLLength, completion = std::move(completion)](outside::DataTaskResult result) {
        // Statuses 200 to 299 go on to parsing; a 404, like a failed transfer, ends as none.
        if (!result || result->first.statusCode < 200 || result->first.statusCode >= 300) return completion(std::nullopt);
        const auto& body = result->second;
        // The view borrows the body's bytes, which last as long as the result held by this
        // callback.
        completion(lumora_passkeyEndpointsFromDocument(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), maximumURLLength));
    });
    task->resume();
}
