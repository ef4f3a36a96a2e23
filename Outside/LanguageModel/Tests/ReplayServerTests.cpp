/*
 * Runs the replay server as a child process and checks, over HTTP on the loopback address, that a
 * scripted conversation reaches a session as written. The fixture puts the script in a temporary
 * directory, forks and executes the server, learns its port from a file, and builds a session
 * whose backend points at it. Requests use up scripted turns in order, so what a test sends must
 * follow its script. Stopping the server yields an exit status that tells a complete replay from a
 * failed one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/Tests/Helpers/AnswerWaiting.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"
#include "Outside/Testing/ServiceProcesses.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;
using namespace outside::lm;
using namespace std::chrono_literals;
using outside::lm::testing::EchoTool;
using outside::lm::testing::Relevancy;
using outside::lm::testing::waitForAnswer;

namespace {

// Runs the replay server over `script` and talks to it through the HTTP backend.
class ReplayServerTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from start only, not from the test, so session stays null and
    // the tests check it right after the call.
    void start(std::string_view script) {
        std::ofstream(dir / "script.json") << script;
        const auto portFile = dir / "port";
        // Set up before the fork so that a port file written at once still raises an event.
        // Non-blocking reads let the drain loop below end, and close-on-exec keeps the descriptor
        // out of the server.
        int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
        server = ::fork();
        ASSERT_GE(server, 0);
        // The child must not return into the test runner: if execl fails, _exit ends it with 127
        // without running the parent's exit handlers or flushing its copied buffers.
        if (server == 0) {
            ::execl(LANGUAGE_MODEL_REPLAY_SERVER, LANGUAGE_MODEL_REPLAY_SERVER, (dir / "script.json").c_str(), portFile.c_str(), nullptr);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(portFile)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server wrote no port file within 60 s";
            int status = 0;
            // With WNOHANG, 0 means the child is still running; a server that died early fails
            // here instead of using up the 60 s.
            ASSERT_EQ(::waitpid(server, &status, WNOHANG), 0) << "the server ended before it listened";
            pollfd event{watch, POLLIN, 0};
            if (::poll(&event, 1, 500) > 0) {
                char drained[4096];
                // Queued events would make the next poll return at once, so they are read until
                // the descriptor is empty; their content does not matter.
                while (::read(watch, drained, sizeof drained) > 0) {
                }
            }
        }
        ::close(watch);
        std::ifstream(portFile) >> port;
        // port is 0 when the file holds no number, so this also catches a failed read.
        ASSERT_GT(port, 0);

        ChatCompletionsConfiguration configuration;
        configuration.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/v1";
        configuration.model = "local-model";
        auto backend = ChatCompletionsBackend::make(std::move(configuration));
        ASSERT_TRUE(backend) << backend.error().debugDescription();
        LanguageModelSession::Configuration c;
        c.model = LanguageModel::make(*backend);
        c.tools = {echo};
        c.instructions = "You help.";
        session = *LanguageModelSession::make(std::move(c));
    }

    // Stops the server; its exit status says whether every turn was played.
    int stop() {
        if (server <= 0) return -1;
        ::kill(server, SIGTERM);
        int status = 0;
        const pid_t ended = ::waitpid(server, &status, 0);
        server = 0;
        // -1 stands for a failed wait or an end by signal, as it does above for no server, so it
        // cannot be confused with a real exit status.
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void TearDown() override {
        if (server > 0) outside::testing::killAndWaitForProcess(server);
    }

    Result<Response> respond(Prompt prompt) {
        return waitForAnswer<Response>([&](auto done) { session->respond(std::move(prompt), {}, done); });
    }

    outside::testing::TemporaryDirectory dir;
    pid_t server = 0;
    int port = 0;
    std::shared_ptr<EchoTool> echo = std::make_shared<EchoTool>();
    std::shared_ptr<LanguageModelSession> session;
};

}  // namespace

TEST_F(ReplayServerTest, ReplaysAToolCallAndAStructuredAnswerThroughTheHTTPBackend) {
    // The first respond uses up two turns: the prompt gets the echo call, and the tool's output
    // gets the text. The usage adds up over both, 10 + 20 prompt and 3 + 4 completion tokens.
    start(R"({"format": "lumora.language-model.script", "version": 1, "model": "m", "turns": [
      {"expect": {"prompt": "Say hello", "tools": ["echo"], "toolChoice": "automatic", "structured": false},
       "reply": {"toolCalls": [{"id": "c1", "tool": "echo", "arguments": {"text": "hello"}}], "usage": {"promptTokens": 10, "completionTokens": 3}}},
      {"expect": {"toolOutputs": [{"tool": "echo", "output": "hello", "isError": false}]},
       "reply": {"text": "It said hello.", "usage": {"promptTokens": 20, "completionTokens": 4}}},
      {"expect": {"promptContains": "Relevant", "structured": true},
       "reply": {"content": {"relevant": true}}}]})");
    ASSERT_TRUE(session);
    auto said = respond("Say hello");
    ASSERT_TRUE(said) << said.error().debugDescription();
    EXPECT_EQ(said->text, "It said hello.");
    EXPECT_EQ(echo->seen(), std::vector<std::string>{"hello"});
    EXPECT_EQ(session->metrics().usage, (TokenUsage{30, 7}));

    auto verdict = waitForAnswer<Relevancy>([&](auto done) { session->respond<Relevancy>("Relevant?", {}, done); });
    ASSERT_TRUE(verdict) << verdict.error().debugDescription();
    EXPECT_TRUE(verdict->relevant);
    EXPECT_EQ(stop(), 0);
}

TEST_F(ReplayServerTest, AMismatchingRequestIsRefusedNamingTheTurnAndEndsTheReplay) {
    // echo returns its text, so turn 2 is sent "hello" where the script expects "goodbye".
    start(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"expect": {"prompt": "Say hello"}, "reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "hello"}}]}},
      {"expect": {"toolOutputs": [{"tool": "echo", "output": "goodbye"}]}, "reply": {"text": "never"}}]})");
    ASSERT_TRUE(session);
    auto refused = respond("Say hello");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isLanguageModelError(refused.error(), LanguageModelErrorCode::ServerError)) << refused.error().debugDescription();
    EXPECT_NE(refused.error().localizedDescription().find("HTTP 400 (transcript_mismatch)"), std::string::npos)
        << refused.error().localizedDescription();

    // The replay has ended: any later request gets the same answer, which names the turn.
    httplib::Client client("127.0.0.1", port);
    auto again = client.Post("/v1/chat/completions", R"({"messages": [{"role": "user", "content": "Say hello"}]})", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    // The body is JSON, so quotes inside the message arrive escaped; the raw string matches the
    // backslashes too.
    EXPECT_NE(again->body.find(R"(turn 2: tool output 1 (echo): expected \"goodbye\", the program sent \"hello\")"), std::string::npos)
        << again->body;
    EXPECT_EQ(stop(), 1);
}

TEST_F(ReplayServerTest, ScriptedErrorsReachTheProgramAsTheSameErrors) {
    struct Case {
        std::string_view reply;
        LanguageModelErrorCode code;
    };
    // Five codes come back as themselves; a scripted networkError is the exception and arrives as
    // ServerError.
    const Case cases[] = {
        {R"({"error": {"code": "rateLimited", "retryAfterSeconds": 30}})", LanguageModelErrorCode::RateLimited},
        {R"({"error": {"code": "authorizationFailed"}})", LanguageModelErrorCode::AuthorizationFailed},
        {R"({"error": {"code": "contextLengthExceeded"}})", LanguageModelErrorCode::ContextLengthExceeded},
        {R"({"error": {"code": "safetyRejected"}})", LanguageModelErrorCode::SafetyRejected},
        {R"({"error": {"code": "maximumTokensReached"}})", LanguageModelErrorCode::MaximumTokensReached},
        {R"({"error": {"code": "networkError"}})", LanguageModelErrorCode::ServerError},
    };
    std::string script = R"({"format": "lumora.language-model.script", "version": 1, "turns": [)";
    // The address comparison finds the first element, which gets no leading comma; it works
    // because c is a reference into the array.
    for (const auto& c : cases) script += std::string(&c == cases ? "" : ",") + R"({"reply": )" + std::string(c.reply) + "}";
    start(script + "]}");
    ASSERT_TRUE(session);
    for (const auto& c : cases) {
        auto failed = respond("hi");
        ASSERT_FALSE(failed) << c.reply;
        EXPECT_TRUE(isLanguageModelError(failed.error(), c.code)) << c.reply << " -> " << failed.error().debugDescription();
    }
    // Six replies answered six requests, so the seventh finds no turn left. A backend that retried
    // on its own would use up turns and shift the pairs.
    auto past = respond("hi");
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().localizedDescription().find("(transcript_exhausted)"), std::string::npos) << past.error().localizedDescription();
}
