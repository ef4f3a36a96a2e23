// The list service's settings: the client it fetches for, and the list server, kept in the
// preferences domain "com.zantic.Cloakwise": "ServerURL" (in the managed preferences, an
// administrator's choice of the production host; on internal builds also a person's) and, on
// internal builds only, "ServerEndpoint", whose local, QA and staging servers no "ServerURL"
// replaces. Without either the production server is used.
// Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Cloakwise/MessageTypes.h"
#include "Outside/Base/Value.h"
#include "Listkeeper/ClientInfo.h"

namespace outside {
struct URLRequest;
}

namespace Backend {

class ListUpdateRequestJSONSerializer;

// The path of the update request on every endpoint.
inline constexpr std::string_view kGetRemoteListPath = "/v1/getRemoteList";
inline constexpr std::string_view kAPIVersion = "1.5.0-prod.1682973469258.a186";
// The user agent of our HTTP requests when no client name is put in front of it.
inline constexpr std::string_view kDefaultUserAgent = "Listkeeper/1";
// Longest client name put into the user agent, in bytes.
inline constexpr std::size_t kMaximumUserAgentClientNameBytes = 64;

class Configuration {
public:
    Configuration(std::string clientId, std::string clientVersion)
        : clientInfo_(std::move(clientId), std::move(clientVersion)) {}

    const ClientInfo& clientInfo() const { return clientInfo_; }

    static Cloakwise::ServerEndpoint serverEndpoint();
    // Replaces the whole preferences domain with one that holds only the endpoint.
    static void setServerEndpoint(Cloakwise::ServerEndpoint endpoint);

    // The stored value as an endpoint: a whole number whose low 8 bits are 0 to 3; anything
    // else (missing, text, fractional, negative, NaN, huge) is production.
    static Cloakwise::ServerEndpoint endpointFromStoredValue(const outside::Value* stored);

    // The base URL ("scheme://host[:port]") of an endpoint; empty for a number outside 0 to 3.
    static std::string baseURL(Cloakwise::ServerEndpoint endpoint);

    // The list server requests go to: the server of serverEndpoint() when that is not
    // production; else the managed preferences' "ServerURL", else on internal builds the
    // person's (domain "com.zantic.Cloakwise"), else production. A setting that is not a valid
    // server URL is logged and passed over.
    static std::string configuredBaseURL();
    // A setting as a base URL: "https://host[:port]" with an optional trailing "/", or
    // "http://" to a loopback host; nothing for anything else (paths, queries, user names,
    // other schemes, plain http elsewhere, which anyone on the way could answer).
    static std::optional<std::string> serverURLFromSetting(const outside::Value* stored);
    // Where managed preferences live ($LUMORA_MANAGED_PREFERENCES_DIR, else
    // /etc/lumora/managed-preferences, which only the administrator writes).
    static std::filesystem::path managedPreferencesDirectory();

    // The user agent for a client name: the name, made safe for a header (control characters
    // removed, at most kMaximumUserAgentClientNameBytes bytes, cut on a character boundary),
    // a space and kDefaultUserAgent; kDefaultUserAgent alone when nothing of the name is left.
    static std::string userAgent(std::string_view clientId);

    // The POST of the serializer's body to the current endpoint. `expiry` would decide about
    // metered networks, which our HTTP stack does not tell apart. Nothing when the URL does not
    // parse, which only an administrator's "ServerURL" setting can cause: no request is sent to
    // a malformed address.
    std::optional<outside::URLRequest> getURLRequest(const ListUpdateRequestJSONSerializer& serializer, double expiry) const;
    // The same POST to `baseURL` instead, a list server of the caller's own (tests use one).
    std::optional<outside::URLRequest> getURLRequestToBase(const ListUpdateRequestJSONSerializer& serializer, double expiry,
                                                           std::string_view baseURL) const;

private:
    ClientInfo clientInfo_;
};

}  // namespace Backend
