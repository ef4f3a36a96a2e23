// Serves a URL scheme of the browser's own from local files: each URL of the scheme is mapped
// to a file URL by a function the caller supplies, and the whole file is answered with a MIME
// type taken from its name's extension. Once registered, a scheme is loaded through this
// protocol by the URL loading system and by web views alike.
//
// registerProtocol is thread-safe; a load reads its file synchronously on the thread that
// starts it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/URLProtocol.h"

namespace Velloway::TranslatedFileURLProtocol {

// Kept by address for the life of the process: never copied, never freed.
struct ProtocolInfo {
    std::function<std::string()> scheme;
    // Where the bytes of `url` are; none when the URL stands for no file.
    std::function<std::optional<outside::URL>(const outside::URL& url)> fileURLForURL;
};

// Registers `info` once (again with the same address does nothing): its protocol with the URL
// loading system and its scheme as a custom-protocol scheme.
void registerProtocol(const ProtocolInfo* info);

// The protocol's operations; `context` is the ProtocolInfo.
bool canHandleRequest(const outside::URLRequest& request, const void* context);
outside::URLRequest createCanonicalRequest(const outside::URLRequest& request, const void* context);
bool requestsAreCacheEquivalent(const outside::URLRequest& a, const outside::URLRequest& b, const void* context);
// Answers the load in one go: the response, all the data, the end. A URL without a file fails
// with BadURL, an unreadable file with the read error.
void start(const outside::URLProtocolLoad& load, const void* context);

}  // namespace Velloway::TranslatedFileURLProtocol
