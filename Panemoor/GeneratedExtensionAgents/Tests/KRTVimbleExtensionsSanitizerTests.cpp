/*
 * Checks how generated extension text is sanitized and how a web view's page is saved to disk. In
 * the first half a test builds a model around a canned sanitizer, sends text through output(), and
 * compares the returned text or error with the log lines a sink has gathered. In the second half a
 * fake engine stands behind the web view, the test scheduler runs each capture until its
 * completion fires, and the resulting folders are examined. Both fixtures change process-wide
 * state (log sink, browser defaults, engine factory), so their TearDown must run before another
 * test relies on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

namespace {

namespace fs = std::filesystem;
using namespace outside::lm;
using outside::Result;

// Answers every scrub with `answer`, and records what it was given.
class FixedSanitizer : public Sanitizer {
public:
    explicit FixedSanitizer(std::function<Result<std::string>(const std::string&)> answer) : answer_(std::move(answer)) {}
    // Completes before it returns, which lets output() collect the answer without running a queue.
    void scrub(std::string text, SanitizerMetadata metadata, std::function<void(Result<std::string>)> completion) override {
        ++calls;
        lastMetadata = metadata;
        completion(answer_(text));
    }
    // Tells a scrub that was skipped from one that was asked and whose answer was ignored.
    int calls = 0;
    SanitizerMetadata lastMetadata;

private:
    std::function<Result<std::string>(const std::string&)> answer_;
};

class SanitizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One of the expected lines, the one for ContextLengthExceeded, is logged at Debug level.
        outside::log::setDebugLoggingEnabled(true);
        // The sink captures this fixture, so TearDown has to remove it before the two vectors are
        // destroyed.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            logged.push_back(r.message);
            levels.push_back(r.level);
        });
    }
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        // Removed after each test, even where an assertion left early, so that a bypass set by one
        // test cannot switch off sanitizing in the next.
        lumora_browserDefaults()->removeObject(KRTDebugBypassVimbleExtensionSafetyGuardrailsKey);
    }

    // A null `output` gives a model without a sanitizer. The script has no turns because these
    // tests hand over the text themselves and never ask the model for any.
    KRTAgentControllerModel model(std::shared_ptr<Sanitizer> output) {
        auto m = KRTAgentControllerModel::custom("scripted", LanguageModel::make(ScriptedBackend::make({})));
        m.setOutputSanitizer(std::move(output));
        return m;
    }
    // Expects the completion to run inside sanitizeOutput: `answer` is a local captured by
    // reference and no queue is run here. If nothing was answered, the expectation fails and the
    // caller gets the error "none" in place of a result.
    Result<std::string> output(const KRTAgentControllerModel& m, std::string text) {
        std::optional<Result<std::string>> answer;
        KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), id, m, [&](Result<std::string> r) { answer.emplace(std::move(r)); });
        EXPECT_TRUE(answer);
        return answer ? std::move(*answer) : Result<std::string>(outside::Error("none", 0));
    }

    outside::UUID id = outside::UUID::random();
    // Filled together by the sink, so levels[i] belongs to logged[i]; clear both when indexes
    // matter.
    std::vector<std::string> logged;
    std::vector<outside::log::Level> levels;
};

TEST_F(SanitizerTest, PassesScrubbedTextWithTheRequestsMetadata) {
    // The added prefix shows that the caller gets the sanitizer's text and not the original:
    // "name" must come back as "clean name".
    auto sanitizer = std::make_shared<FixedSanitizer>([](const std::string& t) { return Result<std::string>("clean " + t); });
    auto answer = output(model(sanitizer), "name");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "clean name");
    EXPECT_EQ(sanitizer->lastMetadata.useCaseIdentifier, "Lumora.VimbleExtensions");
    EXPECT_EQ(sanitizer->lastMetadata.requestIdentifier, id.uuidString());
    EXPECT_GT(sanitizer->lastMetadata.processIdentifier, 0);
}

// How each failure of the sanitizer decides: refused (the error) or the text unchanged, and
// the one line logged for it (none for a sanitizer that fails on its own account).
TEST_F(SanitizerTest, EachFailureOfTheSanitizerDecidesByItsKind) {
    using outside::log::Level;
    // `refused` says whether the caller gets the error or the untouched text; `level` counts only
    // when `logged` is not empty.
    struct Case {
        outside::Error error;
        bool refused;
        std::string logged;  // "" : nothing
        Level level = Level::Error;
    };
    // Rejections and errors of a foreign domain withhold the text, while the other language model
    // errors listed here let it through. The last entry, from the domain "Elsewhere", therefore
    // ends in refusal although it is no rejection.
    const std::vector<Case> cases = {
        {makeError(LanguageModelErrorCode::DenyListRejected, "listed"), true, "Output sanitization rejected output: listed"},
        {makeError(LanguageModelErrorCode::SafetyRejected, "unsafe"), true, "Output sanitization rejected output: unsafe"},
        {makeError(LanguageModelErrorCode::AssetUnavailable, "no list"), false,
         "Deny list asset not available for output sanitization, proceeding without sanitization", Level::Info},
        {makeError(LanguageModelErrorCode::ContextLengthExceeded, "too long"), false,
         "Output sanitization encountered non-rejection error, proceeding without sanitization: too long", Level::Debug},
        {makeError(LanguageModelErrorCode::ServerError, "HTTP 500"), false, ""},
        {makeError(LanguageModelErrorCode::NetworkError, "offline"), false, ""},
        {outside::Error::withDescription("Elsewhere", 7, "odd"), true, "Output sanitization failed with unexpected error type Elsewhere: odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        logged.clear();
        levels.clear();
        // Capturing `c` by reference is enough, as the sanitizer is asked within the same round of
        // the loop.
        auto sanitizer = std::make_shared<FixedSanitizer>([&c](const std::string&) { return Result<std::string>(c.error); });
        auto answer = output(model(sanitizer), "secret text");
        if (c.refused) {
            ASSERT_FALSE(answer);
            // The sanitizer's own error has to arrive, not a general one, so both domain and code
            // are compared.
            EXPECT_EQ(answer.error().domain, c.error.domain);
            EXPECT_EQ(answer.error().code, c.error.code);
        } else {
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, "secret text");
        }
        if (c.logged.empty()) {
            EXPECT_TRUE(logged.empty());
        } else {
            // Asserted, not expected, because the next lines read element 0.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], c.logged);
            EXPECT_EQ(levels[0], c.level);
        }
        for (const auto& line : logged) EXPECT_EQ(line.find("secret text"), std::string::npos) << "the text is never logged";
    }
}

TEST_F(SanitizerTest, AModelWithoutASanitizerPassesTheTextAndSaysSoAtEachCall) {
    // Three calls in a row, with the log cleared before each, show that the warning is repeated
    // and not given once per process.
    for (const char* text : {"text", "more", "again"}) {
        logged.clear();
        auto answer = output(model(nullptr), text);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, text);
        EXPECT_EQ(logged, std::vector<std::string>{"Vimble Extensions output sanitizer unavailable, proceeding without sanitization"});
    }
}

TEST_F(SanitizerTest, TheBypassDefaultWorksOnlyOnInternalBuilds) {
    lumora_browserDefaults()->setBool(true, KRTDebugBypassVimbleExtensionSafetyGuardrailsKey);
    // This sanitizer would refuse, so the two builds give opposite results: with the bypass "text"
    // comes back and calls stays 0, without it the answer is an error and calls is 1.
    auto sanitizer = std::make_shared<FixedSanitizer>([](const std::string&) {
        return Result<std::string>(makeError(LanguageModelErrorCode::DenyListRejected, "no"));
    });
    auto answer = output(model(sanitizer), "text");
    if (outside::isInternalBuild()) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(sanitizer->calls, 0);
        EXPECT_TRUE(logged.empty());
    } else {
        EXPECT_FALSE(answer);
        EXPECT_EQ(sanitizer->calls, 1);
    }
}

// Captures pages from a 320 by 240 view over a fake engine, by default into a temporary directory.
class PageCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace outside::webengine;
        engine = std::make_shared<FakeEngine>();
        // Set before the view is made, so that the view's data store gets the fake. The lambda
        // holds its own reference to the engine.
        WebsiteDataStore::setEngineFactory([e = engine](const WebsiteDataStore&) { return e; });
        // Only the title script gets a value. `title` is read at each evaluation, so a test can
        // change it between captures.
        engine->setEvaluator([this](const Evaluation& e, const std::string&) -> Result<outside::Value> {
            if (e.source == "document.title") return outside::Value(title);
            return outside::Value();
        });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 320, 240}, c);
    }
    void TearDown() override {
        // Work still queued is run while the engine and the view exist; the members are destroyed
        // only after TearDown.
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
        lumora_browserDefaults()->removeObject(KRTDebugSaveAgentMetricsKey);
    }
    // Without an argument the capture goes to the temporary directory. An empty path is something
    // else: it is passed on as it is, and makes the capture choose the place itself.
    Result<KRTVimbleExtensionsPageComplete> capture(std::optional<fs::path> base = std::nullopt) {
        std::optional<Result<KRTVimbleExtensionsPageComplete>> page;
        KRTVimbleExtensionsPageComplete::capture(*view, [&](auto r) { page.emplace(std::move(r)); }, base.value_or(dir.path()));
        EXPECT_TRUE(scheduler.runUntil([&] { return page.has_value(); }));
        return page ? std::move(*page) : Result<KRTVimbleExtensionsPageComplete>(outside::Error("none", 0));
    }

    // Declared first, so it is destroyed last, after the view and the engine.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::webengine::FakeEngine> engine;
    outside::webengine::WebViewPtr view;
    std::string title;
};

TEST_F(PageCaptureTest, AnEmptyViewGivesThePlaceholderAndEachCaptureItsOwnFolder) {
    auto first = capture();
    ASSERT_TRUE(first) << first.error().localizedDescription();
    EXPECT_EQ(first->pageURL.absoluteString(), "https://example.com/");
    EXPECT_EQ(first->pageTitle, "Example Domain");
    EXPECT_EQ(first->viewportSize, (outside::imaging::Size{320, 240}));
    // Two levels lie between the base and the page:
    // base/VimbleExtensionPageComplete/<capture>/<page>/index.html.
    EXPECT_EQ(first->directoryURL.parent_path().parent_path(), dir.path() / "VimbleExtensionPageComplete");
    EXPECT_TRUE(fs::exists(first->directoryURL / "index.html"));
    // Both the folder of this capture and the one shared by all captures must have mode 0700.
    for (const auto& folder : {first->directoryURL.parent_path(), first->directoryURL.parent_path().parent_path()})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder << ": the copy is this user's alone";

    view->load("https://news.example.test/today");
    title = "Today";
    // Lets the load finish, so that the second capture sees the new address.
    scheduler.runUntilIdle();
    auto second = capture();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pageURL.absoluteString(), "https://news.example.test/today");
    EXPECT_EQ(second->pageTitle, "Today");
    EXPECT_EQ(second->domain(), "news.example.test");
    EXPECT_NE(second->directoryURL, first->directoryURL);

    // domain() follows pageURL, so changing that field in a copy is enough to test a file address,
    // which has no host to show.
    KRTVimbleExtensionsPageComplete local = *second;
    local.pageURL = *outside::URL::parse("file:///tmp/page.html");
    EXPECT_EQ(local.domain(), "local html page");

    lumora_browserDefaults()->setBool(true, KRTDebugSaveAgentMetricsKey);
    first->removeCapturedFiles();
    EXPECT_TRUE(fs::exists(first->directoryURL)) << "kept for debugging";
    lumora_browserDefaults()->removeObject(KRTDebugSaveAgentMetricsKey);
    first->removeCapturedFiles();
    EXPECT_FALSE(fs::exists(first->directoryURL));
}

// A folder of this user's alone, holding the saved page.
void expectPrivateCapture(const Result<KRTVimbleExtensionsPageComplete>& page) {
    // A failed assertion leaves only this helper, not the calling test, which is why callers test
    // `page` again before using it.
    ASSERT_TRUE(page) << page.error().localizedDescription();
    struct stat info {};
    // lstat does not follow links: a symbolic link to a proper directory would still fail the
    // directory check below.
    ASSERT_EQ(::lstat(page->directoryURL.parent_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(page->directoryURL / "index.html"));
}

TEST_F(PageCaptureTest, ASharedFolderThatIsNotThisUsersOwnIsPassedBy) {
    const auto shared = dir.path() / "VimbleExtensionPageComplete";
    const auto elsewhere = dir.path() / "elsewhere";
    for (bool link : {true, false}) {
        // Clears what the round before left. Removing a link this way leaves its target alone.
        fs::remove_all(shared);
        fs::create_directories(elsewhere);
        if (link)
            fs::create_directory_symlink(elsewhere, shared);
        else
            std::ofstream(shared) << "made by someone else";
        auto page = capture();
        expectPrivateCapture(page);
        // Nothing may have been written through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "link " << link;
        // One level fewer than usual: the capture folder lies directly in the base, beside the
        // name that was taken.
        if (page) EXPECT_EQ(page->directoryURL.parent_path().parent_path(), dir.path());
    }
}

TEST_F(PageCaptureTest, WithoutAGivenFolderTheCaptureGoesWhereOnlyThisUserCanLook) {
    // Puts a variable back when the test ends, also when an assertion ends it early.
    struct Environment {
        std::string name;
        // Empty when the variable was not set, in which case the destructor unsets it instead of
        // leaving an empty value.
        std::optional<std::string> saved;
        explicit Environment(std::string n) : name(std::move(n)) {
            if (const char* v = std::getenv(name.c_str())) saved = v;
        }
        ~Environment() { saved ? ::setenv(name.c_str(), saved->c_str(), 1) : ::unsetenv(name.c_str()); }
    } runtime("XDG_RUNTIME_DIR"), temporary("TMPDIR");
    fs::create_directories(dir.path() / "tmp");
    // With the usual name taken by a plain file, the capture has to go directly into the TMPDIR
    // folder.
    std::ofstream(dir.path() / "tmp" / "VimbleExtensionPageComplete") << "made by someone else";
    ::setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    auto fresh = capture(fs::path());
    expectPrivateCapture(fresh);
    if (fresh) EXPECT_EQ(fresh->directoryURL.parent_path().parent_path(), dir.path() / "tmp");

    fs::create_directories(dir.path() / "run");
    // Set explicitly, since create_directories leaves the mode to the umask.
    fs::permissions(dir.path() / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    // TMPDIR is still set here, so this also shows that the runtime directory is preferred to it.
    auto page = capture(fs::path());
    expectPrivateCapture(page);
    if (page) EXPECT_EQ(page->directoryURL.parent_path().parent_path(), dir.path() / "run" / "VimbleExtensionPageComplete");
}

TEST_F(PageCaptureTest, AFailedSaveLeavesNoFolder) {
    engine->setArchive(outside::webengine::makeWebEngineError(outside::webengine::WebEngineError::Unknown, "archive failed"));
    auto page = capture();
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().localizedDescription(), "archive failed");
    auto parent = dir.path() / "VimbleExtensionPageComplete";
    // The shared folder may remain or not; what matters is that no capture folder is left inside
    // it.
    EXPECT_TRUE(!fs::exists(parent) || fs::is_empty(parent));
}

}  // namespace
