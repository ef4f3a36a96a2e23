// Custom URL protocols: a program serves a URL scheme of its own by registering a protocol
// implementation (a context and the operations below). A load of a URL goes to the most
// recently registered protocol that can handle its request; the protocol's `start` reports to
// the load's client. Schemes that web views must load through a custom protocol are recorded
// separately, so the web engine can tell them from schemes it loads itself.
//
// Registration is permanent for the process. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/URLSession.h"

namespace outside {

// What a protocol answers for a request before its body.
struct URLProtocolResponse {
    URL url;
    std::optional<std::string> mimeType;
    std::int64_t expectedContentLength = -1;
    std::optional<std::string> textEncodingName;
    bool cachingAllowed = true;
};

// Receives what one load produces: a response, data, then the end; or a failure.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    virtual void didReceiveResponse(const URLProtocolResponse& response) = 0;
    virtual void didLoadData(const Data& data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(const Error& error) = 0;
};

// One load in progress: the request and the client that hears about it.
struct URLProtocolLoad {
    const URLRequest& request;
    URLProtocolClient& client;
};

// A protocol implementation. `context` is handed back to every operation; `stop` may be
// missing when a load cannot be stopped.
struct URLProtocolImplementation {
    const void* context = nullptr;
    bool (*canHandleRequest)(const URLRequest& request, const void* context) = nullptr;
    URLRequest (*createCanonicalRequest)(const URLRequest& request, const void* context) = nullptr;
    bool (*requestsAreCacheEquivalent)(const URLRequest& a, const URLRequest& b, const void* context) = nullptr;
    void (*start)(const URLProtocolLoad& load, const void* context) = nullptr;
    void (*stop)(const URLProtocolLoad& load, const void* context) = nullptr;
};

// An implementation without canHandleRequest or start is ignored.
void registerURLProtocol(const URLProtocolImplementation& implementation);
// Runs the load through the protocol that handles the request; false, telling the client
// nothing, when none does.
bool startURLProtocolLoad(const URLRequest& request, URLProtocolClient& client);

// Marks `scheme` (compared without regard to case) as served by a custom protocol.
void registerSchemeForCustomProtocol(std::string_view scheme);
bool isSchemeRegisteredForCustomProtocol(std::string_view scheme);
// How many times `scheme` was registered, for diagnostics.
std::size_t customProtocolSchemeRegistrationCount(std::string_view scheme);

// The preferred MIME type of files with this extension (without the dot, any case); none when
// the extension is unknown.
std::optional<std::string> preferredMIMETypeForPathExtension(std::string_view extension);

}  // namespace outside
