// AutoFill's form collection and classification over a page of 500 controls (50 sign-in and
// sign-up forms of 10 controls each), as a page load asks for it and as a test request does,
// timed inside the page, beside two floors in the same page
// of the same browser in the same run: the fair one, a querySelectorAll walk of the same
// controls reading what classification must read of each (its label texts, aria-label and
// aria-labelledby texts and placeholder, its box, its computed display and visibility); and a
// bare walk reading one property each. Skips when no Chromium executable exists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

std::string autoFillBenchScript(const std::string& name) {
    std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/Panemoor/InPageScripting/AutoFillScripts/" + name + ".js");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string autoFillBenchPage() {
    std::string body = "<!DOCTYPE html><html><head><title>Many forms</title></head><body>";
    for (int form = 0; form < 50; ++form) {
        const bool signUp = form % 2;
        body += "<form action=/f" + std::to_string(form) + " method=post><h2>" + (signUp ? "Create account" : "Sign in") + "</h2>";
        body += "<label>Email <input name=email" + std::to_string(form) + " type=email></label>";
        body += "<label>First name <input name=first></label><label>Last name <input name=last></label>";
        body += "<label>Phone <input name=phone type=tel></label><label>Postal code <input name=zip></label>";
        body += "<label>Country <select name=country><option>Norway<option>Chile</select></label>";
        body += "<label>Password <input name=pw type=password></label>";
        body += signUp ? "<label>Confirm password <input name=pw2 type=password></label>" : "<label>Code <input name=otp maxlength=6></label>";
        body += "<label><input type=checkbox name=remember> Remember me</label><button>Go</button></form>";
    }
    return body + "</body></html>";
}

struct AutoFillBenchFixture {
    dispatch::TestScheduler scheduler;
    testing::LoopbackHTTPServer server;
    WebsiteDataStorePtr store = WebsiteDataStore::nonPersistentDataStore();
    ContentWorldPtr world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    WebViewPtr view;

    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        scheduler.runUntilRealtime([&] { return result.has_value(); }, 60s);
        return std::move(*result);
    }

    Result<Value> evaluate(const std::string& source) {
        return await<Result<Value>>([&](auto done) { view->evaluateJavaScript(source, std::nullopt, world, done); });
    }

    AutoFillBenchFixture() {
        testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = autoFillBenchPage();
        server.setResponse("/", page);
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store;
        view = WebView::make({0, 0, 1000, 800}, configuration);
        auto loaded = await<Status>([&](auto done) { view->load(server.url("/"), done); });
        if (!loaded) std::fprintf(stderr, "the bench page did not load: %s\n", loaded.error().localizedDescription().c_str());
        std::string scripts = "var AutoFillControllerConfig = {isDebugConsoleLoggingEnabled: false, isHalvo: true, isEngineeringBuild: false, "
                              "collectAllFields: false}; 0;\n";
        if (auto r = evaluate(scripts); !r) std::fprintf(stderr, "config: %s\n", r.error().localizedDescription().c_str());
        for (const char* name : {"AutoFillBootstrapper", "FormMetadataContactsAutoFillMappings", "PasswordRulesParserJS",
                                 "PatternRegexpToPasswordRulesConverter", "FormMetadataClassification", "FormMetadata",
                                 "FormMetadataJSController", "FormMetadataUtilities", "AutomaticVorerodid"}) {
            auto r = evaluate(autoFillBenchScript(name));
            if (!r) std::fprintf(stderr, "%s: %s\n", name, r.error().localizedDescription().c_str());
        }
    }
};

AutoFillBenchFixture* autoFillBenchFixture() {
    static std::unique_ptr<AutoFillBenchFixture> f = chromiumExecutable() ? std::make_unique<AutoFillBenchFixture>() : nullptr;
    return f.get();
}

// Runs `work` in the page and takes the time it took there, in seconds.
void autoFillBenchTimeInPage(benchmark::State& state, const std::string& work) {
    auto* f = autoFillBenchFixture();
    if (!f) return state.SkipWithError("no Chromium executable");
    const std::string source = "(() => { const start = performance.now(); const result = (" + work +
                               "); const elapsed = performance.now() - start; globalThis.__sink = result; return elapsed; })()";
    for (auto _ : state) {
        auto elapsed = f->evaluate(source);
        if (!elapsed || !elapsed->asDouble()) return state.SkipWithError("the page did not answer");
        state.SetIterationTime(*elapsed->asDouble() / 1000.0);
    }
}

// The collection a page load asks for (request type Normal): what the saved-account filler and
// the browser's own form listing read. Codes are looked for where a page load looks for them,
// in each form's first control and the focused one.
void BM_ClassifyFormsOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "formMetadataJSController.formsMetadata(0, null).length");
}

// The same page under the test request, which looks for a code in every control.
void BM_ClassifyFormsOf500ControlsTestRequest(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "formMetadataJSController.formsMetadata(2, null).length");
}

// What classification cannot do without for each control, read once: the goal's floor.
void BM_LabelBoxAndStyleWalkOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state,
                            "Array.from(document.querySelectorAll('input, select, textarea, button')).map((e) => {"
                            " const labels = e.labels ? Array.from(e.labels, (l) => l.textContent) : [];"
                            " const labelledBy = (e.getAttribute('aria-labelledby') || '').split(/\\s+/).filter(Boolean)"
                            "   .map((id) => { const t = document.getElementById(id); return t ? t.textContent : ''; });"
                            " const box = e.getBoundingClientRect(); const style = getComputedStyle(e);"
                            " return [labels, e.getAttribute('aria-label'), labelledBy, e.getAttribute('placeholder'),"
                            "   box.left, box.top, box.width, box.height, style.display, style.visibility]; }).length");
}

void BM_BareQuerySelectorAllWalkOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "Array.from(document.querySelectorAll('input, select, textarea, button')).map((e) => e.name).length");
}

}  // namespace

// Each warmed up first: the page's first collection compiles the label tables and the engine
// has not yet optimised the scripts, and a first iteration longer than the minimum time left
// every repetition one iteration of a still-warming page.
BENCHMARK(BM_ClassifyFormsOf500Controls)->UseManualTime()->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyFormsOf500ControlsTestRequest)->UseManualTime()->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelBoxAndStyleWalkOf500Controls)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQuerySelectorAllWalkOf500Controls)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
