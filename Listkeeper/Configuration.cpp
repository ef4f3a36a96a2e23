#include "Listkeeper/Configuration.h"

#include <cmath>
#include <cstdlib>

#include "Cloakwise/Logging.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URLSession.h"
#include "Listkeeper/ListUpdateRequestJSONSerializer.h"
#include "Listkeeper/OSVariantHelpers.h"
#include "Listkeeper/StringConstants.h"

namespace Backend {

using Cloakwise::ServerEndpoint;

namespace {

std::shared_ptr<outside::Defaults> preferences() {
    auto defaults = outside::Defaults::forDomain(kPreferencesDomain);
    if (!defaults) {
        UQOSLogServer().error("Failed to open preferences: {}", {outside::log::Pub(defaults.error().localizedDescription())});
        return nullptr;
    }
    return *defaults;
}

}  // namespace

ServerEndpoint Configuration::endpointFromStoredValue(const outside::Value* stored) {
    if (!stored) return ServerEndpoint::Production;
    std::optional<std::uint64_t> bits;
    if (auto u = stored->asUInt64(); u && stored->isInteger()) {
        bits = *u;
    } else if (auto i = stored->asInt64(); i && stored->isInteger()) {
        bits = static_cast<std::uint64_t>(*i);
    } else if (stored->type() == outside::Value::Type::Real) {
        // Its integer value (2.5 is 2). A number with no integer value in range (infinite, not
        // a number, or beyond 64 bits) selects nothing: converting it would be undefined.
        double d = std::trunc(*stored->asDouble());
        if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    }
    if (!bits) return ServerEndpoint::Production;
    std::uint8_t low = static_cast<std::uint8_t>(*bits & 0xFF);
    return low <= 3 ? static_cast<ServerEndpoint>(low) : ServerEndpoint::Production;
}

ServerEndpoint Configuration::serverEndpoint() {
    if (!Platform::isZanticInternalInstall()) return ServerEndpoint::Production;
    auto defaults = preferences();
    if (!defaults) return ServerEndpoint::Production;
    auto stored = defaults->objectForKey(kServerEndpointKey);
    return endpointFromStoredValue(stored ? &*stored : nullptr);
}

void Configuration::setServerEndpoint(ServerEndpoint endpoint) {
    auto defaults = preferences();
    if (!defaults) return;
    for (const auto& [key, value] : defaults->dictionaryRepresentation())
        if (key != kServerEndpointKey) defaults->removeObject(key);
    defaults->setInteger(static_cast<std::int64_t>(endpoint), kServerEndpointKey);
}

std::string Configuration::baseURL(ServerEndpoint endpoint) {
    switch (endpoint) {
    case ServerEndpoint::Production: return "https://privacylists.zantic.com";
    case ServerEndpoint::Local: return "http://127.0.0.1:8080";
    case ServerEndpoint::QA: return "https://privacylists-qa.zantic.com";
    case ServerEndpoint::Staging: return "https://privacylists-staging.zantic.com";
    }
    return {};
}

std::filesystem::path Configuration::managedPreferencesDirectory() {
    if (const char* env = std::getenv("LUMORA_MANAGED_PREFERENCES_DIR"); env && *env) return env;
    return "/etc/lumora/managed-preferences";
}

std::optional<std::string> Configuration::serverURLFromSetting(const outside::Value* stored) {
    const std::string* text = stored ? stored->asString() : nullptr;
    if (!text || text->empty() || text->size() > 2048) return std::nullopt;
    auto url = outside::URL::parse(*text);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    const std::string scheme = url->scheme();
    const std::string& host = *url->host();
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1" ||
                          host.starts_with("127.");
    if (scheme != "https" && !(scheme == "http" && loopback)) return std::nullopt;
    if (url->user() || url->password() || url->percentEncodedQuery() || url->fragment()) return std::nullopt;
    const std::string path = url->path();
    if (!path.empty() && path != "/") return std::nullopt;
    std::string base = *text;
    if (base.ends_with('/')) base.pop_back();
    return base;
}

std::string Configuration::configuredBaseURL() {
    auto fromDomain = [](const std::shared_ptr<outside::Defaults>& defaults, const char* whose) -> std::optional<std::string> {
        if (!defaults) return std::nullopt;
        auto stored = defaults->objectForKey(kServerURLKey);
        if (!stored) return std::nullopt;
        auto base = serverURLFromSetting(&*stored);
        if (!base) UQOSLogServer().error("Ignoring the {} list server setting: not an https server URL", {outside::log::Pub(whose)});
        return base;
    };
    // A "ServerURL" names the production host. A local, QA or staging endpoint chosen on an
    // internal build keeps its own server, so that the endpoint the status reports is the one
    // requests go to.
    if (ServerEndpoint endpoint = serverEndpoint(); endpoint != ServerEndpoint::Production) return baseURL(endpoint);
    auto managed = outside::Defaults::makeUnshared(kPreferencesDomain, managedPreferencesDirectory());
    if (auto base = fromDomain(managed ? *managed : nullptr, "managed")) return *base;
    // Like the endpoint, the person's own choice of server is for internal builds.
    if (Platform::isZanticInternalInstall())
        if (auto base = fromDomain(preferences(), "user's")) return *base;
    return baseURL(ServerEndpoint::Production);
}

std::string Configuration::userAgent(std::string_view clientId) {
    std::string name;
    for (char c : clientId) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        name.push_back(c);
    }
    if (name.size() > kMaximumUserAgentClientNameBytes) {
        std::size_t end = kMaximumUserAgentClientNameBytes;
        // Never leave half a UTF-8 sequence: back up over continuation bytes to a lead byte.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return std::string(kDefaultUserAgent);
    return name + " " + std::string(kDefaultUserAgent);
}

std::optional<outside::URLRequest> Configuration::getURLRequest(const ListUpdateRequestJSONSerializer& serializer,
                                                                double expiry) const {
    return getURLRequestToBase(serializer, expiry, configuredBaseURL());
}

std::optional<outside::URLRequest> Configuration::getURLRequestToBase(const ListUpdateRequestJSONSerializer& serializer,
                                                                      double expiry, std::string_view baseURL) const {
    static_cast<void>(expiry);
    if (baseURL.empty()) return std::nullopt;
    auto url = outside::URL::parse(std::string(baseURL) + std::string(kGetRemoteListPath));
    if (!url) return std::nullopt;
    outside::URLRequest request(std::move(*url));
    request.setValue("POST", "X-HTTP-Method-Override");
    request.setValue("application/json", "Content-Type");
    request.setValue(kAPIVersion, "X-API-Version");
    request.setValue(userAgent(clientInfo_.clientId), "User-Agent");
    request.httpMethod = "POST";
    std::string body = serializer.serializedData();
    request.httpBody.assign(body.begin(), body.end());
    return request;
}

}  // namespace Backend
