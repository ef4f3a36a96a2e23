// The HTTP backend: an OpenAI-compatible chat-completions endpoint (any local or served model
// server speaking that API), over Outside/Base's URL sessions. No streaming.
//
// Each turn is one POST of <endpoint>/chat/completions with the model, the messages (system
// instructions, user prompts with PNG images as data URLs, the assistant's tool calls, the
// tool outputs), the tools as functions with JSON-schema parameters, the tool choice
// ("auto", "required", "none"), temperature, sampling, reasoning effort, token limit, and for
// a structured answer a "json_schema" response format. The API key, when there is one, goes
// only into the Authorization header; it is never logged. It goes over plain http only to this
// machine: the endpoint's host must resolve to loopback addresses alone (how the name reads
// counts for nothing), no proxy may stand in between, and requests go to the address the name
// resolved to when the backend was made. Redirects are reported, never followed.
//
// Optional fields (reasoning_effort, top_k, top_p, parallel_tool_calls) go only to a server
// that takes them: one answering HTTP 400 that it does not support one gets the request once
// more without it, and the backend leaves it out from then on (and logs that it does).
//
// The answer is outside input: at most `maximumResponseBytes`, parsed with a depth cap, and
// read by type. HTTP 429 is RateLimited (the Retry-After date, seconds or an HTTP date),
// 401 and 403 AuthorizationFailed, a context overflow (400 or 413 saying so)
// ContextLengthExceeded, a content filter SafetyRejected, other 4xx and 5xx ServerError, a
// transport failure NetworkError (naming which: no such host, no listener, an untrusted
// certificate, a cut answer, a redirect) or TimedOut, and an answer that is not what the
// protocol says MalformedResponse, naming what was wrong. A 429 or 503 with a Retry-After is
// sent again after the wait, up to three times, when the wait is at most 10 s and ends
// before the request's deadline; no other status is tried again.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/LanguageModel/ModelBackend.h"

namespace outside::lm {

struct ChatCompletionsConfiguration {
    // The API base; requests go to <endpoint>/chat/completions. http or https.
    std::string endpoint;
    std::string model;
    std::optional<crypto::SecureBytes> apiKey = {};
    // The longest one request may take, from connecting to the answer's last byte (and so the
    // longest the server may stay silent).
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(120);
    std::size_t maximumResponseBytes = std::size_t{8} << 20;
    std::optional<std::filesystem::path> additionalCertificateAuthorityFile = {};
};

class ChatCompletionsBackend : public LanguageModelBackend {
public:
    // Unavailable (Other) when the endpoint is not an http(s) URL or the model name is empty.
    static Result<std::shared_ptr<ChatCompletionsBackend>> make(ChatCompletionsConfiguration configuration);
    ~ChatCompletionsBackend() override;

    std::string modelName() const override;
    Availability availability() const override;
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override;

    const URL& chatCompletionsURL() const;

    // Whether `endpoint` can be an endpoint: an http or https URL with a host and no
    // credentials, query or fragment (the API key belongs in the secure item store, never in
    // the URL). Unavailable (Other) saying what is wrong.
    static Status checkEndpoint(std::string_view endpoint);

    // Asks the server for its models (GET <endpoint>/models, with the key), to tell whether
    // it answers: the HTTP status it gave, or the error that kept it from answering within
    // `deadline` (TimedOut), on any thread.
    void checkServer(std::chrono::milliseconds deadline, std::function<void(Result<int>)> completion);

    // The request body for `request` (JSON text): what complete() sends. `leftOut` names
    // optional fields (reasoning_effort, top_k, top_p, parallel_tool_calls) not to send.
    static Result<std::string> encodeRequestBody(const ModelRequest& request, std::string_view model,
                                                 const std::set<std::string>& leftOut = {});
    // The model's turn from an HTTP answer, or the error it stands for. `now` dates a
    // Retry-After given in seconds.
    static Result<ModelTurn> decodeResponse(const URLResponse& response, const Data& body, Date now,
                                            bool structured);

    struct Impl;

private:
    explicit ChatCompletionsBackend(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::lm
