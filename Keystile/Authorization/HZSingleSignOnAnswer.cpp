#include "Keystile/Authorization/HZSingleSignOnAnswer.h"

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnCredential.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Outside/Base/Coding.h"

namespace outside::keystile::singlesignon {

namespace {

void setHeader(HTTPHeaderFields& headers, const std::string& name, std::string value) {
    for (auto& [existing, old] : headers)
        if (existing == name) {
            old = std::move(value);
            return;
        }
    headers.emplace_back(name, std::move(value));
}

std::shared_ptr<HZAuthorization> authorizationWith(const URL& url, std::shared_ptr<HZAuthorizationSingleSignOnCredential> credential) {
    return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationSingleSignOnProvider>(url), std::move(credential));
}

}  // namespace

HTTPHeaderFields headersForRequest(const HZAuthorizationSingleSignOnRequest& request) {
    HTTPHeaderFields headers;
    for (const auto& [name, value] : request.authorizationOptions()) setHeader(headers, name, value.value_or(""));
    if (auto state = request.state()) setHeader(headers, "state", *state);
    if (auto nonce = request.nonce()) setHeader(headers, "nonce", *nonce);
    if (auto scopes = request.requestedScopes()) {
        std::string joined;
        for (std::size_t i = 0; i < scopes->size(); ++i) joined += (i == 0 ? "" : " ") + (*scopes)[i];
        setHeader(headers, "scope", joined);
    }
    return headers;
}

std::optional<URLResponse> authenticatedResponse(std::optional<URLResponse> response, const Data& body) {
    auto parsed = json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    const Value::Dictionary* object = parsed ? parsed->asDictionary() : nullptr;
    // Without a response there is no address to give the merged one.
    if (!object || object->empty() || !response) return response;
    URLResponse merged = *response;
    merged.httpVersion = "HTTP/1.1";
    for (const auto& [name, value] : *object) {
        // The JSON value wins over the response's own field; one that is not text is no header
        // value and no credential field, so it only takes the response's field away.
        if (const auto* text = value.asString()) setHeader(merged.allHeaderFields, name, *text);
        else std::erase_if(merged.allHeaderFields, [&key = name](const auto& field) { return field.first == key; });
    }
    return merged;
}

Result<std::shared_ptr<HZAuthorization>> outcome(const HZSingleSignOnAnswer& answer, const URL& url, bool reportNotHandled) {
    using A = HZSingleSignOnAnswer;
    const auto invalid = [] { return HZMakeAuthorizationError(HZAuthorizationErrorCode::invalidResponse); };
    return std::visit(
        [&](const auto& kind) -> Result<std::shared_ptr<HZAuthorization>> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, A::DidNotHandle>) {
                if (reportNotHandled) return HZMakeAuthorizationError(HZAuthorizationErrorCode::notHandled);
                return authorizationWith(url, HZAuthorizationSingleSignOnCredential::emptyCredential());
            } else if constexpr (std::is_same_v<K, A::DidCancel>) {
                return HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled);
            } else if constexpr (std::is_same_v<K, A::DidComplete>) {
                return authorizationWith(url, HZAuthorizationSingleSignOnCredential::emptyCredential());
            } else if constexpr (std::is_same_v<K, A::DidCompleteWithHeaders>) {
                return invalid();
            } else if constexpr (std::is_same_v<K, A::DidCompleteWithResponse>) {
                auto response = authenticatedResponse(kind.response, kind.body);
                if (!response || !kind.response) return invalid();
                return authorizationWith(url, HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(std::move(response)));
            } else if constexpr (std::is_same_v<K, A::DidCompleteWithResult>) {
                if (kind.httpAuthorizationHeaders || !kind.httpResponse) return invalid();
                return authorizationWith(url, HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(
                                                  authenticatedResponse(kind.httpResponse, kind.httpBody), kind.privateKeys));
            } else {
                return HZAuthorizationErrorConversion::fromSingleSignOn(kind.error);
            }
        },
        answer.kind);
}

}  // namespace outside::keystile::singlesignon
