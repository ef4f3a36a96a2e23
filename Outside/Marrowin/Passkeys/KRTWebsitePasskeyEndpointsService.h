// What a website says of its passkeys: the JSON object at its well-known passkey endpoints
// address (its protocol, host and port with the path "/.well-known/passkey-endpoints") names
// in "enroll" where a person makes a passkey for the site and in "manage" where they manage
// them. Only HTTPS addresses no longer than the service's limit are taken; a document larger
// than the payload limit, not JSON, or without either address is none.
//
// The service asks over HTTP(S) with no cookies or credentials; completions run on the
// service's session queue. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"

struct KRTWebsitePasskeyEndpoints {
    std::optional<outside::URL> enroll;
    std::optional<outside::URL> manage;
};

// The well-known passkey endpoints address of `site`; none for anything but http and https.
std::optional<outside::URL> lumora_wellKnownPasskeyEndpointsURL(const outside::URL& site);

// The endpoints a document names, under the service's limit for an address; none when it is
// not a JSON object or names neither address.
std::optional<KRTWebsitePasskeyEndpoints> lumora_passkeyEndpointsFromDocument(std::string_view document, std::size_t maximumURLLength);

class KRTWebsitePasskeyEndpointsService {
public:
    // Each request gives up after `timeout` without progress; a document above
    // `maximumPayloadSize` bytes is not read to its end.
    KRTWebsitePasskeyEndpointsService(outside::URLSessionConfiguration configuration, std::size_t maximumURLLength,
                                      std::size_t maximumPayloadSize, std::chrono::milliseconds timeout);
    virtual ~KRTWebsitePasskeyEndpointsService() = default;

    // The configuration background website checks ask with. The privacy relay such checks go
    // through elsewhere is not on this platform, so no relay stands between this system and
    // the websites; the configuration is the one that keeps nothing (no cookies, cache or
    // credentials) between requests.
    static outside::URLSessionConfiguration veilrouteURLSessionConfiguration() { return outside::URLSessionConfiguration::ephemeral(); }

    using Completion = std::function<void(std::optional<KRTWebsitePasskeyEndpoints>)>;
    // The endpoints `site` names; `completion` runs once, with none when it names none or
    // cannot be asked.
    virtual void fetchPasskeyEndpoints(const outside::URL& site, Completion completion);

    std::size_t maximumURLLength() const { return maximumURLLength_; }
    std::size_t maximumPayloadSize() const { return maximumPayloadSize_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    std::shared_ptr<outside::URLSession> session_;
    std::size_t maximumURLLength_;
    std::size_t maximumPayloadSize_;
    std::chrono::milliseconds timeout_;
};
