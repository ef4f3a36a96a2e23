// The generated extensions' own cost:
// - start-up: the store of 100 saved generated extensions opened afresh (its index read and
//   checked, each extension's engine object made from its manifest), beside a floor that reads
//   each folder's manifest.json bare and parses it with the project's own JSON reader;
// - a creation run through the controller on a model that answers at once (the scripted
//   backend, so the model's time is excluded): the policy check, the creation agent naming the
//   extension, reading two documentation pages, writing two files, the validation with its code
//   review, the finish, the staged extension announced and kept; beside a floor that does the
//   same tool work bare: the same arguments parsed, the same pages and files read and written.
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/Tests/ControllerTestPeer.h"

namespace {

namespace fs = std::filesystem;
// Sets both the number of folders written and the count the start-up run checks for. The benchmark
// names spell out 100, so a change here means renaming them too.
constexpr int kExtensions = 100;

// Copies the stream buffer whole. A file that cannot be opened gives an empty string, not an
// error, so the callers' checks on keys and bytes read are what notice it.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ifstream::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A store of 100 saved extensions, each with a manifest and a content script.
struct Store {
    // Declared first and destroyed with the Store, so the folders last as long as the benchmark
    // that holds it.
    outside::testing::TemporaryDirectory dir;
    Store() {
        auto database = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "store");
        std::promise<void> written;
        // Each completion takes one off; the one that brings 100 down to 0 fulfils the promise.
        int left = kExtensions;
        for (int i = 0; i < kExtensions; ++i) {
            const auto folder = dir / "store" / ("Extension" + std::to_string(i) + "-0A3F");
            // An ofstream creates no directories, so the folder has to exist before either file is
            // opened.
            fs::create_directories(folder);
            // The temporary stream is closed at the end of the statement, so the manifest is
            // complete on disk before the extension is added. The index goes between two raw
            // strings: for 7 the name reads "Extension 7", the same as the saved record's.
            std::ofstream(folder / "manifest.json", std::ofstream::binary)
                << R"({"manifest_version": 3, "name": "Extension )" << i << R"(", "version": "1.0", "description": "Tints pages.",
  "content_scripts": [{"matches": ["https://news.example/*"], "js": ["content.js"]}]})";
            std::ofstream(folder / "content.js", std::ofstream::binary) << "document.body.style.background = 'rgb(200, 0, 0)';\n";
            auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Extension " + std::to_string(i),
                                                                  "Tints pages.", "Visit a page.", "paintbrush", KRTVimbleExtension::Color::red,
                                                                  "tint pages", folder);
            database->addExtension(extension, [&] {
                if (--left == 0) written.set_value();
            });
        }
        // The callbacks hold references to locals of this constructor, so it may not return before
        // the last one has run. It also means that every addition has completed before a benchmark
        // opens the store.
        written.get_future().wait();
    }
};

void BM_startUpLoadOf100GeneratedExtensions(benchmark::State& state) {
    // Built outside the loop, so writing the 100 extensions is not timed; only the opening is
    // repeated.
    Store store;
    for (auto _ : state) {
        // A new object each time, over the same folder, so nothing held in memory by the previous
        // iteration's object is reused.
        KRTVimbleExtensionsDatabaseController database(store.dir / "store");
        auto extensions = database.extensions();
        // Adding up manifest sizes uses each engine object's result and gives the check below
        // something to test. An extension whose engine object cannot be made adds nothing.
        std::size_t manifests = 0;
        for (const auto& extension : extensions)
            if (auto made = outside::webengine::WebExtension::make(extension->baseURL())) manifests += (*made)->manifest().size();
        if (extensions.size() != kExtensions || manifests == 0) state.SkipWithError("the store did not load");
    }
    // kIsRate divides the total by the measured time: 20 iterations are 2,000 extensions, which
    // over half a second would show as 4,000 per second.
    state.counters["extensions"] = benchmark::Counter(static_cast<double>(state.iterations() * kExtensions), benchmark::Counter::kIsRate);
}

void BM_floorBareReadOf100ExtensionFolders(benchmark::State& state) {
    Store store;
    for (auto _ : state) {
        std::size_t keys = 0;
        for (const auto& entry : fs::directory_iterator(store.dir / "store")) {
            // Only folders hold extensions; loose files in the store's directory are passed over.
            if (!entry.is_directory()) continue;
            auto manifest = outside::json::decode(readText(entry.path() / "manifest.json"));
            // The pointer refers into the decoded value, so it is used only while `manifest`
            // lives. A manifest that fails to decode, or is not an object, counts as 0 keys. Each
            // one written by Store has five members, so a full pass reaches 500.
            const auto* members = manifest ? manifest->asDictionary() : nullptr;
            keys += members ? members->size() : 0;
        }
        if (keys == 0) state.SkipWithError("nothing read");
    }
}

// ---- A creation run ------------------------------------------------------------------------

const std::string kManifest =
    R"({"manifest_version": 3, "name": "Red Page", "version": "1.0", "content_scripts": [{"matches": ["https://news.example/*"], "js": ["content.js"]}]})";
const std::string kContent = "document.body.style.background = 'rgb(200, 0, 0)';";

// The library's bundle, whose documentation holds the pages the files need.
const fs::path& bundleWithDocumentation() {
    // Looked up once, on the first call, and kept for the process. The path is empty when the
    // bundle is not found.
    static const fs::path path = [] {
        auto shipped = outside::Bundle::named("Panemoor");
        return shipped ? shipped->bundlePath() : fs::path();
    }();
    return path;
}

// The braces become a JSON object because nlohmann reads a list as one when every element is a
// pair that starts with a string.
nlohmann::json call(const std::string& id, const std::string& tool, nlohmann::json arguments) {
    return {{"id", id}, {"tool", tool}, {"arguments", std::move(arguments)}};
}

// Seven turns, in the order the run asks for them: the policy verdict, the naming, two page
// lookups, two writes, the validation, the code review's verdict, the finish. The order matters,
// since a verdict has `content` where a tool turn has `toolCalls`. The floor walks the same
// script, so a change here alters both measurements.
std::string creationScript() {
    auto turn = [](nlohmann::json reply) { return nlohmann::json{{"reply", std::move(reply)}}; };
    nlohmann::json turns = nlohmann::json::array();
    turns.push_back(turn({{"content", {{"reason", "Only paints the page."}, {"approved", true}}}}));
    // A single call in braces still becomes an array of one, because its element is an object and
    // not a string-led pair.
    turns.push_back(turn({{"toolCalls", {call("c1", "initialize_tool", {{"name", "Red Page"}, {"symbol", "paintbrush"}})}}}));
    turns.push_back(turn({{"toolCalls",
                           {call("d1", "lookup_documentation_tool", {{"reason", "scripts"}, {"name", "content-scripts"}}),
                            call("d2", "lookup_documentation_tool", {{"reason", "scripts"}, {"name", "javascript"}})}}}));
    turns.push_back(turn({{"toolCalls",
                           {call("c2", "write_file_tool", {{"reason", "manifest"}, {"path", "manifest.json"}, {"content", kManifest}}),
                            call("c3", "write_file_tool", {{"reason", "paint"}, {"path", "content.js"}, {"content", kContent}})}}}));
    turns.push_back(turn({{"toolCalls", {call("c4", "validate_extension_tool", {{"reason", "check"}})}}}));
    turns.push_back(turn({{"content", {{"reason", "Only paints the page."}, {"approved", true}}}}));
    turns.push_back(turn({{"toolCalls", {call("c5", "finished_generation_tool",
                                              {{"reason", "validated"}, {"success", true}, {"name", "Red Page"}, {"message", "Paints the page red."},
                                               {"usageDescription", "Visit the page."}})}}}));
    return nlohmann::json{{"format", "lumora.language-model.script"}, {"version", 1}, {"model", "scripted"}, {"turns", turns}}.dump();
}

// Turns the controller's callbacks into one answer for the waiting benchmark thread. `done` must
// point at the current iteration's promise before the run starts, and a promise takes a value only
// once, so a run may end in just one of the two ways.
struct Announced final : KRTVimbleExtensionsControllerObserver {
    std::promise<bool>* done = nullptr;
    void didFinishCreatingExtension(KRTVimbleExtensionsController& controller, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                    const outside::imaging::ImagePtr&) override {
        // Success is reported from the save's completion, not from the announcement, so the
        // measured time includes keeping the extension.
        controller.userElectedToSaveExtension([this] { done->set_value(true); });
    }
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
                                  bool) override {
        done->set_value(false);
    }
};

void BM_creationRunThroughTheController(benchmark::State& state) {
    // The result is dropped on purpose: the call does the bundle lookup before any timing begins.
    bundleWithDocumentation();
    auto script = outside::lm::Script::fromJSON(creationScript());
    // This return has to come before the thread is started: destroying a std::thread that is still
    // joinable ends the program.
    if (!script) return state.SkipWithError(script.error().localizedDescription().c_str());
    outside::testing::TemporaryDirectory dir;
    // The benchmark thread blocks on the future below, so another thread has to run the main
    // queue; without it the block sent there would never start.
    std::thread main([] { outside::dispatch::runMain(); });
    auto observer = std::make_shared<Announced>();
    // The scripted model stands in for the configured one: nothing to ask the system about.
    KRTVimbleExtensionsAvailability::setServicesForTesting(KRTVimbleExtensionsAvailability::Services::allAvailable());
    for (auto _ : state) {
        // Each run gets its own backend made from the parsed script, so it starts again at the
        // policy verdict.
        auto model = KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(outside::lm::ScriptedBackend::make(*script)));
        // The controller's creation agent runs on the configured model: the scripted one stands in.
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, model);
        auto database = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "store");
        auto controller = KRTVimbleExtensionsController::make(database);
        controller->addObserver(observer);
        std::promise<bool> done;
        observer->done = &done;
        // Started after the model, the database and the controller are made, so their construction
        // is not counted.
        const auto start = std::chrono::steady_clock::now();
        outside::dispatch::Queue::main()->async([&] {
            auto policy = std::make_shared<KRTVimbleExtensionsCreationPolicyAgentController>();
            // The callback holds `policy` so that the agent outlives this block until it answers.
            // The other captures are references, valid because the benchmark thread stays in get()
            // until the promise is set.
            policy->evaluateRequest("Paint the page red", {}, std::nullopt, [&, policy](auto result) {
                // A failed check and a refusal both end the run here, before any creation starts.
                if (!result || !result->approved) return done.set_value(false);
                controller->runExtensionCreation("Paint the page red", {});
            });
        });
        if (!done.get_future().get()) state.SkipWithError("the creation failed");
        // The progress holds half a second at complete before the announcement: that wait is
        // the product's pacing, not work, and is left out.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Takes seconds, and is the figure reported under UseManualTime. With a hold of 0.5, a run
        // of 0.53 s is recorded as 0.03 s.
        state.SetIterationTime(elapsed.count() - KRTVimbleExtensionsControllerTestPeer::kProgressHoldTime);
        // Done after the clock is read, so the deletion is not counted and the next run starts
        // without a saved extension.
        fs::remove_all(dir / "store");
    }
    // The stop has to precede the join, which waits for runMain to return.
    outside::dispatch::stopMain(0);
    main.join();
    // Both replacements were set through static functions and would otherwise stay in force after
    // this benchmark.
    KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
    KRTVimbleExtensionsAvailability::setServicesForTesting(std::nullopt);
}

void BM_floorSameToolCallsDispatchedBare(benchmark::State& state) {
    const auto pages = bundleWithDocumentation() / "Resources" / "VimbleExtensionDocumentation";
    const std::string script = creationScript();
    outside::testing::TemporaryDirectory dir;
    for (auto _ : state) {
        // Parsed in every iteration, as the floor's share of reading the tool arguments.
        auto parsed = nlohmann::json::parse(script);
        const auto folder = dir / "RedPage-0A3F";
        fs::create_directories(folder);
        std::size_t read = 0;
        // The verdict turns have no `toolCalls`, so they fall back to an empty array and are
        // skipped. Naming and finishing match no branch below and cost only the comparisons.
        for (const auto& turn : parsed["turns"])
            for (const auto& toolCall : turn["reply"].value("toolCalls", nlohmann::json::array())) {
                const auto& arguments = toolCall["arguments"];
                const std::string tool = toolCall["tool"];
                // The page name becomes a file name: "javascript" is read from javascript.md.
                if (tool == "lookup_documentation_tool") read += readText(pages / (arguments["name"].get<std::string>() + ".md")).size();
                if (tool == "write_file_tool")
                    std::ofstream(folder / arguments["path"].get<std::string>(), std::ofstream::binary) << arguments["content"].get<std::string>();
                // Reads back what the write calls left in the folder, which works because the
                // script puts them before the validation.
                if (tool == "validate_extension_tool")
                    for (const auto& entry : fs::directory_iterator(folder)) read += readText(entry.path()).size();
            }
        if (read == 0) state.SkipWithError("nothing read");
        // Makes the next iteration create the folder and both files anew.
        fs::remove_all(folder);
    }
}

}  // namespace

BENCHMARK(BM_startUpLoadOf100GeneratedExtensions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floorBareReadOf100ExtensionFolders)->Unit(benchmark::kMillisecond);
// Manual time is needed because the work runs on other threads and the hold is subtracted by hand.
BENCHMARK(BM_creationRunThroughTheController)->Unit(benchmark::kMillisecond)->UseManualTime();
// Wall time, to compare with the controller run's own steady-clock figure.
BENCHMARK(BM_floorSameToolCallsDispatchedBare)->Unit(benchmark::kMillisecond)->UseRealTime();
