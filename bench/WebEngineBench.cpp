// The web engine's hot paths on one headless Chromium, each beside the bare protocol command
// it rests on, sent on the same page of the same browser in the same run:
//   - a script evaluation round trip (WebView::evaluateJavaScript) vs a bare Runtime.evaluate;
//   - a PNG snapshot (WebView::takeSnapshot) vs a bare Page.captureScreenshot;
//   - checking a warm web view out of the pool (its store emptied, a new page made and ready
//     to evaluate) vs bare Target.createTarget + Target.closeTarget.
// Skips every benchmark when no Chromium executable exists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    dispatch::TestScheduler scheduler;
    WebsiteDataStorePtr store = WebsiteDataStore::nonPersistentDataStore();
    WebViewPtr view;

    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        scheduler.runUntilRealtime([&] { return result.has_value(); }, 60s);
        return std::move(*result);
    }

    Fixture() {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store;
        view = WebView::make({0, 0, 800, 600}, configuration);
        auto loaded = await<Status>([&](auto done) { view->load("data:text/html,<h1>Bench</h1><p>A page to measure.</p>", done); });
        if (!loaded) std::fprintf(stderr, "the bench page did not load: %s\n", loaded.error().localizedDescription().c_str());
    }
};

// Destroyed at exit, so the browser is closed and its temporary profile removed.
Fixture* fixture() {
    static std::unique_ptr<Fixture> f = chromiumExecutable() ? std::make_unique<Fixture>() : nullptr;
    return f.get();
}

bool skipWithoutEngine(benchmark::State& state) {
    if (fixture()) return false;
    state.SkipWithError("no Chromium executable");
    return true;
}

void BM_EvaluateRoundTrip(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    for (auto _ : state) {
        auto r = f->await<Result<Value>>([&](auto done) { f->view->evaluateJavaScript("1 + 1", std::nullopt, nullptr, done); });
        if (!r) state.SkipWithError("evaluation failed");
    }
}

void BM_BareRuntimeEvaluate(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    for (auto _ : state) {
        auto r = f->await<Result<std::string>>([&](auto done) {
            f->view->rawCommand("Runtime.evaluate", R"({"expression":"1 + 1","returnByValue":true})", done);
        });
        if (!r) state.SkipWithError("command failed");
    }
}

void BM_Snapshot(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    for (auto _ : state) {
        auto r = f->await<Result<Data>>([&](auto done) { f->view->takeSnapshot(done); });
        if (!r) state.SkipWithError("snapshot failed");
    }
}

void BM_BareCaptureScreenshot(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    for (auto _ : state) {
        auto r = f->await<Result<std::string>>([&](auto done) {
            f->view->rawCommand("Page.captureScreenshot", R"({"format":"png","fromSurface":true})", done);
        });
        if (!r) state.SkipWithError("command failed");
    }
}

void BM_PoolCheckoutWarm(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    auto pool = KRTWebViewPoolManager::make();
    // Fill the pool to its preferred size so every checkout reuses a given-back view.
    std::vector<WebViewPtr> held;
    for (std::size_t i = 0; i < KRTWebViewPoolManager::preferredNumberOfConcurrentWebViews(); ++i)
        held.push_back(f->await<WebViewPtr>([&](auto done) { pool->getWebViewOfSize(400, 300, {}, done); }));
    for (auto _ : state) {
        pool->didFinishUsingWebView(held.back());
        held.back() = f->await<WebViewPtr>([&](auto done) { pool->getWebViewOfSize(400, 300, {}, done); });
        auto r = f->await<Result<Value>>([&](auto done) { held.back()->evaluateJavaScript("1", std::nullopt, nullptr, done); });
        if (!r) state.SkipWithError("checked-out view not usable");
    }
    held.clear();
    f->scheduler.advance(1s);
}

void BM_BareCreateAndCloseTarget(benchmark::State& state) {
    if (skipWithoutEngine(state)) return;
    auto* f = fixture();
    for (auto _ : state) {
        auto created = f->await<Result<std::string>>([&](auto done) {
            f->view->rawCommand("Target.createTarget", R"({"url":"about:blank"})", done);
        });
        if (!created) {
            state.SkipWithError("createTarget failed");
            break;
        }
        auto id = created->substr(created->find(":\"") + 2);
        id = id.substr(0, id.find('"'));
        auto closed = f->await<Result<std::string>>([&](auto done) {
            f->view->rawCommand("Target.closeTarget", "{\"targetId\":\"" + id + "\"}", done);
        });
        if (!closed) state.SkipWithError("closeTarget failed");
    }
}

}  // namespace

BENCHMARK(BM_EvaluateRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRuntimeEvaluate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCaptureScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolCheckoutWarm)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BareCreateAndCloseTarget)->Unit(benchmark::kMillisecond)->Iterations(30);
