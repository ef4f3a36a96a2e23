/*
 * Keeps a process-wide list of protocol implementations and hands a load to one that accepts the
 * request. Registration appends to the list; starting a load searches it under the registry's
 * mutex, then runs the chosen implementation with the mutex released. Scheme registrations share
 * that mutex but are only counted: choosing a protocol never consults them. The MIME type lookup
 * at the end is independent of this state.
 */
#include "Outside/Base/URLProtocol.h"

#include <map>
#include <mutex>
#include <vector>

#include "Outside/Base/AsciiCase.h"

namespace outside {

namespace {

struct URLProtocolRegistry {
    std::mutex mutex;
    std::vector<URLProtocolImplementation> protocols;
    // Lower-cased scheme to number of registrations; an entry is created at its first
    // registration, so a stored count is at least 1.
    std::map<std::string, std::size_t, std::less<>> schemes;
};

URLProtocolRegistry& urlProtocolRegistry() {
    // Never destroyed: loads may run while the process exits.
    static auto* registry = new URLProtocolRegistry;
    return *registry;
}

}  // namespace

void registerURLProtocol(const URLProtocolImplementation& implementation) {
    // Both callbacks are later called without a check, so an entry lacking either is silently
    // dropped; createCanonicalRequest may stay empty.
    if (!implementation.canHandleRequest || !implementation.start) return;
    auto& registry = urlProtocolRegistry();
    std::lock_guard lock(registry.mutex);
    registry.protocols.push_back(implementation);
}

bool startURLProtocolLoad(const URLRequest& request, URLProtocolClient& client) {
    std::optional<URLProtocolImplementation> chosen;
    {
        auto& registry = urlProtocolRegistry();
        std::lock_guard lock(registry.mutex);
        // Newest first: if A then B are registered and both accept, B is chosen and A is not
        // asked. canHandleRequest runs with the mutex held, so it must not call back into
        // functions that lock the registry. The copy stays valid if a later registration
        // reallocates the vector.
        for (auto it = registry.protocols.rbegin(); it != registry.protocols.rend() && !chosen; ++it)
            if (it->canHandleRequest(request, it->context)) chosen = *it;
    }
    if (!chosen) return false;
    // Outside the lock: a protocol may load other URLs while it starts.
    if (chosen->createCanonicalRequest) {
        URLRequest canonical = chosen->createCanonicalRequest(request, chosen->context);
        chosen->start(URLProtocolLoad{canonical, client}, chosen->context);
    } else {
        chosen->start(URLProtocolLoad{request, client}, chosen->context);
    }
    // True means a protocol was started, not that the load succeeded.
    return true;
}

void registerSchemeForCustomProtocol(std::string_view scheme) {
    auto& registry = urlProtocolRegistry();
    std::lock_guard lock(registry.mutex);
    // Registering "Foo" and then "foo" leaves one entry with count 2.
    ++registry.schemes[asciiLowercase(scheme)];
}

bool isSchemeRegisteredForCustomProtocol(std::string_view scheme) { return customProtocolSchemeRegistrationCount(scheme) > 0; }

std::size_t customProtocolSchemeRegistrationCount(std::string_view scheme) {
    auto& registry = urlProtocolRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.schemes.find(asciiLowercase(scheme));
    return it == registry.schemes.end() ? 0 : it->second;
}

std::optional<std::string> preferredMIMETypeForPathExtension(std::string_view extension) {
    static const std::map<std::string, std::string, std::less<>> kTypes = {
        {"css", "text/css"},        {"csv", "text/csv"},          {"gif", "image/gif"},
        {"htm", "text/html"},       {"html", "text/html"},        {"ico", "image/vnd.microsoft.icon"},
        {"jpeg", "image/jpeg"},     {"jpg", "image/jpeg"},        {"js", "text/javascript"},
        {"json", "application/json"}, {"mjs", "text/javascript"}, {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},       {"otf", "font/otf"},          {"pdf", "application/pdf"},
        {"png", "image/png"},       {"svg", "image/svg+xml"},     {"ttf", "font/ttf"},
        {"txt", "text/plain"},      {"wasm", "application/wasm"}, {"webm", "video/webm"},
        {"webp", "image/webp"},     {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"xhtml", "application/xhtml+xml"}, {"xml", "application/xml"},
    };
    // The extension is matched without its dot: "PNG" gives "image/png", ".png" gives nothing.
    auto it = kTypes.find(asciiLowercase(extension));
    if (it == kTypes.end()) return std::nullopt;
    return it->second;
}

}  // namespace outside
