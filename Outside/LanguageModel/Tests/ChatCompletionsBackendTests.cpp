/*
 * Drives language model sessions through the chat completions backend against local HTTP servers,
 * and checks both the requests those servers receive and the results or errors that come back. A
 * test queues the server's answers first, then starts a response and blocks until its callback
 * delivers a Result. Queued answers are taken in order, one per request, so the order of queueing
 * is part of what a test says. Sessions share the fixture's echo tool, which records the texts it
 * was called with. Refused configurations and the encoding of request bodies are checked without a
 * request being sent.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/Log/Log.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/Tests/Helpers/AnswerWaiting.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"
#include "Outside/LanguageModel/Tests/Helpers/MockChatServer.h"
#include "Outside/LanguageModel/Tests/Helpers/RawHTTPServer.h"

using namespace outside;
using namespace outside::lm;
using namespace std::chrono_literals;
using outside::lm::testing::EchoTool;
using outside::lm::testing::MockChatServer;
using outside::lm::testing::RawHTTPServer;
using outside::lm::testing::Relevancy;
using outside::lm::testing::waitForAnswer;

namespace {

// GoogleTest builds a new fixture for each test, so queued answers, recorded requests and the echo
// tool's record do not carry over from one test to the next.
class ChatCompletionsTest : public ::testing::Test {
protected:
    std::shared_ptr<LanguageModelSession> session(ChatCompletionsConfiguration configuration = {}) {
        return sessionAt(server.endpoint(), std::move(configuration));
    }

    std::shared_ptr<LanguageModelSession> sessionAt(std::string endpoint, ChatCompletionsConfiguration configuration = {},
                                                    LanguageModelSession::Configuration c = {}) {
        // Endpoint and model are overwritten here, whatever the caller put in them; the key,
        // time-outs and limits of the configuration pass through unchanged.
        configuration.endpoint = std::move(endpoint);
        configuration.model = "local-model";
        auto backend = ChatCompletionsBackend::make(std::move(configuration));
        EXPECT_TRUE(backend) << backend.error().debugDescription();
        // Model, tools and instructions are replaced too, so a caller can use the session
        // configuration only for its other fields, such as the response time-out.
        c.model = LanguageModel::make(*backend);
        c.tools = {echo};
        c.instructions = "You help.";
        return *LanguageModelSession::make(std::move(c));
    }

    // Turns a callback-style call into a returned Result: start receives the callback to hand on.
    // Answer cannot be deduced from start, so each caller names it.
    template <typename Answer, typename Start>
    Result<Answer> wait(Start start) {
        return waitForAnswer<Answer>(std::move(start));
    }

    // The lambda moves the prompt out when it runs, so it is good for one call only.
    Result<Response> respond(LanguageModelSession& s, Prompt prompt, GenerationOptions options = {}) {
        return wait<Response>([&](auto done) { s.respond(std::move(prompt), options, done); });
    }

    // ASSERT macros return void and cannot be used in a function with a result, so an unexpected
    // success is recorded with EXPECT and a default Error is handed back for the caller's own
    // checks to run on.
    Error failure(Result<Response> r) {
        EXPECT_FALSE(r);
        return r ? Error() : r.error();
    }

    MockChatServer server;
    // Shared with the sessions, so a test can ask afterwards which texts reached the tool.
    std::shared_ptr<EchoTool> echo = std::make_shared<EchoTool>();
};

// Sets an environment variable for a test's life.
class ScopedEnvironment {
public:
    // setenv copies the value, so a temporary string will do. The name is kept only as a pointer
    // for the destructor and must outlive the object, as a string literal does.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnvironment() { ::unsetenv(name_); }

private:
    const char* name_;
};

// The length is what the head claims, not something measured. That lets a test announce 500 bytes
// and send fewer.
std::string httpHead(std::string_view status, std::size_t length) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace

// One response takes three requests here: a tool call with broken arguments, a corrected call,
// then the text that ends it. The requests are compared afterwards, because each repeats the
// conversation so far and shows what the session recorded.
TEST_F(ChatCompletionsTest, RunsToolCallTurnsOverHTTPAndRecoversFromAMalformedCall) {
    server.answerToolCall("call_a", "echo", R"({"text": )");           // malformed: the model is told
    server.answerToolCall("call_b", "echo", R"({"text": "hello"})");
    server.answerText("It said hello.");
    ChatCompletionsConfiguration configuration;
    configuration.apiKey = crypto::SecureBytes{'s', 'k', '-', '1'};
    auto s = session(configuration);
    GenerationOptions options;
    options.toolChoice = ToolChoice::Required;
    options.temperature = 0.25;
    options.thoughtBudget = ThoughtBudget::Low;
    options.maximumResponseTokens = 300;
    auto r = respond(*s, Prompt("Say hello").addPNGImage(std::make_shared<const Data>(Data{0x89, 'P', 'N', 'G'})), options);
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->text, "It said hello.");
    // Only the second call reaches the tool; the one with broken arguments is answered with an
    // error without running it.
    EXPECT_EQ(echo->seen(), std::vector<std::string>{"hello"});
    EXPECT_EQ(s->metrics().usage, (TokenUsage{33, 6}));

    // A missing request would make the indexing below invalid, so the count is asserted before any
    // of the three is read.
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].authorization, "Bearer sk-1");
    const auto& first = seen[0].body;
    EXPECT_EQ(first["model"], "local-model");
    EXPECT_EQ(first["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "You help."}}));
    EXPECT_EQ(first["messages"][1]["role"], "user");
    EXPECT_EQ(first["messages"][1]["content"][0], (nlohmann::json{{"type", "text"}, {"text", "Say hello"}}));
    // The four image bytes become eight base64 characters: 0x89 'P' 'N' gives "iVBO", and the
    // single byte 'G' left over gives "Rw==" with its padding.
    EXPECT_EQ(first["messages"][1]["content"][1]["image_url"]["url"], "data:image/png;base64,iVBORw==");
    EXPECT_EQ(first["tools"][0]["function"]["name"], "echo");
    EXPECT_EQ(first["tools"][0]["function"]["parameters"]["required"], nlohmann::json::array({"text"}));
    EXPECT_EQ(first["tool_choice"], "required");
    EXPECT_EQ(first["parallel_tool_calls"], false);
    EXPECT_EQ(first["temperature"], 0.25);
    EXPECT_EQ(first["reasoning_effort"], "low");
    EXPECT_EQ(first["max_tokens"], 300);
    // A plain text answer must not ask for a format; only a typed response sends response_format,
    // as the structured answer test shows.
    EXPECT_FALSE(first.contains("response_format"));

    // The second request carries the malformed call, its arguments as a JSON object naming the
    // error (a server that parses them would refuse the broken text), and what was wrong with
    // it; only the first turn of a response must call a tool.
    const auto& second = seen[1].body["messages"];
    // Were "required" repeated on later turns, the model would have to call a tool each time and
    // could not finish with text.
    EXPECT_EQ(seen[1].body["tool_choice"], "auto");
    // Four messages: system, user, the assistant's broken call, and the tool's reply to it. The
    // corrected call and its reply bring the third request to six, which puts the last reply at
    // index 5.
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[2]["tool_calls"][0]["function"]["arguments"], R"({"error":"the arguments were not a JSON object"})");
    EXPECT_EQ(second[3]["role"], "tool");
    EXPECT_EQ(second[3]["tool_call_id"], "call_a");
    EXPECT_NE(second[3]["content"].get<std::string>().find("not valid JSON"), std::string::npos);
    const auto& third = seen[2].body["messages"];
    ASSERT_EQ(third.size(), 6u);
    EXPECT_EQ(third[5], (nlohmann::json{{"role", "tool"}, {"tool_call_id", "call_b"}, {"content", "hello"}}));
}

// The type given to respond decides both the schema sent with the request and how the answer is
// read. The first answer fits it. The second is valid JSON with a string where the schema has a
// boolean, so it must fail as invalid content, not as a malformed response.
TEST_F(ChatCompletionsTest, AsksForAndReadsAStructuredAnswer) {
    server.answerText(R"({"relevant": true})");
    server.answerText(R"({"relevant": "very"})");
    auto s = session();
    auto verdict = wait<Relevancy>([&](auto done) { s->respond<Relevancy>("Relevant?", {}, done); });
    ASSERT_TRUE(verdict) << verdict.error().debugDescription();
    EXPECT_TRUE(verdict->relevant);
    // Taken by value, so the JSON stays usable however long the result of seen() lives.
    const auto format = server.seen()[0].body["response_format"];
    EXPECT_EQ(format["type"], "json_schema");
    EXPECT_EQ(format["json_schema"]["name"], "Relevancy_check");
    EXPECT_EQ(format["json_schema"]["schema"]["properties"]["relevant"]["type"], "boolean");
    auto wrong = wait<Relevancy>([&](auto done) { s->respond<Relevancy>("Again?", {}, done); });
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(isLanguageModelError(wrong.error(), LanguageModelErrorCode::InvalidGeneratedContent));
}

// Each row pairs one server answer with the error code it must become and a fragment of the
// message shown for it.
TEST_F(ChatCompletionsTest, MapsFailedAnswersToTheRuntimesErrors) {
    struct Case {
        MockChatServer::Answer answer;
        LanguageModelErrorCode code;
        std::string words;
    };
    // Opens a completion up to the value of "message". A row adds the message object and closes
    // the choice, the list and the document, so finish_reason can stand beside the message where a
    // row needs it.
    const std::string ok = R"({"choices":[{"message":)";
    // The status alone does not settle a 400: the first such row is recognised by its code, the
    // third has nothing but the wording of its message to go by, and a code with no mapping stays
    // a server error that quotes it. A 413 needs no readable body. With status 200 the body
    // decides, and the position of a bad tool call is counted from 1. The last row is balanced
    // brackets, 200 deep, which is valid JSON by its grammar but must be refused all the same.
    const Case cases[] = {
        {{401, R"({"error":{"message":"bad key"}})"}, LanguageModelErrorCode::AuthorizationFailed, "HTTP 401"},
        {{403, ""}, LanguageModelErrorCode::AuthorizationFailed, "HTTP 403"},
        {{400, R"({"error":{"message":"x","type":"invalid_request_error","code":"context_length_exceeded"}})"},
         LanguageModelErrorCode::ContextLengthExceeded, "context"},
        {{400, R"({"error":{"message":"the request exceeds the available context size","type":"exceed_context_size_error"}})"},
         LanguageModelErrorCode::ContextLengthExceeded, "context"},
        {{400, R"({"object":"error","message":"This model's maximum context length is 4096 tokens."})"},
         LanguageModelErrorCode::ContextLengthExceeded, "context"},
        {{413, "too big"}, LanguageModelErrorCode::ContextLengthExceeded, "context"},
        {{400, R"({"error":{"code":"content_filter","message":"no"}})"}, LanguageModelErrorCode::SafetyRejected, "unsafe"},
        {{400, R"({"error":{"code":"invalid_value","message":"no"}})"}, LanguageModelErrorCode::ServerError, "HTTP 400 (invalid_value)"},
        {{503, "busy"}, LanguageModelErrorCode::ServerError, "HTTP 503"},
        {{200, "<html>"}, LanguageModelErrorCode::MalformedResponse, "is not JSON"},
        {{200, "[]"}, LanguageModelErrorCode::MalformedResponse, "has no choices"},
        {{200, R"({"choices":[]})"}, LanguageModelErrorCode::MalformedResponse, "has no choices"},
        {{200, R"({"choices":[{"text":"hi"}]})"}, LanguageModelErrorCode::MalformedResponse, "has no message"},
        {{200, ok + R"({"content":7}}]})"}, LanguageModelErrorCode::MalformedResponse, "not text"},
        {{200, ok + R"({"tool_calls":{}}}]})"}, LanguageModelErrorCode::MalformedResponse, "not a list"},
        {{200, ok + R"({"tool_calls":[{"id":"1","function":{"arguments":"{}"}}]}}]})"},
         LanguageModelErrorCode::MalformedResponse, "tool call 1 without a function name"},
        {{200, ok + R"({"content":"partial"},"finish_reason":"length"}]})"}, LanguageModelErrorCode::MaximumTokensReached, "token limit"},
        {{200, ok + R"({"content":""},"finish_reason":"content_filter"}]})"}, LanguageModelErrorCode::SafetyRejected, "content filter"},
        {{200, ok + R"({"content":null,"refusal":"I can't"}}]})"}, LanguageModelErrorCode::SafetyRejected, "refused"},
        {{200, std::string(200, '[') + std::string(200, ']')}, LanguageModelErrorCode::MalformedResponse, "is not JSON"},
    };
    // One session serves every row, so the loop also shows that a failed response leaves it able
    // to take the next prompt.
    auto s = session();
    for (const auto& c : cases) {
        // One answer per row is enough: no row has a Retry-After header, so even the 503 is not
        // tried again and nothing is left queued for the next row.
        server.answer(c.answer);
        auto error = failure(respond(*s, "hi"));
        EXPECT_TRUE(isLanguageModelError(error, c.code)) << c.answer.status << " " << c.answer.body << " -> " << error.debugDescription();
        EXPECT_NE(error.localizedDescription().find(c.words), std::string::npos) << c.answer.body << " -> " << error.localizedDescription();
    }
}

// Retry-After comes either as a number of seconds or as an HTTP date, and both must end up as a
// point in time on the error. A value that is neither still gives a rate limit error, only without
// a date.
TEST_F(ChatCompletionsTest, RateLimitsCarryTheRetryAfterDate) {
    auto s = session();
    server.answer({429, R"({"error":{"message":"slow down"}})", {{"Retry-After", "30"}}});
    // The backend reads the clock somewhere between these two readings, so the date must lie
    // between before + 30 s and after + 30 s. An exact comparison would depend on how long the
    // request took.
    const Date before = dispatch::wallNow();
    auto seconds = failure(respond(*s, "a"));
    const Date after = dispatch::wallNow();
    ASSERT_TRUE(isLanguageModelError(seconds, LanguageModelErrorCode::RateLimited)) << seconds.debugDescription();
    ASSERT_TRUE(retryAfterDate(seconds));
    EXPECT_GE(*retryAfterDate(seconds), before.addingSeconds(30));
    EXPECT_LE(*retryAfterDate(seconds), after.addingSeconds(30));

    server.answer({429, "", {{"Retry-After", "Wed, 21 Oct 2037 07:28:00 GMT"}}});
    auto date = failure(respond(*s, "b"));
    ASSERT_TRUE(retryAfterDate(date));
    // An absolute date does not depend on when the answer arrived, so it can be compared exactly.
    EXPECT_EQ(retryAfterDate(date)->iso8601(), "2037-10-21T07:28:00Z");

    server.answer({429, "", {{"Retry-After", "soon"}}});
    auto unreadable = failure(respond(*s, "c"));
    EXPECT_TRUE(isLanguageModelError(unreadable, LanguageModelErrorCode::RateLimited));
    EXPECT_FALSE(retryAfterDate(unreadable));
}

// Both limits are set on one session: the first request runs into the time limit, and the second,
// on the same session, into the size limit.
TEST_F(ChatCompletionsTest, ASlowAnswerTimesOutAndAnOversizedOneIsRefused) {
    ChatCompletionsConfiguration configuration;
    configuration.requestTimeout = 300ms;
    configuration.maximumResponseBytes = 4096;
    auto s = session(configuration);
    server.answer({200, "", {}, true});
    auto slow = failure(respond(*s, "a"));
    EXPECT_TRUE(isLanguageModelError(slow, LanguageModelErrorCode::TimedOut)) << slow.debugDescription();

    // The braces build {"choices":[{"message":{"content":"xxx..."}}]}, an answer that would be
    // accepted if it were shorter. Its text alone is 10000 bytes against a limit of 4096, so size
    // is the only ground for refusing it.
    nlohmann::json big = {{"choices", {{{"message", {{"content", std::string(10000, 'x')}}}}}}};
    server.answer({200, big.dump()});
    auto oversized = failure(respond(*s, "b"));
    EXPECT_TRUE(isLanguageModelError(oversized, LanguageModelErrorCode::MalformedResponse)) << oversized.debugDescription();
}

// These are refused by make itself, before there is a session or a request, and the message has to
// say what is wrong with the endpoint.
TEST_F(ChatCompletionsTest, RefusesUnusableConfigurations) {
    struct Case {
        std::string endpoint;
        bool withKey;
        std::string words;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/v1", false, "not an http or https URL"},
        {"not a url", false, "not an http or https URL"},
        {"http://user:pw@127.0.0.1/v1", false, "holds credentials"},
        {"http://127.0.0.1/v1?key=1", false, "query"},
        {"http://models.example/v1", true, "only over https"},
    };
    for (const auto& c : cases) {
        ChatCompletionsConfiguration configuration;
        configuration.endpoint = c.endpoint;
        configuration.model = "m";
        // Only the last row carries a key. The others must be refused for the URL alone, while
        // that one is refused for sending a key over plain http to a host that is not this
        // machine.
        if (c.withKey) configuration.apiKey = crypto::SecureBytes{'k'};
        auto backend = ChatCompletionsBackend::make(configuration);
        ASSERT_FALSE(backend) << c.endpoint;
        EXPECT_NE(backend.error().localizedDescription().find(c.words), std::string::npos) << backend.error().localizedDescription();
    }
    // One configuration is changed step by step: without a model it is refused, with a line break
    // in the key it is refused, and with a plain key it is accepted. A line break would end the
    // Authorization header early and start another line.
    ChatCompletionsConfiguration noModel;
    noModel.endpoint = "https://models.example/v1/";
    EXPECT_FALSE(ChatCompletionsBackend::make(noModel));
    noModel.model = "m";
    noModel.apiKey = crypto::SecureBytes{'k', '\n', 'x'};
    EXPECT_FALSE(ChatCompletionsBackend::make(noModel));
    noModel.apiKey = crypto::SecureBytes{'k'};
    auto remote = ChatCompletionsBackend::make(noModel);
    ASSERT_TRUE(remote);
    // The endpoint was given with a trailing slash, and the joined URL must not double it.
    EXPECT_EQ((*remote)->chatCompletionsURL().absoluteString(), "https://models.example/v1/chat/completions");
}

TEST_F(ChatCompletionsTest, TransportFailuresSayWhichTheyWere) {
    RawHTTPServer raw;
    RawHTTPServer tls(true);
    const std::string cut = R"({"choices":[{"message":{"content":"the answer)";
    // The head promises 500 bytes, but only 45 follow before the reply ends, so the client must
    // notice that the body is incomplete and not try to parse what came.
    raw.reply([&](const RawHTTPServer::Send& send, const auto&) { send(httpHead("200 OK", 500) + cut); });
    // At 50 ms a byte, the 700 ms limit passes after about 14 bytes. A limit on silence alone
    // would never fire, as each byte would restart it. The loop ends by itself after 600 bytes,
    // about 30 s, or sooner once the server is stopping or a send fails.
    raw.reply([&](const RawHTTPServer::Send& send, const std::function<bool()>& stopping) {
        // A byte at a time, each well within the silence the time-out allows, never ending.
        if (!send(httpHead("200 OK", 100000))) return;
        for (int i = 0; i < 600 && !stopping(); ++i) {
            if (!send(" ")) return;
            std::this_thread::sleep_for(50ms);
        }
    });
    // The redirect points back to the URL that was asked, so a client that followed it would show
    // up as a second request in the server's record.
    server.answer({307, "", {{"Location", server.endpoint() + "/chat/completions"}}});
    struct Case {
        std::string what;
        std::string endpoint;
        LanguageModelErrorCode code;
        std::string words;
        // Only the trickled body waits for the time-out; the others must not reach it, however
        // slowly a loaded machine makes the handshake.
        std::chrono::milliseconds timeout = 30s;
    };
    // The first two rows use the same server and take its replies in the order they were queued
    // above, so these rows and the calls to raw.reply must be reordered together.
    const Case cases[] = {
        {"a cut body", raw.endpoint(), LanguageModelErrorCode::NetworkError, "broke before its answer was complete"},
        {"a trickled body", raw.endpoint(), LanguageModelErrorCode::TimedOut, "did not answer in time", 700ms},
        {"a redirect loop", server.endpoint(), LanguageModelErrorCode::NetworkError, "redirect"},
        {"an untrusted certificate", tls.endpoint(), LanguageModelErrorCode::NetworkError, "certificate is not trusted"},
        {"nothing listening", "http://127.0.0.1:9/v1", LanguageModelErrorCode::NetworkError, "nothing accepts connections"},
    };
    for (const auto& c : cases) {
        ChatCompletionsConfiguration configuration;
        configuration.requestTimeout = c.timeout;
        auto s = sessionAt(c.endpoint, configuration);
        auto error = failure(respond(*s, "hi"));
        EXPECT_TRUE(isLanguageModelError(error, c.code)) << c.what << " -> " << error.debugDescription();
        EXPECT_NE(error.localizedDescription().find(c.words), std::string::npos) << c.what << " -> " << error.localizedDescription();
    }
    // Only the redirect row talks to this server, so a count of one means its single request was
    // not followed by another.
    EXPECT_EQ(server.seen().size(), 1u) << "a redirect is never followed";
}

TEST_F(ChatCompletionsTest, RetriesARateLimitOrAnUnavailableServerThatSaysWhenAndNothingElse) {
    // The first answer is always followed by a queued "ok", so the number of requests tells
    // whether a retry happened. The code applies only to rows that are not retried.
    struct Case {
        MockChatServer::Answer first;
        bool retried;
        LanguageModelErrorCode code = LanguageModelErrorCode::ServerError;
        std::chrono::milliseconds responseTimeout = std::chrono::minutes(30);
    };
    const std::string busy = R"({"error":{"message":"busy"}})";
    // A retry needs both a status of 429 or 503 and a Retry-After header: the header does not help
    // a 500 or a 400, and neither 429 nor 503 is retried without it. The wait must be acceptable
    // as well. 30 seconds is turned down although the response has 30 minutes, and 2 seconds does
    // not fit into a deadline of 1500 ms.
    const Case cases[] = {
        {{429, busy, {{"Retry-After", "0"}}}, true},
        {{503, busy, {{"Retry-After", "0"}}}, true},
        {{503, busy}, false},
        {{500, busy, {{"Retry-After", "0"}}}, false},
        {{400, busy, {{"Retry-After", "0"}}}, false},
        {{429, busy}, false, LanguageModelErrorCode::RateLimited},
        {{429, busy, {{"Retry-After", "30"}}}, false, LanguageModelErrorCode::RateLimited},
        // The wait would end past the response's deadline.
        {{429, busy, {{"Retry-After", "2"}}}, false, LanguageModelErrorCode::RateLimited, 1500ms},
    };
    for (const auto& c : cases) {
        // A server of its own for each row, because a row without a retry leaves its "ok" in the
        // queue, where the next row would receive it.
        MockChatServer local;
        local.answer(c.first);
        local.answerText("ok");
        LanguageModelSession::Configuration sessionConfiguration;
        sessionConfiguration.responseTimeout = c.responseTimeout;
        auto s = sessionAt(local.endpoint(), {}, sessionConfiguration);
        auto r = respond(*s, "hi");
        const std::string what = std::to_string(c.first.status) + (c.first.headers.empty() ? "" : " Retry-After " + c.first.headers[0].second);
        EXPECT_EQ(local.seen().size(), c.retried ? 2u : 1u) << what;
        if (c.retried) {
            ASSERT_TRUE(r) << what << " -> " << r.error().debugDescription();
            EXPECT_EQ(r->text, "ok");
        } else {
            EXPECT_TRUE(isLanguageModelError(failure(std::move(r)), c.code)) << what;
        }
    }
}

// The server's error names the field it does not take. The backend must repeat the request without
// it inside the same response, and leave it out of the next one too, though the options still ask
// for it.
TEST_F(ChatCompletionsTest, AnOptionalFieldTheServerRefusesIsLeftOutFromThenOn) {
    server.answer({400, R"({"error":{"message":"Unsupported parameter: 'reasoning_effort' is not supported with this model.",)"
                        R"("type":"invalid_request_error","param":"reasoning_effort","code":"unsupported_parameter"}})"});
    server.answerText("first");
    server.answerText("second");
    std::mutex mutex;
    std::vector<std::string> said;
    // Collects the log messages in said, which is filled and read under the same mutex, so that
    // the notice about the dropped field can be counted at the end.
    log::setSinkForTesting([&](const log::Record& record) {
        std::lock_guard lock(mutex);
        said.push_back(record.message);
    });
    auto s = session();
    GenerationOptions options;
    options.thoughtBudget = ThoughtBudget::Low;
    auto first = respond(*s, "a", options);
    ASSERT_TRUE(first) << first.error().debugDescription();
    EXPECT_EQ(first->text, "first");
    auto second = respond(*s, "b", options);
    ASSERT_TRUE(second) << second.error().debugDescription();
    const auto seen = server.seen();
    // Three requests for two responses: the refused one, its repeat, and the second response,
    // which goes out without the field straight away and so needs no repeat.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body["reasoning_effort"], "low");
    EXPECT_FALSE(seen[1].body.contains("reasoning_effort"));
    EXPECT_FALSE(seen[2].body.contains("reasoning_effort"));
    // The repeat differs in its options only; the conversation it carries is the same.
    EXPECT_EQ(seen[1].body["messages"], seen[0].body["messages"]);
    log::setSinkForTesting(nullptr);
    std::lock_guard lock(mutex);
    // The field is missing from two requests, yet the notice must appear once, not once per
    // request.
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.find("does not take reasoning_effort") != std::string::npos; }), 1)
        << "the runtime should say once that it leaves the field out";
}

TEST_F(ChatCompletionsTest, AnAPIKeyGoesOverPlainHTTPOnlyToALoopbackAddressWithNoProxyBetween) {
    // The proxy is a recording server as well, so a request sent through it would be seen.
    MockChatServer proxy;
    ScopedEnvironment proxied("http_proxy", "http://127.0.0.1:" + proxy.endpoint().substr(proxy.endpoint().rfind(':') + 1, 5));
    const std::string port = server.endpoint().substr(server.endpoint().rfind(':') + 1, 5);
    struct Case {
        std::string endpoint;
        std::string words;
    };
    // The first two hosts begin like a loopback address but are names, and .invalid is reserved
    // never to resolve, so the leading digits must not be taken as proof. The third is a real
    // loopback address, refused because the proxy set above would stand between.
    const Case refused[] = {
        {"http://127.attacker.invalid/v1", "does not resolve"},
        {"http://127.attacker.invalid:" + port + "/v1", "does not resolve"},
        {"http://127.0.0.2:" + port + "/v1", "proxy"},
    };
    for (const auto& c : refused) {
        ChatCompletionsConfiguration configuration;
        configuration.endpoint = c.endpoint;
        configuration.model = "m";
        configuration.apiKey = crypto::SecureBytes{'k'};
        auto backend = ChatCompletionsBackend::make(configuration);
        ASSERT_FALSE(backend) << c.endpoint;
        EXPECT_NE(backend.error().localizedDescription().find(c.words), std::string::npos) << backend.error().localizedDescription();
    }

    // A name that resolves to this machine: the request goes to the address it resolved to,
    // past the proxy, named in its Host field.
    server.answerText("ok");
    ChatCompletionsConfiguration configuration;
    configuration.apiKey = crypto::SecureBytes{'k'};
    auto s = sessionAt("http://localhost:" + port + "/v1", configuration);
    auto r = respond(*s, "hi");
    ASSERT_TRUE(r) << r.error().debugDescription();
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].authorization, "Bearer k");
    // The key arrived at the server, and the proxy saw no request at all.
    EXPECT_TRUE(proxy.seen().empty());
}

// The request body is the compact text of its document whatever its texts hold: escapes, text
// beyond ASCII, text that is not UTF-8 (sent with a replacement character), a fraction.
TEST(ChatCompletionsRequestBodyTest, WritesEveryKindOfTextAsItsCompactJSON) {
    // Holds a NUL in the middle, so the string below is built with an explicit length: sizeof less
    // one drops the terminator and keeps the rest, where a plain conversion would stop after "nul
    // ".
    static constexpr char kControls[] = "nul \0 bell \x07 unit \x1f del \x7f";
    struct Case {
        std::string text;
        std::string written;  // the text as the body holds it
    };
    const Case cases[] = {
        {"plain words", R"("plain words")"},
        {"quote \" backslash \\ slash / tab \t line \n back \b feed \f return \r", R"("quote \" backslash \\ slash / tab \t line \n back \b feed \f return \r")"},
        {std::string(kControls, sizeof kControls - 1), std::string(R"("nul \u0000 bell \u0007 unit \u001f del )") + "\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases) {
        ModelRequest request;
        std::vector<TranscriptEntry> entries;
        // The same text goes in as instructions, as prompt and as a tool's description, so each of
        // these paths through the encoder meets every kind of character.
        entries.emplace_back(InstructionsEntry{c.text});
        entries.emplace_back(PromptEntry{Prompt(c.text), {}, std::nullopt});
        request.transcript = Transcript(std::move(entries));
        request.tools.push_back(ToolDefinition{"echo", c.text, outside::lm::testing::EchoArguments::generationSchema()});
        request.options.temperature = 0.7;
        auto body = ChatCompletionsBackend::encodeRequestBody(request, "m");
        ASSERT_TRUE(body) << c.text;
        // Finding the text proves only one of its places; the comparison at the end of the loop
        // covers the whole body. It uses ordered_json because the plain json type sorts its keys,
        // and the bytes would then differ.
        EXPECT_NE(body->find(c.written), std::string::npos) << *body;
        // 0.7 has no exact binary form, so the encoder has to write the short decimal and not
        // 0.69999999999999996.
        EXPECT_NE(body->find(R"("temperature":0.7)"), std::string::npos) << *body;
        // Read and written again by a general JSON library, the text stays the same.
        EXPECT_EQ(*body, nlohmann::ordered_json::parse(*body).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) << c.text;
    }
}
