/*
 * Holds the settings of a device login and can build them from an identity provider's OpenID
 * configuration document. fromOpenIDConfiguration checks the document's address, fetches it
 * through one shared session and passes the body to configurationFromDocument, whose checks must
 * all pass before LoginConfiguration::make stores the values. Properties and claims live in maps
 * under one lock, Kerberos mappings under another. Failures become errors of a single domain, with
 * a code that tells the cause.
 */
#include "Outside/DeviceLogin/DeviceLoginService.h"

#include "Outside/Base/Coding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::devicelogin {

namespace {

// Walks arrays and dictionaries to the bottom, since one value without a JSON form spoils the
// whole: a dictionary holding an array with a Date in it gives false. Empty containers pass.
bool hasJSONForm(const Value& value) {
    switch (value.type()) {
    case Value::Type::Data:
    case Value::Type::Date:
    case Value::Type::Descriptor:
    case Value::Type::Error: return false;
    case Value::Type::Array:
        for (const auto& element : *value.asArray())
            if (!hasJSONForm(element)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, element] : *value.asDictionary())
            if (!hasJSONForm(element)) return false;
        return true;
    default: return true;
    }
}

Error error(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

const dispatch::QueuePtr& serviceQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.DeviceLogin");
    return queue;
}

// Made once and shared by the fetches. A request is given 30 seconds, and a body may hold 1 MiB (1
// << 20 = 1,048,576 bytes), the same bound the decoder gets below.
const std::shared_ptr<URLSession>& documentSession() {
    static const std::shared_ptr<URLSession> session = [] {
        auto configuration = URLSessionConfiguration::ephemeral();
        configuration.timeoutIntervalForRequest = std::chrono::seconds(30);
        configuration.timeoutIntervalForResource = std::chrono::seconds(30);
        configuration.maximumResponseBytes = std::size_t{1} << 20;
        return URLSession::make(std::move(configuration), serviceQueue());
    }();
    return session;
}

// The configuration the document describes, or why it describes none.
Result<std::shared_ptr<LoginConfiguration>> configurationFromDocument(const Data& body, std::string clientID,
                                                                      const std::optional<std::string>& issuer) {
    auto document = json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                 DecodeLimits{.maxDepth = 16, .maxInputBytes = std::size_t{1} << 20});
    if (!document || !document->asDictionary()) return error(ErrorCode::InvalidDocument, "The OpenID configuration is not a JSON object.");
    // A missing key, a value that is not a string and an empty string all count as absent, so
    // callers need a single check.
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const Value* v = document->find(key);
        return v && v->asString() && !v->asString()->empty() ? std::optional<std::string>(*v->asString()) : std::nullopt;
    };
    const auto documentIssuer = text("issuer");
    if (!documentIssuer) return error(ErrorCode::InvalidDocument, "The OpenID configuration names no issuer.");
    // Compared as plain text, so a trailing "/" on one side alone is a mismatch. When the caller
    // expects no particular issuer, the document's own is taken.
    if (issuer && *issuer != *documentIssuer)
        return error(ErrorCode::IssuerMismatch, "The OpenID configuration is of another issuer than the one asked for.");
    // Index 0 is the token endpoint and 1 the jwks one; the call to make below relies on this
    // order.
    std::optional<URL> endpoints[2];
    const char* keys[2] = {"token_endpoint", "jwks_uri"};
    for (int i = 0; i < 2; ++i) {
        const auto value = text(keys[i]);
        endpoints[i] = value ? URL::parse(*value) : std::nullopt;
        if (!endpoints[i]) return error(ErrorCode::InvalidDocument, std::string("The OpenID configuration has no usable \"") + keys[i] + "\".");
        // The document may name other hosts than the one it came from, so its endpoints must pass
        // the same rule as its own address.
        if (!isAcceptableEndpoint(*endpoints[i]))
            return error(ErrorCode::InsecureURL, std::string("The OpenID configuration's \"") + keys[i] + "\" is not an https URL.");
    }
    return LoginConfiguration::make(std::move(clientID), *documentIssuer, *endpoints[0], *endpoints[1], std::nullopt);
}

}  // namespace

bool isAcceptableEndpoint(const URL& url) {
    if (url.scheme() == "https") return url.host() && !url.host()->empty();
    if (url.scheme() != "http" || !url.host()) return false;
    const auto& host = *url.host();
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::shared_ptr<LoginConfiguration> LoginConfiguration::make(std::string clientID, std::string issuer, const URL& tokenEndpointURL,
                                                             const URL& jwksEndpointURL, std::optional<std::string> audience) {
    auto configuration = std::make_shared<LoginConfiguration>();
    configuration->setValue("clientID", Value(std::move(clientID)));
    configuration->setValue("issuer", Value(std::move(issuer)));
    configuration->setValue("tokenEndpointURL", Value(tokenEndpointURL.absoluteString()));
    configuration->setValue("jwksEndpointURL", Value(jwksEndpointURL.absoluteString()));
    // Without an audience the property stays unset, so value("audience") answers nothing rather
    // than an empty string.
    if (audience) configuration->setValue("audience", Value(std::move(*audience)));
    return configuration;
}

void LoginConfiguration::fromOpenIDConfiguration(const URL& documentURL, std::string clientID, std::optional<std::string> issuer,
                                                 std::function<void(Result<std::shared_ptr<LoginConfiguration>>)> completion) {
    if (!isAcceptableEndpoint(documentURL)) {
        // Refused on the queue rather than here, so `completion` does not run inside the caller's
        // own call, where it could meet a lock the caller holds.
        serviceQueue()->async([completion = std::move(completion)] {
            completion(error(ErrorCode::InsecureURL, "The OpenID configuration must be fetched over https."));
        });
        return;
    }
    URLRequest request(documentURL);
    request.setValue("application/json", "Accept");
    auto task = documentSession()->dataTask(std::move(request), [clientID = std::move(clientID), issuer = std::move(issuer),
                                                                 completion = std::move(completion)](DataTaskResult result) mutable {
        static const log::Handle handle("com.zantic.outside.DeviceLogin", "configuration");
        if (!result) {
            handle.error("Cannot fetch the OpenID configuration: {}", {log::Pub(result.error().debugDescription())});
            // Carries the session's error as the underlying one; the status failure below has the
            // same code but no underlying error.
            return completion(Error(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::FetchFailed),
                                    {{std::string(ErrorKey::underlyingError), Value(result.error())}}));
        }
        const auto& [response, body] = *result;
        if (response.statusCode < 200 || response.statusCode > 299) {
            handle.error("The OpenID configuration answered status {}", {log::Pub(response.statusCode)});
            return completion(error(ErrorCode::FetchFailed, "The identity provider did not give its OpenID configuration."));
        }
        completion(configurationFromDocument(body, std::move(clientID), issuer));
    });
    task->resume();
}

std::optional<Value> ConfigurationObject::value(std::string_view property) const {
    std::lock_guard l(lock_);
    const auto it = values_.find(std::string(property));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Passing nothing removes the property, and value() then answers as if it had never been set.
void ConfigurationObject::setValue(std::string_view property, std::optional<Value> value) {
    std::lock_guard l(lock_);
    if (value) values_[std::string(property)] = std::move(*value);
    else values_.erase(std::string(property));
}

// The check comes before anything is stored, so a refused set leaves the earlier claims of that
// kind in place. An accepted set replaces them whole, without merging.
Status ConfigurationObject::setClaims(std::string_view kind, Value::Dictionary claims) {
    Value wrapped(std::move(claims));
    if (!hasJSONForm(wrapped)) return error(ErrorCode::InvalidClaims, "The claims must have a JSON form.");
    std::lock_guard l(lock_);
    claims_[std::string(kind)] = std::move(wrapped);
    return {};
}

std::optional<Value::Dictionary> ConfigurationObject::claims(std::string_view kind) const {
    std::lock_guard l(lock_);
    const auto it = claims_.find(std::string(kind));
    if (it == claims_.end() || !it->second.asDictionary()) return std::nullopt;
    return *it->second.asDictionary();
}

// The list is copied but its elements are shared: a mapping the caller changes is changed here
// too, while adding to the returned list has no effect until it is set again.
std::vector<std::shared_ptr<KerberosMapping>> LoginConfiguration::kerberosTicketMappings() const {
    std::lock_guard l(mappingsLock_);
    return mappings_;
}

void LoginConfiguration::setKerberosTicketMappings(std::vector<std::shared_ptr<KerberosMapping>> mappings) {
    std::lock_guard l(mappingsLock_);
    mappings_ = std::move(mappings);
}

}  // namespace outside::devicelogin
