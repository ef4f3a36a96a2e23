/*
 * Turns typed calls into selector invocations on a transport, and the answers back into typed
 * results. Objects go out as keyed archives and endpoints as their identifier strings; an answer
 * is either an error or an array whose first element counts. Results reach the caller through
 * completions, except in the one query that blocks with a timeout. The reply lambdas capture a
 * completion, a promise or the shared failure handler but never the proxy, so a reply that comes
 * late does not touch a destroyed proxy.
 */
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"

#include <future>
#include <utility>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"

using outside::Error;
using outside::Result;
using outside::Value;

namespace {

// For answers that arrived but lack the expected shape; errors from the transport are passed on
// unchanged instead.
Error invalidResponse(std::string what) {
    return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, std::move(what));
}

// The context as the first invocation argument, or the archiving error.
Result<Value::Array> contextArguments(const JWXCredentialRequestContext& context) {
    auto archive = outside::KeyedArchiver::archivedData(context);
    if (!archive) return std::move(archive).error();
    return Value::Array{Value(std::move(*archive))};
}

}  // namespace

JWXAgentProxy::JWXAgentProxy() : transport_(JWXAgentTransport::makeDefault()) {}

// A null transport falls back to the default one, so the methods can use transport_ without a
// check.
JWXAgentProxy::JWXAgentProxy(std::shared_ptr<JWXAgentTransport> transport)
    : transport_(transport ? std::move(transport) : JWXAgentTransport::makeDefault()) {}

void JWXAgentProxy::performAuthorizationRequestsForContext(const JWXCredentialRequestContext& context,
                                                           ClearanceHandler handler) {
    // When archiving fails nothing is sent, and the handler runs on the calling thread before this
    // method returns. Callers must be ready for that, for instance by not holding a lock the
    // handler takes.
    auto arguments = contextArguments(context);
    if (!arguments) {
        handler(nullptr, arguments.error());
        return;
    }
    transport_->invoke(JWXAgentSelector::performAuthorizationRequests, std::move(*arguments),
                       [handler = std::move(handler)](Result<Value::Array> reply) {
        if (!reply) return handler(nullptr, reply.error());
        // An empty answer and a first element that is not a string both end as a null pointer, so
        // the next test covers them together with the empty identifier.
        const std::string* identifier = reply->empty() ? nullptr : reply->front().asString();
        if (identifier == nullptr || identifier->empty())
            return handler(nullptr, invalidResponse("The agent answered without a listener endpoint."));
        handler(std::make_shared<JWXListenerEndpoint>(JWXListenerEndpoint{*identifier}), std::nullopt);
    });
}

void JWXAgentProxy::performAutoFillAuthorizationRequestsForContext(const JWXCredentialRequestContext& context,
                                                                   CredentialCompletion completion) {
    performWithCredentialReply(JWXAgentSelector::performAutoFillAuthorizationRequests, context, std::move(completion));
}

void JWXAgentProxy::performSilentAuthorizationRequestsForContext(const JWXCredentialRequestContext& context,
                                                                 CredentialCompletion completion) {
    performWithCredentialReply(JWXAgentSelector::performSilentAuthorizationRequests, context, std::move(completion));
}

// Common path of the AutoFill and silent requests, which differ only in the selector. An archiving
// error reaches the completion before this returns, as in
// performAuthorizationRequestsForContext().
void JWXAgentProxy::performWithCredentialReply(std::string_view selector, const JWXCredentialRequestContext& context,
                                               CredentialCompletion completion) {
    auto arguments = contextArguments(context);
    if (!arguments) {
        completion(nullptr, arguments.error());
        return;
    }
    transport_->invoke(selector, std::move(*arguments), [completion = std::move(completion)](Result<Value::Array> reply) {
        deliverCredential(std::move(reply), completion);
    });
}

// Calls the completion exactly once on each path: with the transport's error, with an invalid
// response when the first element is no data or does not decode, or with the credential and no
// error. Also used for the answer to userSelectedLoginChoice().
void JWXAgentProxy::deliverCredential(Result<Value::Array> reply, const CredentialCompletion& completion) {
    if (!reply) return completion(nullptr, reply.error());
    const outside::Data* archive = reply->empty() ? nullptr : reply->front().asData();
    if (archive == nullptr) return completion(nullptr, invalidResponse("The agent answered without a credential."));
    // The bytes come from another process, so decoding is limited to the credential classes.
    auto credential = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(
        *archive, JWXCredentialProtocol::allowedClasses());
    if (!credential) {
        // The decoder's own error is kept underneath, so the reason for the failure is not lost
        // behind the general message.
        Error e = invalidResponse("The agent's credential does not decode.");
        e.setUnderlyingError(credential.error());
        return completion(nullptr, std::move(e));
    }
    completion(std::move(*credential), std::nullopt);
}

void JWXAgentProxy::cancelCurrentRequest() {
    // A null reply makes this fire and forget: the caller learns neither of success nor of
    // failure.
    transport_->invoke(JWXAgentSelector::cancelCurrentRequest, {}, nullptr);
}

void JWXAgentProxy::getPasskeysDataForRelyingParty(
    const std::string& relyingParty,
    std::function<void(std::optional<Value::Array>, std::optional<Error>)> completion) {
    transport_->invoke(JWXAgentSelector::getPasskeysData, {Value(relyingParty)},
                       [completion = std::move(completion)](Result<Value::Array> reply) {
        if (!reply) return completion(std::nullopt, reply.error());
        // No passkeys and no answer are kept apart: an answer holding an empty list completes with
        // that empty list, while an answer with no elements, or with something other than a list
        // first, completes with an error.
        const Value::Array* records = reply->empty() ? nullptr : reply->front().asArray();
        if (records == nullptr) return completion(std::nullopt, invalidResponse("The agent answered without passkey data."));
        completion(*records, std::nullopt);
    });
}

void JWXAgentProxy::deletePasskeyForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                 ErrorCompletion completion) {
    transport_->invoke(JWXAgentSelector::deletePasskey, {Value(relyingParty), Value(credentialID)},
                       [completion = std::move(completion)](Result<Value::Array> reply) {
        // Success is any answer that is not an error; its contents are not looked at.
        completion(reply ? std::nullopt : std::optional<Error>(reply.error()));
    });
}

void JWXAgentProxy::deleteAllPasskeysForRelyingParty(const std::string& relyingParty, ErrorCompletion completion) {
    transport_->invoke(JWXAgentSelector::deleteAllPasskeys, {Value(relyingParty)},
                       [completion = std::move(completion)](Result<Value::Array> reply) {
        completion(reply ? std::nullopt : std::optional<Error>(reply.error()));
    });
}

namespace {

// A request without arguments answered with an error or nothing.
void invokeWithError(JWXAgentTransport& transport, std::string_view selector, JWXAgentProxy::ErrorCompletion completion) {
    transport.invoke(selector, {}, [completion = std::move(completion)](Result<Value::Array> reply) {
        if (completion) completion(reply ? std::nullopt : std::optional<Error>(reply.error()));
    });
}

}  // namespace

void JWXAgentProxy::openCredentialProviderAppSettingsWithCompletionHandler(ErrorCompletion completion) {
    invokeWithError(*transport_, JWXAgentSelector::openCredentialProviderAppSettings, std::move(completion));
}

void JWXAgentProxy::openVerificationCodeAppSettingsWithCompletionHandler(ErrorCompletion completion) {
    invokeWithError(*transport_, JWXAgentSelector::openVerificationCodeAppSettings, std::move(completion));
}

void JWXAgentProxy::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completion) {
    transport_->invoke(JWXAgentSelector::requestToTurnOnCredentialProviderExtension, {}, [completion = std::move(completion)](Result<Value::Array> reply) {
        // An error, an empty answer and a value that is not a Boolean all come out as false, since
        // this completion has no way to carry an error.
        const auto isOn = reply && !reply->empty() ? reply->front().asBool() : std::nullopt;
        if (completion) completion(isOn.value_or(false));
    });
}

void JWXAgentProxy::preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler(
    std::function<void(bool, std::optional<Error>)> completion) {
    transport_->invoke(JWXAgentSelector::preflightCanCreatePasskey, {},
                       [completion = std::move(completion)](Result<Value::Array> reply) {
        if (!reply) return completion(false, reply.error());
        // A missing decision must not pass for a no: only a real Boolean is delivered without an
        // error, and everything else comes with one.
        const auto answer = reply->empty() ? std::nullopt : reply->front().asBool();
        if (!answer) return completion(false, invalidResponse("The agent answered without a decision."));
        completion(*answer, std::nullopt);
    });
}

namespace {

// Gives an empty Value when there are no options or they do not archive. The argument keeps its
// place that way, and the count matches the one declared for the selector.
Value testOptionsArgument(const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    if (!testOptions) return Value();
    auto archive = outside::KeyedArchiver::archivedData(*testOptions);
    return archive ? Value(std::move(*archive)) : Value();
}

}  // namespace

void JWXAgentProxy::browserPasskeysForRelyingParty(const std::string& relyingParty,
                                                   const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions,
                                                   std::function<void(Value::Array)> completion) {
    transport_->invoke(JWXAgentSelector::browserPasskeys, {Value(relyingParty), testOptionsArgument(testOptions)},
                       [completion = std::move(completion)](Result<Value::Array> reply) {
        // The completion takes only a list, so a failure looks the same to the caller as a relying
        // party without passkeys.
        const Value::Array* records = reply && !reply->empty() ? reply->front().asArray() : nullptr;
        completion(records != nullptr ? *records : Value::Array{});
    });
}

// Blocks the calling thread until the answer or the timeout. Called on the queue that delivers the
// replies, it would hold up its own answer and return false after the full timeout. False
// therefore means no, an error or no answer in time.
bool JWXAgentProxy::isDeviceConfiguredForPasskeysWithTestOptions(const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions,
                                                                 std::chrono::milliseconds timeout) {
    // Shared with the reply, which may come after this call has given up.
    auto answer = std::make_shared<std::promise<bool>>();
    // The future is taken before the call goes out, because the reply may already come while
    // invoke() is running.
    auto future = answer->get_future();
    transport_->invoke(JWXAgentSelector::isDeviceConfiguredForPasskeys, {testOptionsArgument(testOptions)},
                       [answer](Result<Value::Array> reply) {
        const auto configured = reply && !reply->empty() ? reply->front().asBool() : std::nullopt;
        // The promise accepts one value, and a second set_value() would throw, so this relies on
        // the transport replying once. With a timeout of 500 ms and a reply after 700 ms, the
        // caller has already left with false and the value goes into a promise that only this
        // lambda still holds.
        answer->set_value(configured.value_or(false));
    });
    if (future.wait_for(timeout) != std::future_status::ready) return false;
    return future.get();
}

// Talks to the service named by the endpoint instead of the default one. The failure handler sits
// behind a shared pointer so that all pending replies see the same one and notice when it has been
// used.
JWXAgentProxy::JWXAgentProxy(const JWXListenerEndpoint& endpoint, outside::log::Activity activity, std::function<void()> failureHandler)
    : transport_(JWXAgentTransport::makeForService(endpoint.identifier)),
      activity_(std::move(activity)),
      failureHandler_(std::make_shared<std::function<void()>>(std::move(failureHandler))) {}

namespace {

// A reply that only says whether the agent was reached: a failure calls the handler, once.
JWXAgentTransport::Reply failureReply(const std::shared_ptr<std::function<void()>>& handler) {
    return [handler](Result<Value::Array> reply) {
        if (reply || !handler || !*handler) return;
        // The handler is emptied before it is called. If two requests are pending and both fail,
        // the first failure runs it and the second finds it empty and returns; the same holds when
        // the handler itself causes another failure. The local copy keeps the function alive while
        // it runs.
        auto call = std::exchange(*handler, nullptr);
        call();
    };
}

// No error becomes an empty Value, which keeps the argument's place in the call.
Value errorValue(const std::optional<Error>& error) {
    return error ? Value(*error) : Value();
}

}  // namespace

void JWXAgentProxy::beginAuthorizationForApplicationIdentifier(const std::string& applicationIdentifier, const JWXListenerEndpoint& fromEndpoint) {
    // The agent's answer carries no result for the caller; only a failure has an effect, through
    // the shared handler.
    transport_->invoke(JWXAgentSelector::beginAuthorizationForApplicationIdentifier, {Value(applicationIdentifier), Value(fromEndpoint.identifier)},
                       failureReply(failureHandler_));
}

void JWXAgentProxy::beginCABLEPresentationForOperationUUID(const outside::UUID& operationUUID, const JWXListenerEndpoint& viewServiceEndpoint) {
    transport_->invoke(JWXAgentSelector::beginCABLEPresentation, {Value(operationUUID.uuidString()), Value(viewServiceEndpoint.identifier)},
                       failureReply(failureHandler_));
}

void JWXAgentProxy::userSelectedLoginChoice(const JWXLoginChoicePtr& loginChoice, const std::shared_ptr<JWXLocalAuthenticationContext>& authenticatedContext,
                                            CredentialCompletion completion) {
    // The kind goes along as a plain number, with -1 for no choice. With neither a choice nor a
    // context the call carries -1, false and two empty values, still four arguments as the
    // interface declares.
    const auto kind = loginChoice ? static_cast<std::int64_t>(loginChoice->loginChoiceKind()) : std::int64_t{-1};
    // The choice travels as its keyed archive (the agent finds which of the choices it offered
    // it is), the authentication as its externalized bytes.
    Value choice;
    // The cast gives null for a missing choice as well as for one that cannot be archived; then,
    // or when archiving fails, the argument stays empty and only the kind describes the choice.
    if (const auto* coded = dynamic_cast<const outside::SecureCoding*>(loginChoice.get()))
        if (auto bytes = outside::KeyedArchiver::archivedData(*coded)) choice = Value(std::move(*bytes));
    Value authenticated = authenticatedContext ? Value(authenticatedContext->externalizedContext()) : Value();
    transport_->invoke(JWXAgentSelector::userSelectedLoginChoice,
                       {Value(kind), Value(authenticatedContext != nullptr), std::move(choice), std::move(authenticated)},
                       [completion = std::move(completion)](Result<Value::Array> reply) { deliverCredential(std::move(reply), completion); });
}

void JWXAgentProxy::requestCompletedWithCredential(const std::shared_ptr<const JWXCredentialProtocol>& credential, const std::optional<Error>& error) {
    // Stays empty when there is no credential or it does not archive. The error travels beside it
    // as the second argument, so a request that ended without a credential is reported by the same
    // call.
    Value archived;
    if (credential)
        if (auto bytes = outside::KeyedArchiver::archivedData(*credential)) archived = Value(std::move(*bytes));
    transport_->invoke(JWXAgentSelector::requestCompleted, {std::move(archived), errorValue(error)}, failureReply(failureHandler_));
}
