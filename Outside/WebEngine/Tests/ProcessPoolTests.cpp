// A process pool's web-process bundle: which files it loads, and the pages that get its
// principal object (on the fake engine, which hands each page its options).
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/ProcessPool.h"
#include "Outside/WebEngine/Tests/Helpers/TestWebProcessBundle.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {
namespace {

// The path is made canonical because accepted bundle paths are compared with it as they come back,
// with links resolved; a build folder reached through a link would otherwise never compare equal.
// It is worked out on the first call and kept for the process, and canonical throws if the lib
// folder is missing.
const std::filesystem::path& buildLib() {
    static const auto lib = std::filesystem::canonical(std::filesystem::path(LUMORA_BINARY_DIR) / "lib");
    return lib;
}

std::string fileURL(const std::filesystem::path& path) { return URL::fileURL(path)->absoluteString(); }

// Keeps one entry per report in the order the reports come: first whether the bundle says it was
// initialized, then the group identifier it saw, which may be none.
class RecordingWitness : public TestWebProcessBundleWitness {
public:
    void bundleSawPage(bool initialized, const std::optional<std::string>& groupIdentifier) override {
        pages.emplace_back(initialized, groupIdentifier);
    }
    std::vector<std::pair<bool, std::optional<std::string>>> pages;
};

// Only a shared object inside the lib folder of the installation (here the build tree) the code
// runs from is taken; links and ".." are resolved before that is decided.
TEST(ProcessPoolBundle, OnlyAFileInTheInstallationsLibFolderIsTakenForABundle) {
    testing::TemporaryDirectory elsewhere;
    // The copy has the same content and file name as the accepted bundle, so its refusal can come
    // from nothing but the folder it lies in.
    const auto copy = elsewhere.path() / kTestWebProcessBundleFileName;
    std::filesystem::copy_file(buildLib() / kTestWebProcessBundleFileName, copy);
    // The reverse of the copy: the link lies outside the installation and its target inside. It is
    // taken because the target is what gets judged.
    std::filesystem::create_symlink(buildLib() / kTestWebProcessBundleFileName, elsewhere.path() / "link.so");
    std::filesystem::create_directory(elsewhere.path() / "lib");
    const std::string bundle = fileURL(buildLib() / kTestWebProcessBundleFileName);
    struct Case {
        std::string url;
        bool taken;
        const char* what;
    };
    // The row with ".." goes into lib and out again: lib/../lib/../bin/name comes to bin/name,
    // although the spelling begins inside lib. The name is that of the running test program, read
    // from /proc/self/exe.
    const Case cases[] = {
        {bundle, true, "the bundle in the build tree's lib"},
        {"file://localhost" + (buildLib() / kTestWebProcessBundleFileName).string(), true, "the same, naming the local host"},
        {fileURL(elsewhere.path() / "link.so"), true, "a link elsewhere to the bundle: where it leads counts"},
        {fileURL(copy), false, "a copy outside the installation"},
        {fileURL(buildLib() / ".." / "lib" / ".." / "bin" / std::filesystem::read_symlink("/proc/self/exe").filename()), false,
         "a program beside the lib folder, named through it with \"..\""},
        {fileURL(buildLib() / "NoSuchBundle.so"), false, "a file that is not there"},
        {fileURL(buildLib()), false, "the lib folder itself"},
        {"https://example.test/" + std::string(kTestWebProcessBundleFileName), false, "a web address"},
        {"file://other.test" + (buildLib() / kTestWebProcessBundleFileName).string(), false, "a file of another host"},
        {std::string(kTestWebProcessBundleFileName), false, "a bare name"},
        {"", false, "nothing"},
    };
    for (const auto& c : cases) {
        const auto path = ProcessPool::injectedBundlePath(c.url);
        EXPECT_EQ(path.ok(), c.taken) << c.what << ": " << c.url;
        // EXPECT_EQ does not end the test, so the path is read only when there is one. Each
        // accepted spelling must give the same resolved path: for link.so that is the file in the
        // build tree's lib, not the link.
        if (path.ok()) {
            EXPECT_EQ(*path, buildLib() / kTestWebProcessBundleFileName) << c.what;
        }
    }
}

class ProcessPoolPagesTest : public ::testing::Test {
protected:
    // The factory is shared by the whole process, so it captures its own hold on the engine rather
    // than the fixture, which is gone after the test.
    void SetUp() override {
        WebsiteDataStore::setEngineFactory([engine = engine_](const WebsiteDataStore&) { return engine; });
    }
    // The factory is taken back first, so that no later test gets this engine; then the tasks
    // still queued run while the fixture's members they may use are alive.
    void TearDown() override {
        WebsiteDataStore::setEngineFactory(nullptr);
        scheduler_.runUntilIdle();
    }
    // Hands the view both a pool and a plug-in of its own, so that the options the page receives
    // show which of the two won. The group is a fixed text that the bundle's report is checked
    // against.
    std::shared_ptr<WebView> makeView(ProcessPoolPtr pool, std::shared_ptr<WebProcessPlugIn> ownPlugIn) {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        configuration.processPool = std::move(pool);
        configuration.webProcessPlugIn = std::move(ownPlugIn);
        configuration.groupIdentifier = "Group";
        return WebView::make({0, 0, 100, 100}, configuration);
    }
    // Declared before the engine, so it is destroyed after the fixture's own hold on the engine.
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
};

// Serves by its identity alone: the tests compare pointers to it, so its methods have nothing to
// do.
class UnusedPlugIn : public WebProcessPlugIn {
public:
    void initialize(std::shared_ptr<WebProcessPlugInController>, const Value&) override {}
    void didCreateBrowserContextController(const std::shared_ptr<WebProcessPlugInBrowserContextController>&) override {}
    void willDestroyBrowserContextController(const std::shared_ptr<WebProcessPlugInBrowserContextController>&) override {}
};

// A pool that loads its bundle gives every page of its views the bundle's one principal object,
// initialized before its first page, instead of an object a view names; a pool without one (none
// named, one refused, a library without the entry point) leaves the view's own.
TEST_F(ProcessPoolPagesTest, ThePagesOfAPoolRunWithItsBundleAndOtherwiseWithTheViewsOwnPlugIn) {
    testing::TemporaryDirectory elsewhere;
    std::filesystem::copy_file(buildLib() / kTestWebProcessBundleFileName, elsewhere.path() / kTestWebProcessBundleFileName);
    // If this library were missing, its case would end without a plug-in because there is no file,
    // and would say nothing about the entry point. Hence the check before the table is used.
    ASSERT_TRUE(std::filesystem::is_regular_file(buildLib() / "libOutsideBase.so"));
    const auto noEntryPoint = fileURL(buildLib() / "libOutsideBase.so");
    struct Case {
        std::optional<std::string> bundleURL;
        bool loadsBundle;
        const char* what;
    };
    const Case cases[] = {
        {fileURL(buildLib() / kTestWebProcessBundleFileName), true, "the shipped bundle"},
        {std::nullopt, false, "no bundle named"},
        {fileURL(elsewhere.path() / kTestWebProcessBundleFileName), false, "a bundle outside the installation"},
        {noEntryPoint, false, "a library without the entry point"},
    };
    // Each case has a new pool, so one case's loaded bundle cannot answer for the next, but the
    // engine is shared by all four. Its page list may still hold pages of earlier cases, so the
    // last two entries are taken as those of the two views just made.
    for (const auto& c : cases) {
        auto pool = std::make_shared<ProcessPool>(ProcessPoolConfiguration{c.bundleURL, {}});
        auto own = std::make_shared<UnusedPlugIn>();
        auto first = makeView(pool, own);
        auto second = makeView(pool, own);
        const auto pages = engine_->pages();
        ASSERT_GE(pages.size(), 2u);
        const auto& firstOptions = pages[pages.size() - 2]->options();
        const auto& secondOptions = pages.back()->options();
        // The pointers are compared, not the contents: the page must get the view's very registry.
        // The witness exported on the view below is found through the options only because both
        // are the same object.
        EXPECT_EQ(firstOptions.remoteObjectRegistry.get(), &first->remoteObjectRegistry()) << c.what;
        EXPECT_EQ(secondOptions.remoteObjectRegistry.get(), &second->remoteObjectRegistry()) << c.what;
        if (!c.loadsBundle) {
            EXPECT_FALSE(pool->webProcessPlugIn()) << c.what;
            EXPECT_EQ(firstOptions.plugIn, own) << c.what;
            EXPECT_EQ(secondOptions.plugIn, own) << c.what;
            continue;
        }
        const auto bundle = pool->webProcessPlugIn();
        ASSERT_TRUE(bundle) << c.what;
        EXPECT_EQ(firstOptions.plugIn, bundle) << c.what;
        EXPECT_EQ(secondOptions.plugIn, bundle) << c.what << ": one principal object for the pool";
        // The bundle's object, as the engine hands it a page whose view exports a witness.
        auto witness = std::make_shared<RecordingWitness>();
        // The witness has to be exported before the controller is announced: the bundle's report
        // is counted straight after that call, with no turn of the scheduler between.
        first->remoteObjectRegistry().registerExportedObject<TestWebProcessBundleWitness>(std::string(kTestWebProcessBundleWitnessInterface),
                                                                                          witness);
        // Plays the engine's part by hand. The controller is built from the options the first page
        // received, so the group and registry the bundle sees are those that came through the
        // view's configuration.
        bundle->didCreateBrowserContextController(std::make_shared<WebProcessPlugInBrowserContextController>(
            firstOptions.groupIdentifier, "", FrameInfo{}, firstOptions.remoteObjectRegistry));
        ASSERT_EQ(witness->pages.size(), 1u) << c.what;
        EXPECT_TRUE(witness->pages[0].first) << "initialized before its first page";
        EXPECT_EQ(witness->pages[0].second, "Group");
    }
}

}  // namespace
}  // namespace outside::webengine
