// The single sign-on operation apart from the service that runs it: the headers a request
// sends, the authenticated response an answer's body completes, and the outcome the app sees
// for each answer the service can give. The controller turns the service's answers into these.
//
// Pure functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"

class HZAuthorization;
class HZAuthorizationSingleSignOnRequest;

struct HZSingleSignOnAnswer {
    struct DidNotHandle {};
    struct DidCancel {};
    struct DidComplete {};
    struct DidCompleteWithHeaders {
        outside::HTTPHeaderFields headers;
    };
    struct DidCompleteWithResponse {
        std::optional<outside::URLResponse> response;
        outside::Data body;
    };
    struct DidCompleteWithResult {
        std::optional<outside::HTTPHeaderFields> httpAuthorizationHeaders;
        std::optional<outside::URLResponse> httpResponse;
        outside::Data httpBody;
        std::vector<outside::Value> privateKeys;
    };
    struct DidCompleteWithError {
        outside::Error error;
    };
    std::variant<DidNotHandle, DidCancel, DidComplete, DidCompleteWithHeaders, DidCompleteWithResponse, DidCompleteWithResult,
                 DidCompleteWithError>
        kind;
};

namespace outside::keystile::singlesignon {

// The request's options in order (an option without a value sends ""), then "state", "nonce"
// and "scope" (the scopes joined by one space) when the request has them; a later name
// replaces an earlier one in its place.
outside::HTTPHeaderFields headersForRequest(const HZAuthorizationSingleSignOnRequest& request);

// The response with the entries of a JSON object body added to its header fields (the body
// wins on equal names; non-text values as their JSON text); the response unchanged when the
// body is not a non-empty JSON object.
std::optional<outside::URLResponse> authenticatedResponse(std::optional<outside::URLResponse> response, const outside::Data& body);

// What the app receives for an answer: an authorization for `url`, or an error of the public
// domain. `reportNotHandled`: apps built for the current behaviour, or a web authentication
// session, hear "not handled" (1003); older apps get an empty credential.
outside::Result<std::shared_ptr<HZAuthorization>> outcome(const HZSingleSignOnAnswer& answer, const outside::URL& url, bool reportNotHandled);

}  // namespace outside::keystile::singlesignon
