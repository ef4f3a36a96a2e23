// One page through the bulk inference harness (the suite listed and decoded, the page resolved
// and opened in the engine, a validator and an extractor run, the result record built and
// encoded; the context staging subtest runs no model) beside a bare load of the same page in a
// new view of the same engine, measured in the same run.
#include <benchmark/benchmark.h>

#include <fstream>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"

namespace fs = std::filesystem;
using namespace outside;
using namespace outside::webengine;

namespace {

// The page, the suite that names it and the view configuration both benchmarks load with, so each
// new view shares one data store. The configuration is declared after the folder and is therefore
// destroyed before the directory that holds its profile.
struct Engine {
    Engine() {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before a view can read it.
        std::ofstream(folder / "page.html", std::ofstream::binary) << "<!doctype html><title>Timetable</title><p>Lowmarsh 09:15</p>";
        std::ofstream(folder / "suite.json", std::ofstream::binary)
            << R"({"type": "contextStaging", "configuration": {"pages": ["file://page.html"],
                   "validators": {"shown": "document.title == 'Timetable'"}, "extractors": {"text": "document.body.innerText"}}})";
        configuration.websiteDataStore = WebsiteDataStore::throwawayDataStore(folder / "profile");
    }
    testing::TemporaryDirectory folder;
    WebViewConfiguration configuration;
};

// Built on the first call. Both benchmarks look for Chromium before calling this, so a machine
// without it writes no files and makes no data store.
Engine& engine() {
    static Engine shared;
    return shared;
}

// Runs `start` on the main queue until it calls stopMain.
void runOnMain(std::function<void()> start) {
    // Queued before runMain, which blocks this thread until stopMain. A callback chain that never
    // reaches stopMain would hang the benchmark, while locals captured by reference stay alive for
    // the whole run.
    dispatch::Queue::main()->async(std::move(start));
    dispatch::runMain();
}

// Acts as both delegates of the controller and is reused by each iteration. setupWindow must come
// before executeAsyncScript, which uses the view it made.
class Host : public KRTPageTestControllerDelegate, public KRTBulkIntelligenceInferenceControllerDelegate {
public:
    void pageTestControllerInitializeApp(KRTPageTestController&, std::function<void(std::optional<Error>)> completion) override { completion(std::nullopt); }
    void pageTestControllerTerminateApp(KRTPageTestController&) override {}
    void setupWindow(KRTBulkIntelligenceInferenceController&, const std::vector<std::string>& urls, const fs::path&, KRTBulkIntelligenceInferenceViewportSize,
                     ErrorCompletion completion) override {
        // The same frame as the bare load's, whatever viewport the harness asks for, so both lay
        // out alike. The assignment also drops the previous iteration's view.
        view = WebView::make({0, 0, 1280, 800}, engine().configuration);
        view->load(urls.at(0), [completion](Status loaded) { completion(loaded ? std::nullopt : std::optional<Error>(loaded.error())); });
    }
    void executeAsyncScript(KRTBulkIntelligenceInferenceController&, const std::string& script,
                            std::function<void(Result<std::optional<Value>>)> completion) override {
        // The engine answers with a plain value and the harness expects an optional one, so a
        // success is wrapped and an error passed through.
        view->callAsyncJavaScript(script, {}, std::nullopt, ContentWorld::pageWorld(), [completion](Result<Value> value) {
            if (!value) return completion(value.error());
            completion(std::optional<Value>(*value));
        });
    }
    std::shared_ptr<WebView> view;
};

// Adds up the encoded bytes without storing them, and keeps errors across iterations for the check
// after the loop.
class Results : public KRTTestResults {
public:
    void reportResults(const std::string& bytes, const std::string&, const std::string&, const std::string&) override { size += bytes.size(); }
    void reportError(const Error& error, const std::string&) override { errors.push_back(error.localizedDescription()); }
    std::size_t size = 0;
    std::vector<std::string> errors;
};

void BareLoadAndValidate(benchmark::State& state) {
    if (!chromiumExecutable()) return state.SkipWithError("no Chromium");
    const std::string url = "file://" + (engine().folder / "page.html").string();
    for (auto _ : state) {
        // Declared outside the block because the load and script callbacks run after that block
        // has returned.
        std::shared_ptr<WebView> view;
        runOnMain([&] {
            view = WebView::make({0, 0, 1280, 800}, engine().configuration);
            view->load(url, [&](Status) {
                // The suite's validator and then its extractor as direct calls, nested so that
                // each starts when the one before has finished.
                view->callAsyncJavaScript("return !!(document.title == 'Timetable')", {}, std::nullopt, ContentWorld::pageWorld(), [&](Result<Value>) {
                    view->callAsyncJavaScript("return document.body.innerText", {}, std::nullopt, ContentWorld::pageWorld(), [&](Result<Value>) {
                        view->close();
                        dispatch::stopMain(0);
                    });
                });
            });
        });
    }
}
// Wall time, because the page is loaded and its scripts run in Chromium's processes while this
// thread waits.
BENCHMARK(BareLoadAndValidate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void HarnessPerPage(benchmark::State& state) {
    if (!chromiumExecutable()) return state.SkipWithError("no Chromium");
    auto host = std::make_shared<Host>();
    auto results = std::make_shared<Results>();
    for (auto _ : state) {
        // A new controller per iteration keeps listing and decoding the suite inside the measured
        // time.
        auto controller = KRTBulkIntelligenceInferenceController::initWithSuiteURL(engine().folder / "suite.json");
        if (!controller) return state.SkipWithError("no controller");
        (*controller)->setDelegate(host);
        (*controller)->setIntelligenceDelegate(host);
        runOnMain([&] {
            (*controller)->runTestsAndStoreResultsIn(results, [&] {
                // Closed within the timed part, as in the bare load.
                host->view->close();
                dispatch::stopMain(0);
            });
        });
        // A staging subtest keeps its temporary files; the next run makes its own.
        state.PauseTiming();
        std::error_code ignored;
        // The error_code overload does not throw, so a failed removal leaves the run going.
        fs::remove_all((*controller)->temporaryFilesDirectory(), ignored);
        state.ResumeTiming();
    }
    if (!results->errors.empty()) state.SkipWithError(("a run reported: " + results->errors.front()).c_str());
}
BENCHMARK(HarnessPerPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace
