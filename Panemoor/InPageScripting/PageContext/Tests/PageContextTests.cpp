// The page context data fetcher: which text runs make a text sample, the page context file's
// name; on an engine without a browser, the title of a sample taken without metadata and the
// text runs' timeout; and, in a real headless Chromium, a page's metadata, structured data and
// text written as its page context and an off-screen text sample; the evaluation text fetcher
// and the page text donation on such a page.
#include <filesystem>

#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/PageContext/KRTEvalBookmarkTextFetcher.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"
#include "Panemoor/InPageScripting/PageContext/KRTQuillaIntelligenceDonorExtras.h"

using namespace std::chrono_literals;
using outside::imaging::Rect;

namespace {

// Calls the static functions directly, without a web view or an engine. Each case isolates one
// rule for choosing runs, and the file name checks at the end need no page either.
TEST(PageContextDataFetcher, TextRunsOfTheUpperMiddleMakeTheSample) {
    const Rect view{0, 0, 900, 1000};
    struct Case {
        const char* name;
        std::vector<KRTPageTextRun> runs;
        // The limit is checked between runs, not inside them. With a limit of 10, the first run of
        // 17 characters is kept whole, and the run after it is dropped.
        std::size_t limit;
        // Each run that is kept is followed by a space, the last one included, so a sample that is
        // not empty ends in a space.
        std::string expected;
    };
    // The view is 900 wide and 1000 high, so its left third ends at 300 and twice its height is
    // 2000. The sidebar run covers 0 to 200 and is dropped, as is the run at 2100. "Menu" is short
    // and only 40 x 20, so it is dropped, while the equally short "Big" is kept for its 400 x 300
    // rectangle.
    const Case cases[] = {
        {"centre runs in top order", {{"second paragraph of text", {300, 500, 300, 20}}, {"first paragraph of text", {300, 250, 300, 20}}}, 1000,
         "first paragraph of text second paragraph of text "},
        {"below twice the height", {{"far below the view here", {300, 2100, 300, 20}}}, 1000, ""},
        {"in the left third", {{"a sidebar link list here", {0, 300, 200, 20}}}, 1000, ""},
        {"short and small", {{"Menu", {350, 300, 40, 20}}}, 1000, ""},
        {"short but large", {{"Big", {300, 300, 400, 300}}}, 1000, "Big "},
        {"one rectangle, one group", {{"part one of it", {300, 300, 300, 20}}, {"and part two", {300, 300, 300, 20}}}, 1000,
         "part one of it and part two "},
        {"cut once past the limit", {{"0123456789 abcdef", {300, 300, 300, 20}}, {"next run of text", {300, 400, 300, 20}}}, 10,
         "0123456789 abcdef "},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTPageContextDataFetcher::textFromTextRuns(c.runs, view, 0, c.limit), c.expected) << c.name;
    // The name is the host, two hyphens, and the path with its inner slash turned into a hyphen.
    // The scheme does not appear in it.
    EXPECT_EQ(KRTPageContextDataFetcher::pageContextFileName("https://h.example/a/b"), "h.example--a-b.json");
    // Percent escapes are kept as written. Decoding this one would produce a slash and give the
    // page at /a%2Fb the same file name as the page at /a/b.
    EXPECT_EQ(KRTPageContextDataFetcher::pageContextFileName("https://h.example/a%2Fb"), "h.example--a%2Fb.json");
    // Kept as three characters for the same reason; decoded, it would put a null byte into the
    // file name.
    EXPECT_EQ(KRTPageContextDataFetcher::pageContextFileName("https://h.example/x%00y"), "h.example--x%00y.json");
}

struct PageContextHost final : KRTPageContextDataFetcherDelegate {
    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string& url, const std::optional<outside::Error>& e) override {
        // A failed fetch gets " error" after its address. Comparing an entry with the bare address
        // therefore checks both which page it was and that the fetch ended well.
        finished.push_back(url + (e ? " error" : ""));
    }
    std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
    bool takesTextSamples() const override { return true; }
    // Only the latest sample and title are kept, so the counter is what reveals a second delivery.
    void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& s, const std::string&, const std::string& t) override {
        sample = s;
        title = t;
        ++deliveries;
    }
    // Gives out whatever view is set at that moment, which may be null. One test takes the view
    // away to see how the fetcher copes.
    std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return view; }
    std::shared_ptr<outside::webengine::WebView> view;
    std::vector<std::string> finished;
    // Empty until a sample is delivered, so no delivery can be told from the delivery of an empty
    // text.
    std::optional<std::string> sample;
    std::string title;
    int deliveries = 0;
};

// A page on the engine without a browser: its link metadata script fails (or answers), and it
// has a title and one run of text in the upper middle.
class PageContextFakePageTest : public ::testing::Test {
protected:
    // The factory and the evaluator are in place before the web view exists, and the page has
    // finished loading before the fetcher gets its delegate. Each test thus starts with a settled
    // page and a fetcher that has not been asked for anything.
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine_; });
        engine_->setEvaluator([this](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<outside::Value> {
            // The answer is read when the script runs, so a test can still change it after SetUp,
            // as long as it does so before scheduling a fetch.
            if (e.isFunction && e.source.find("og:title") != std::string::npos) return metadataAnswer_;
            // The run starts at 300 and is 300 wide in a view of 900, so it fills the middle third
            // exactly and counts towards the sample.
            if (e.isFunction && e.source.find("createTreeWalker") != std::string::npos)
                return outside::Value(outside::Value::Array{outside::Value(outside::Value::Dictionary{
                    {"text", outside::Value("Brown the onions slowly, then add the beans.")},
                    {"rect", outside::Value(outside::Value::Array{outside::Value(300.0), outside::Value(250.0), outside::Value(300.0), outside::Value(20.0)})}})});
            if (!e.isFunction && e.source == "document.title") return outside::Value("Winter stew");
            return outside::Value();
        });
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        host_->view = outside::webengine::WebView::make({0, 0, 900, 700}, configuration);
        host_->view->load("https://recipes.example.test/stew");
        scheduler_.runUntilIdle();
        fetcher_->setDelegate(host_);
        // In off-screen mode the sample is taken at once, so the tests can expect it after
        // runUntilIdle without moving the clock.
        fetcher_->setOffscreenFetching(true);
    }
    // The host's web view is released first and the work left in the queue runs while the engine
    // can still be reached. The factory captures the fixture, so it must not outlive it.
    void TearDown() override {
        host_->view.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    // Fails unless a test replaces it, so by default the title has to come from document.title.
    outside::Result<outside::Value> metadataAnswer_ = outside::Error("test.metadata", 1);
    std::shared_ptr<PageContextHost> host_ = std::make_shared<PageContextHost>();
    std::shared_ptr<KRTPageContextDataFetcher> fetcher_ = KRTPageContextDataFetcher::make("owner-fake");
};

// The metadata script fails here, which must not cost the page its sample: the text run is still
// delivered, and its title comes from the web view instead.
TEST_F(PageContextFakePageTest, WithoutMetadataTheSampleCarriesTheWebViewsTitle) {
    fetcher_->scheduleFetchingTextSamples();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(host_->sample);
    EXPECT_EQ(*host_->sample, "Brown the onions slowly, then add the beans. ");
    EXPECT_EQ(host_->title, "Winter stew");
}

// The text runs' timeout is there for a page that never answers: one that did is not reported
// as timed out later, and its sample is delivered once.
TEST_F(PageContextFakePageTest, AnAnsweredTextRunRequestIsNotReportedAsTimedOut) {
    // The metadata has to succeed here, because the sink below collects every record at error
    // level and the list must stay empty.
    metadataAnswer_ = outside::Value(outside::Value::Dictionary{{"documentTitle", outside::Value("Winter stew")}});
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    fetcher_->scheduleFetchingTextSamples();
    scheduler_.runUntilIdle();
    // Counted before the clock moves, so that the two checks below tell a sample delivered late
    // from one delivered twice.
    const int deliveredAtOnce = host_->deliveries;
    // Gives a timeout or a repeated attempt that is still pending the time to show itself.
    scheduler_.advance(30s);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(deliveredAtOnce, 1);
    EXPECT_EQ(host_->deliveries, 1);
    EXPECT_EQ(host_->title, "Winter stew");
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// A text sample delivered: the text and the URL it was delivered for.
struct Delivery {
    std::string sample, url;
    // Compares the text and the address together, so the right text under the wrong address also
    // fails.
    bool operator==(const Delivery&) const = default;
    // Lets the test framework print the deliveries in readable form when the lists differ.
    friend std::ostream& operator<<(std::ostream& out, const Delivery& d) { return out << "{\"" << d.sample << "\", " << d.url << "}"; }
};

// A tab that moves on while its page's text runs are being read: that answer is not the next
// page's sample (nor one of its attempts); the next page is sampled with its own text.
TEST_F(PageContextFakePageTest, AnAnswerForAPageTheTabHasLeftIsNotTheNextPagesSample) {
    // The fixture's own host keeps only the latest text and drops the address, so this test needs
    // a recorder that stores each delivery with the address it was made for.
    std::vector<Delivery> deliveries;
    struct Recorder final : KRTPageContextDataFetcherDelegate {
        void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string&, const std::optional<outside::Error>&) override {}
        std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
        bool takesTextSamples() const override { return true; }
        void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& s, const std::string& url, const std::string&) override {
            into->push_back({s, url});
        }
        std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return view; }
        std::shared_ptr<outside::webengine::WebView> view;
        // A local struct cannot use the test's local variables directly, so it gets a pointer to
        // the vector. The vector is declared before the recorder and therefore outlives the test's
        // own reference to it.
        std::vector<Delivery>* into = nullptr;
    };
    auto recorder = std::make_shared<Recorder>();
    recorder->view = host_->view;
    recorder->into = &deliveries;
    fetcher_->setDelegate(recorder);
    const std::string pageB = "https://recipes.example.test/soup";
    // Turns true at the first reading of text runs, so the tab moves on just once. Without it,
    // reading the second page would load that page again and schedule yet another fetch.
    bool moved = false;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& e, const std::string& url) -> outside::Result<outside::Value> {
        if (!e.isFunction || e.source.find("createTreeWalker") == std::string::npos) return outside::Value();
        // While the first page's runs are on their way, the tab goes to the next page, which
        // finishes and is scheduled before the answer arrives.
        if (!std::exchange(moved, true))
            outside::dispatch::Queue::main()->async([&] {
                // Queued instead of done inside the evaluator, so the script first returns the
                // text of the page being left. That makes its answer one for a page that is no
                // longer shown.
                recorder->view->load(pageB);
                fetcher_->scheduleFetchingTextSamples();
            });
        // The text contains the address of the page the script ran on, so a sample shows which
        // page it was really read from, whatever address it is delivered with.
        return outside::Value(outside::Value::Array{outside::Value(outside::Value::Dictionary{
            {"text", outside::Value("The text of the page at " + url)},
            {"rect", outside::Value(outside::Value::Array{outside::Value(300.0), outside::Value(250.0), outside::Value(300.0), outside::Value(20.0)})}})});
    });
    fetcher_->scheduleFetchingTextSamples();
    scheduler_.runUntilIdle();
    scheduler_.advance(30s);
    // Exactly one delivery is allowed. A late answer from the first page would add an entry or put
    // the wrong text under the second page's address.
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{"The text of the page at " + pageB + " ", pageB}}));
}

// A tab whose host lends no web view is not sampled, and says so; a schema reading that finds
// nothing is reported on the schema loading log.
TEST_F(PageContextFakePageTest, ATabWithoutAWebViewIsNotSampledAndSchemaFailuresGoToTheirOwnLog) {
    std::vector<outside::log::Record> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r);
    });
    // Takes the view out of the host, so the fetcher's delegate returns null. The local pointer
    // keeps the page alive until it is put back for the second half of the test.
    auto view = std::exchange(host_->view, nullptr);
    fetcher_->scheduleFetchingTextSamples();
    scheduler_.runUntilIdle();
    host_->view = view;
    // The schema reading gets its web view as an argument, unlike the sampling above, which asks
    // the delegate for it.
    fetcher_->fetchSchemaDataForWebView(view);
    scheduler_.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_FALSE(host_->sample);
    // One error comes from the sampling without a view and two from the schema reading, in that
    // order. Further errors would fail the count.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].message, "Can't fetch webView for this tab [owner-fake]");
    EXPECT_EQ(errors[1].message, "Fetching schema data returned nil result") << "the site metadata's extractor read the page";
    EXPECT_EQ(errors[2].category, "SchemaDataLoading");
    EXPECT_EQ(errors[2].message, "Failed to extract Microdata from webpage: (null)");
    // The entry has no error suffix: a schema reading that finds nothing is logged, but the fetch
    // itself still ends well.
    EXPECT_EQ(host_->finished, std::vector<std::string>{"https://recipes.example.test/stew"});
}

TEST(PageContextDataFetcher, APageContextIsWrittenAndSampledInChromium) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    // The browser works in real time, outside this scheduler, so the waits in this test use
    // runUntilRealtime with a limit.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // The margins of 250 above and 300 on each side put the paragraph in the middle third of a 900
    // pixel view, where text counts towards the sample. The head supplies one source for each
    // value checked later: title, description, type, author, preview image and structured data.
    page.body = "<html><head><title>Stew</title><meta name=\"description\" content=\"A winter stew.\"><meta property=\"og:type\" content=\"article\">"
                "<meta name=\"author\" content=\"Ada Park\"><meta property=\"og:image\" content=\"/img/stew.png\"><script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Restaurant\", \"name\": \"Stew House\", \"telephone\": \"+1 555 0100\"}</script>"
                "</head><body style=\"margin:0\"><p style=\"margin:250px 300px 0\">Brown the onions slowly, then add the beans.</p></body></html>";
    server.setResponse("/recipes/stew", page);
    auto host = std::make_shared<PageContextHost>();
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    host->view = outside::webengine::WebView::make({0, 0, 900, 700}, configuration);
    // Gets a value when the load ends, whether it succeeded or not; the wait below only needs to
    // know that it is over.
    std::optional<outside::Status> loaded;
    host->view->load(server.url("/recipes/stew"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));

    auto fetcher = KRTPageContextDataFetcher::make("owner-1");
    fetcher->setDelegate(host);
    auto folder = KRTPageContextDataFetcher::pageContextStoreURL();
    ASSERT_TRUE(folder);
    const auto file = *folder / "127.0.0.1--recipes-stew.json";
    std::error_code ignored;
    // A file left by an earlier run would fail the first pass, which expects none. The error code
    // overload does not throw, so a file that is not there does no harm.
    std::filesystem::remove(file, ignored);
    // The switch is shared by the whole process. Resetting it in a destructor also covers a
    // failing ASSERT, which returns from the middle of the test.
    struct ExperimentSwitch {
        ~ExperimentSwitch() { KRTFeatureAvailability::setPageClusteringExperimentEnabled(false); }
    } leavesTheExperimentOff;
    // With the page clustering experiment off a fetch ends well and keeps no file; with it on
    // the page's context is written.
    for (bool experiment : {false, true}) {
        // The pass with the experiment off has to come first; after the other one the file would
        // exist already and prove nothing.
        KRTFeatureAvailability::setPageClusteringExperimentEnabled(experiment);
        // Without clearing, the entry from the first pass would end the second wait immediately,
        // before the file has been written.
        host->finished.clear();
        fetcher->fetchAndStoreMetadataForWebView(host->view, std::nullopt);
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !host->finished.empty(); }, 20s));
        EXPECT_EQ(host->finished, std::vector<std::string>{server.url("/recipes/stew")});
        EXPECT_EQ(std::filesystem::exists(file), experiment);
    }
    // The site metadata's schema reading: the filtered values are the contact ones, all values go
    // into the file.
    ASSERT_TRUE(fetcher->filteredSchemaData());
    EXPECT_EQ(*fetcher->filteredSchemaData()->at("telephone").asString(), "+1 555 0100");
    EXPECT_EQ(fetcher->filteredSchemaData()->count("name"), 0u) << "a JSON-LD name is not among the filtered values";
    auto data = outside::readFile(file, 1 << 20);
    ASSERT_TRUE(data);
    // The decoder gets a view of the bytes just read, so the data must stay alive until decoding
    // has returned.
    auto stored = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    ASSERT_TRUE(stored && stored->asDictionary());
    // Six of the eight keys are checked by name below. The other two are covered by this count
    // alone, so adding or dropping a key in the file shows up here.
    EXPECT_EQ(stored->asDictionary()->size(), 8u);
    EXPECT_EQ(*stored->find("title")->asString(), "Stew");
    EXPECT_EQ(*stored->find("summary")->asString(), "A winter stew.");
    // The type comes from the og:type property, and the creator below from the author meta
    // element.
    EXPECT_EQ(*stored->find("itemType")->asString(), "article");
    EXPECT_EQ(*stored->find("creator")->asString(), "Ada Park");
    EXPECT_NE(stored->find("textContent")->asString()->find("Brown the onions"), std::string::npos);
    ASSERT_TRUE(stored->find("schemaData")->asDictionary());
    // The file keeps all structured values, including the type that a contact filter would have no
    // use for.
    EXPECT_EQ(*stored->find("schemaData")->find("@type")->asString(), "Restaurant");

    // The preview image's address is resolved against the page.
    std::optional<outside::Result<KRTPageLinkMetadata>> metadata;
    KRTFetchPageLinkMetadata(*host->view, [&](outside::Result<KRTPageLinkMetadata> m) { metadata = std::move(m); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return metadata.has_value(); }, 20s));
    ASSERT_TRUE(metadata->ok());
    EXPECT_EQ((*metadata)->imageURL, server.url("/img/stew.png"));

    // Off-screen, one attempt at once delivers what it found, however short.
    fetcher->setOffscreenFetching(true);
    fetcher->scheduleFetchingTextSamples();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return host->sample.has_value(); }, 20s));
    // The page's description comes first, followed by the text run, each ending in a space. On the
    // fake page, whose metadata has no summary, the sample consists of the text run alone.
    EXPECT_EQ(*host->sample, "A winter stew. Brown the onions slowly, then add the beans. ");
    EXPECT_EQ(host->title, "Stew");
    host->view->close();
}

// Keeps the address and the two texts of each donation in the order they arrive, and ignores the
// remaining arguments. The texts stay optional, so a text that was not given can be told from an
// empty one.
struct PageContextDonationRecorder : KRTQuillaIntelligenceDonor {
    struct Donation {
        std::string url;
        std::optional<std::string> readerText, fullPageText;
    };
    void donateURL(const std::string& url, const std::optional<std::string>& readerText, const std::optional<std::string>& fullPageText,
                   const std::optional<std::string>&, const outside::Value&) override {
        donations.push_back({url, readerText, fullPageText});
    }
    std::vector<Donation> donations;
};

TEST(PageContextDataFetcher, TheEvaluationFetcherReadsAPageOffscreenWithoutItsScriptsOrNetworkEvenAfterAFailedNavigationAndPagesAreDonated) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    // The image has a server of its own, so a single request logged there is enough to show that
    // the page reached out for more than its document.
    outside::testing::LoopbackHTTPServer server, remote;
    outside::testing::LoopbackHTTPServer::Response pixel;
    pixel.headers = {{"Content-Type", "image/gif"}};
    pixel.body = "GIF89a";
    remote.setResponse("/pixel.gif", pixel);
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // The script changes both the title and the paragraph, so either value would give away that it
    // ran. With scripts off, the title stays "Soup" and the paragraph keeps its sentence about
    // lentils.
    page.body = "<html><head><title>Soup</title></head><body style=\"margin:0\"><p style=\"margin:300px 700px 0\">"
                "Simmer the lentils with cumin until soft.</p><img src=\"" + remote.url("/pixel.gif") + "\">"
                "<script>document.title = 'Ran'; document.querySelector('p').textContent = 'Script ran.';</script></body></html>";
    server.setResponse("/soup", page);

    // Runs one complete fetch and returns the text and the title. Both addresses below go through
    // it, so the check that the callback comes exactly once applies to the failed navigation as
    // well.
    auto fetch = [&](const std::string& url) {
        int calls = 0;
        std::optional<std::string> text, title;
        auto fetcher = KRTEvalBookmarkTextFetcher::initWithURL(url, [&](auto t, auto n) {
            ++calls;
            text = std::move(t);
            title = std::move(n);
        });
        fetcher->startFetching();
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return calls > 0; }, 30s)) << url;
        // A second start after the result must have no effect. Running the queue afterwards gives
        // an unwanted second callback the chance to be counted.
        fetcher->startFetching();
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 1) << "once, and a finished fetcher does not start again";
        return std::make_pair(text, title);
    };
    const auto [text, title] = fetch(server.url("/soup"));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Simmer the lentils"), std::string::npos) << *text << ": the page's script must not run";
    EXPECT_EQ(title, std::optional<std::string>("Soup"));
    EXPECT_TRUE(remote.requests().empty()) << "the image is not fetched";
    // Also shows that the second start inside the helper did not load the document again.
    EXPECT_EQ(server.requests().size(), 1u) << "only the document is fetched";
    // Nothing listens on port 1: the navigation fails and the error page is still read.
    EXPECT_TRUE(fetch("http://127.0.0.1:1/").first);

    auto donor = std::make_shared<PageContextDonationRecorder>();
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 900, 700}, configuration);
    // The view has not loaded anything yet, so there is no address to donate under, and even the
    // reader text given here is dropped.
    EXPECT_FALSE(donateTextInWebView(donor, *view, "reader text", true, std::nullopt, {}));
    EXPECT_TRUE(donor->donations.empty()) << "no page, no donation";
    std::optional<outside::Status> loaded;
    // Once loaded normally, the same page does request its image. This makes the empty request log
    // above meaningful: the image could be reached, and the fetcher kept it from loading.
    view->load(server.url("/soup"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    // An ordinary view of the same page runs its script and fetches its image.
    EXPECT_FALSE(remote.requests().empty());

    EXPECT_TRUE(donateTextInWebView(donor, *view, "Lentil soup", false, "profile", {}));
    // The result does not say whether a donation is made. This call and the next both return
    // false, yet each leads to one: here the address alone, below the page's full text. Only the
    // call with a reader text that is not empty returns true.
    EXPECT_FALSE(donateTextInWebView(donor, *view, "", false, std::nullopt, {}));
    EXPECT_FALSE(donateTextInWebView(donor, *view, std::nullopt, true, std::nullopt, {}));
    // The full text has to be read from the page first, so the third donation arrives some time
    // after its call has returned.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return donor->donations.size() == 3; }, 30s));
    // Runs the rest of the queue, so that a fourth donation would be seen by the count that
    // follows.
    scheduler.runUntilIdle();
    ASSERT_EQ(donor->donations.size(), 3u) << "an empty reader text without full text gives the address and nothing more";
    for (const auto& d : donor->donations) EXPECT_EQ(d.url, server.url("/soup"));
    EXPECT_EQ(donor->donations[0].readerText, std::optional<std::string>("Lentil soup"));
    EXPECT_FALSE(donor->donations[1].readerText || donor->donations[1].fullPageText);
    ASSERT_TRUE(donor->donations[2].fullPageText);
    // The full text is that of the live page after its script has run, in contrast to what the
    // evaluation fetcher read from the same address.
    EXPECT_NE(donor->donations[2].fullPageText->find("Script ran."), std::string::npos);
    view->close();
}

}  // namespace
