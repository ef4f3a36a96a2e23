// The password change's own time per step, the model's time excluded: the page interaction
// agent runs on a real page in headless Chromium (served on 127.0.0.1) over the scripted
// backend, which answers at once. A run is three steps (model turns): two calls of the
// change-password interaction tool, each a scroll to a text of the page with the page read
// before and after it, and the finish tool. The pauses the run makes on its clock (between
// interactions, for the page to settle) are no work of the program: the test scheduler's clock
// moves over them at once, and the quiet moments before each move are taken out of the
// figure. Beside it, in the same run and on the same page, the floor: one evaluation of a
// trivial script through the same web view. Printed side by side with the ratio (step_ms,
// floor_ms, ratio), and what a step is made of: work_ms, the program's queued work (the rest
// of a step waits for the engine), and the two engine calls a step makes alone, on the same
// page: extraction_ms, the agent's read of the page text, and scroll_ms, one scroll to a text;
// paused_s is the clock time a step pauses. The CPU column counts the spinning wait for the
// engine's answers, not the program's work.
// Skips when no Chromium executable exists.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentController.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

using namespace outside;
using namespace std::chrono_literals;
using Controller = KRTPageInteractionAgentController;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStepsPerRun = 3;
// How long no work may come from the engine's threads before the run counts as pausing on
// its clock: far above any answer of the engine to one of the program's calls.
constexpr auto kQuiet = 100ms;

std::string page() {
    std::string body = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Account</title></head><body>"
                       "<h1>Account settings</h1><p>Manage how you sign in to Example Shop.</p>";
    for (int i = 0; i < 12; ++i)
        body += "<p>Section " + std::to_string(i) + ": your orders, addresses and payment methods are kept here.</p>";
    body += "<form action=/session method=post><label for=user>Email</label><input id=user name=email type=email>"
            "<label for=pass>Password</label><input id=pass name=password type=password>"
            "<button type=submit>Sign in</button></form></body></html>";
    return body;
}

outside::lm::ScriptedTurn toolCall(std::string name, std::string arguments, std::string id) {
    outside::lm::ScriptedTurn turn;
    turn.reply.toolCalls.push_back(outside::lm::ToolCall{std::move(id), std::move(name), std::move(arguments)});
    return turn;
}

// Asks for no retry: the run ends at its finish tool.
struct NoRetries : Controller::RetryDelegate {
    bool canRetryNavigation() override { return false; }
    void startNavigationToURLForRetry() override {}
    bool hasFilledLoginCredentials() const override { return false; }
    void messageForFinishToolRetryAfterSuccess(const std::string&, Controller::MessageCompletion done) override { done(std::nullopt); }
    void messageForFinishToolRetryAfterUnableToSignIn(const std::string&, Controller::MessageCompletion done) override { done(std::nullopt); }
    bool canRetryAfterNeverRequestingOneTimeCode() const override { return false; }
    void messageForFinishToolRetryAfterNeverRequestingOneTimeCode(const std::string&, Controller::MessageCompletion done) override {
        done(std::nullopt);
    }
    void messageForFinishToolRetryAfterCannotFindChangePasswordForm(const std::string&, const std::set<std::string>&,
                                                                    Controller::MessageCompletion done) override {
        done(std::nullopt);
    }
};

struct Fixture {
    dispatch::TestScheduler scheduler;
    testing::LoopbackHTTPServer server;
    webengine::WebsiteDataStorePtr store = webengine::WebsiteDataStore::nonPersistentDataStore();
    webengine::WebViewPtr view;
    std::shared_ptr<NoRetries> delegate = std::make_shared<NoRetries>();
    std::size_t performed = 0;
    // Real time spent running the program's queued work (the rest of a run, the quiet stretches
    // aside, is waiting for the engine's answers).
    Clock::duration working{0};

    // Runs the program until `done`: the work the engine's threads hand in as it comes; once
    // none has come for a while with nothing due, the program is pausing on its clock, and the
    // clock moves to its next item. Answers the real time of those quiet stretches.
    Clock::duration drive(const std::function<bool()>& done) {
        Clock::duration quiet{0};
        const auto deadline = Clock::now() + 120s;
        auto lastWork = Clock::now();
        while (!done() && Clock::now() < deadline) {
            const auto running = Clock::now();
            if (scheduler.runUntilIdle() > 0) {
                lastWork = Clock::now();
                working += lastWork - running;
                continue;
            }
            if (Clock::now() - lastWork < kQuiet) {
                std::this_thread::yield();
                continue;
            }
            quiet += Clock::now() - lastWork;
            const auto before = scheduler.now();
            const auto jumping = Clock::now();
            scheduler.runUntil([&] { return done() || scheduler.now() != before; });
            lastWork = Clock::now();
            working += lastWork - jumping;
        }
        return quiet;
    }
    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& begin) {
        std::optional<T> result;
        begin([&](T value) { result = std::move(value); });
        scheduler.runUntilRealtime([&] { return result.has_value(); }, 60s);
        return std::move(*result);
    }

    Fixture() {
        testing::LoopbackHTTPServer::Response response;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = page();
        server.setResponse("/account", response);
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = store;
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        auto loaded = await<Status>([&](auto done) { view->load(server.url("/account"), done); });
        if (!loaded) std::fprintf(stderr, "the bench page did not load: %s\n", loaded.error().localizedDescription().c_str());
    }

    std::shared_ptr<Controller> controller() {
        const std::string scroll = R"({"phase":"signingIn","interactions":[{"purpose":"Find the sign-in form","type":"scroll","text":")";
        outside::lm::Script script;
        script.turns = {toolCall("change_password_interactions_tool", scroll + "Password\"}]}", "call-1"),
                        toolCall("change_password_interactions_tool", scroll + "Sign in\"}]}", "call-2"),
                        toolCall("finish_tool", R"({"summary":"No account to fill","failureReason":"autoFillError"})", "call-3")};
        auto model = KRTAgentControllerModel::custom("scripted", lm::LanguageModel::make(lm::ScriptedBackend::make(std::move(script))));
        auto c = Controller::make(nullptr, nullptr, model, std::nullopt, view, nullptr, {}, std::nullopt);
        c->setRetryDelegate(delegate);
        c->setDidPerformInteractionsHandler([this](const std::vector<Controller::Interaction>& batch, std::optional<outside::Date>) {
            performed += batch.size();
        });
        return c;
    }
};

// Destroyed at exit, so the browser is closed and its temporary profile removed.
Fixture* fixture() {
    static std::unique_ptr<Fixture> f = webengine::chromiumExecutable() ? std::make_unique<Fixture>() : nullptr;
    return f.get();
}

// The extraction the agent makes of the page: the nodes a person acts on named, URLs shortened.
KRTTextExtractionConfiguration agentRead() {
    KRTTextExtractionConfiguration configuration;
    configuration.nodeIdentifierInclusion = 1;
    configuration.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
    return configuration;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Each iteration: one change run (its time per step is the iteration's time), then as many
// bare evaluations as the run had steps.
void BM_ChangeRunStepBesideBareEvaluation(benchmark::State& state) {
    auto* f = fixture();
    if (!f) return state.SkipWithError("no Chromium executable");
    double stepTotal = 0, floorTotal = 0, pausedTotal = 0, extractionTotal = 0, workTotal = 0, scrollTotal = 0;
    for (auto _ : state) {
        auto c = f->controller();
        std::optional<Result<Controller::Result>> result;
        const auto clockBefore = f->scheduler.now();
        const auto start = Clock::now();
        c->perform("Change my password on Example Shop", std::nullopt, [&](Result<Controller::Result> r) { result.emplace(std::move(r)); });
        f->working = {};
        const auto quiet = f->drive([&] { return result.has_value(); });
        workTotal += milliseconds(f->working) / kStepsPerRun;
        const double step = milliseconds(Clock::now() - start - quiet) / kStepsPerRun;
        pausedTotal += std::chrono::duration<double>(f->scheduler.now() - clockBefore).count() / kStepsPerRun;
        if (!result || !*result) return state.SkipWithError("the change run did not end with the finish tool's result");
        if (f->performed != 2) return state.SkipWithError("the run did not perform its two scrolls");
        f->performed = 0;
        state.SetIterationTime(step / 1000);
        stepTotal += step;

        for (int i = 0; i < kStepsPerRun; ++i) {
            const auto evaluated = Clock::now();
            auto value = f->await<Result<Value>>([&](auto done) { f->view->evaluateJavaScript("1", std::nullopt, nullptr, done); });
            if (!value) return state.SkipWithError("the bare evaluation failed");
            floorTotal += milliseconds(Clock::now() - evaluated);
        }
        // What a step reads of the page, alone: one extraction of its text as the agent reads it.
        const auto extracting = Clock::now();
        auto text = f->await<KRTTextExtractionResultPtr>([&](auto done) { lumora_textExtractionResultWithConfiguration(*f->view, agentRead(), done); });
        if (!text) return state.SkipWithError("the page text extraction failed");
        extractionTotal += milliseconds(Clock::now() - extracting);
        // And what it does to the page: one scroll to a text of it, as the tool performs it.
        KRTWebViewInteraction scroll;
        scroll.action = KRTWebViewInteraction::Scroll;
        scroll.text = "Password";
        const auto scrolling = Clock::now();
        const bool scrolled = f->await<bool>([&](auto done) {
            lumora_performInteraction(*f->view, scroll, [done](bool success, std::optional<std::string>) { done(success); });
        });
        if (!scrolled) return state.SkipWithError("the scroll failed");
        scrollTotal += milliseconds(Clock::now() - scrolling);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["step_ms"] = stepTotal / runs;
    state.counters["floor_ms"] = floorTotal / (runs * kStepsPerRun);
    state.counters["ratio"] = (stepTotal / runs) / (floorTotal / (runs * kStepsPerRun));
    state.counters["paused_s"] = pausedTotal / runs;
    state.counters["extraction_ms"] = extractionTotal / runs;
    state.counters["work_ms"] = workTotal / runs;
    state.counters["scroll_ms"] = scrollTotal / runs;
}

}  // namespace

BENCHMARK(BM_ChangeRunStepBesideBareEvaluation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
