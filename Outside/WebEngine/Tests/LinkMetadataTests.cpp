/*
 * Covers link metadata from bare HTML up to downloaded images, and the image questions put to a
 * web view. The first tests hand markup straight to the parser; the provider tests fetch from a
 * loopback server or read the document of a view whose engine is a fake. Answers arrive through a
 * test scheduler, so a test runs it before it looks at a result: until idle for queued work,
 * against real time where a provider is waited for. The fixture installs its engine through a
 * static factory and has to clear it again afterwards.
 */
#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/ImageMetadata.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebView.h"

namespace {

using outside::webengine::LinkMetadata;
using outside::webengine::PageMetadata;

// A 1x1 PNG.
std::string linkMetadataTestPNG() {
    auto bytes = outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    return std::string(bytes->begin(), bytes->end());
}

// A PNG declaring 50000 x 50000 pixels (10 GB decoded) in 70 bytes.
std::string linkMetadataTestBomb() {
    auto bytes = outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAw1AAAMNQCAYAAABLrz3KAAAADElEQVR4nGNgoAwAAABAAAG3NHzvAAAAAElFTkSuQmCC");
    return std::string(bytes->begin(), bytes->end());
}

const outside::URL linkMetadataPage = *outside::URL::parse("https://news.test/a/story.html");

TEST(PageMetadata, OpenGraphWinsAndURLsResolveAgainstTheBase) {
    const auto page = outside::webengine::parsePageMetadata(R"html(<!doctype html><html><head>
        <base href="https://cdn.test/assets/">
        <title>  Document   title </title>
        <meta name="description" content="plain description">
        <meta property="og:title" content="The &amp; Story">
        <meta property="OG:Description" content="Open graph summary">
        <meta property="og:site_name" content="News">
        <meta property="og:image" content="img/lead.png">
        <meta property="og:image" content="javascript:alert(1)">
        <link rel="icon" href="small.ico" sizes="16x16">
        <link rel="shortcut icon" href="/big.png" sizes="192x192">
        <link rel="icon" href="data:image/png;base64,AAAA">
        <link rel="canonical" href="https://news.test/story">
        </head><body><p>text</p></body></html>)html",
                                                            linkMetadataPage);
    EXPECT_EQ(page.title, "The & Story");
    // Spaces at the ends are trimmed and runs inside are folded to one.
    EXPECT_EQ(page.originalTitle, "Document title") << "the document's own title is kept beside the Open Graph one";
    EXPECT_EQ(page.summary, "Open graph summary");
    EXPECT_EQ(page.siteName, "News");
    EXPECT_EQ(page.canonicalURL, "https://news.test/story");
    // The relative address follows the base element, not the page's own URL, and the javascript:
    // address is left out of the list.
    EXPECT_EQ(page.imageURLs, std::vector<std::string>{"https://cdn.test/assets/img/lead.png"});
    // The larger icon comes first although the document names it second. Its address starts with a
    // slash, so it keeps the base's host but loses /assets/. The data: icon is not listed.
    EXPECT_EQ(page.iconURLs, (std::vector<PageMetadata::Icon>{{"https://cdn.test/big.png", 192},
                                                              {"https://cdn.test/assets/small.ico", 16}}));
}

TEST(PageMetadata, SchemaOrgAndPlainTagsFillWhatOpenGraphLacks) {
    struct Case {
        const char* name;
        const char* html;
        std::optional<std::string> title, summary;
        std::vector<std::string> images;
    };
    // Schema.org values win over the title element, whether they stand at the top or inside
    // @graph, and with either an http or an https context. An image may be an object with a url or
    // a list, of which only the first entry is taken: a.png and not b.png. Another vocabulary or
    // JSON that does not parse is ignored, and the title element is used as if the script were
    // absent.
    const Case cases[] = {
        {"json-ld", R"html(<title>Doc</title><script type="application/ld+json">
            {"@context": "https://schema.org", "@type": "Article", "name": "Schema name",
             "description": "Schema text", "image": {"@type": "ImageObject", "url": "/s.png"}}</script>)html",
         "Schema name", "Schema text", {"https://news.test/s.png"}},
        {"json-ld graph", R"html(<script type="application/ld+json">{"@context": "http://schema.org/",
            "@graph": [{"@type": "WebPage", "name": "In graph", "image": ["a.png", "b.png"]}]}</script>)html",
         "In graph", std::nullopt, {"https://news.test/a/a.png"}},
        {"other vocabulary", R"html(<title>Doc</title><script type="application/ld+json">
            {"@context": "https://example.test", "@type": "Thing", "name": "ignored"}</script>)html",
         "Doc", std::nullopt, {}},
        {"broken json", R"html(<title>Doc</title><script type="application/ld+json">{"name": </script>)html", "Doc", std::nullopt, {}},
        {"plain tags", R"html(<title>Doc</title><meta name="description" content=" Described ">)html", "Doc", "Described", {}},
        {"not html at all", "\x01\x02 binary", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto page = outside::webengine::parsePageMetadata(c.html, linkMetadataPage);
        EXPECT_EQ(page.title, c.title) << c.name;
        EXPECT_EQ(page.summary, c.summary) << c.name;
        EXPECT_EQ(page.imageURLs, c.images) << c.name;
    }
}

TEST(PageMetadata, DeepNestingIsNoProblem) {
    std::string html = "<title>Deep</title>";
    // None of the elements is closed, so each nests in the one before, 3000 levels deep. The title
    // stands ahead of them and must still be found.
    for (int i = 0; i < 3000; ++i) html += "<div>";
    EXPECT_EQ(outside::webengine::parsePageMetadata(html, linkMetadataPage).title, "Deep");
}

TEST(LinkMetadata, ArchivesRoundTripAndForeignBytesAreRefused) {
    // Every image gets its own URL, bytes and size, so entries lost or swapped between the icon,
    // the content images and the alternates would show in the comparison below.
    LinkMetadata metadata;
    metadata.originalURL = "https://a.test/";
    metadata.title = "Title";
    metadata.originalTitle = "Page title";
    metadata.icon = outside::webengine::LinkMetadataImage{"https://a.test/i.png", {1, 2, 3}, {16, 16}};
    metadata.passwordGroupInvitation = outside::webengine::LinkMetadataPasswordGroupInvitation{"sharingGroupID=g1", "Family"};
    metadata.contentImages = {{"https://a.test/c1.png", {4}, {64, 32}}, {"https://a.test/c2.png", {5, 6}, {8, 8}}};
    metadata.alternateImages = {{"https://a.test/i@2x.png", {7}, {32, 32}}};
    metadata.selectedText = "A passage";
    auto back = LinkMetadata::fromArchivedData(metadata.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, metadata);
    // Four bytes that are no archive must give a failure, not an empty metadata object.
    EXPECT_FALSE(LinkMetadata::fromArchivedData(outside::Data{'n', 'o', 'p', 'e'}));
}

TEST(LinkMetadataProvider, FetchesThePageAndItsImagesWithinTheLimits) {
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/page", {200, {{"Content-Type", "text/html; charset=utf-8"}},
                                 R"html(<title>Loopback</title><meta property="og:image" content="/bomb.png">
                                    <link rel="icon" href="/icon.png">)html"});
    server.setResponse("/icon.png", {200, {{"Content-Type", "image/png"}}, linkMetadataTestPNG()});
    server.setResponse("/bomb.png", {200, {{"Content-Type", "image/png"}}, linkMetadataTestBomb()});
    server.setResponse("/moved", {301, {{"Location", server.url("/page")}}, ""});
    // Four times the page limit of 1024 bytes set below, while the markup of /page stays well
    // under it.
    server.setResponse("/big", {200, {{"Content-Type", "text/html"}}, std::string(4096, 'x')});
    server.setResponse("/plain", {200, {{"Content-Type", "text/plain"}}, "hello"});
    // Redirects to itself, so only the provider's own limit can end the fetch.
    server.setResponse("/loop", {302, {{"Location", server.url("/loop")}}, ""});

    const auto bomb = linkMetadataTestBomb();
    // Shows that the header is readable and gives 50000 x 50000. The image missing from the
    // metadata further down is then due to its dimensions, not to a file that could not be
    // understood.
    ASSERT_EQ(outside::imaging::encodedPixelSize(outside::Data(bomb.begin(), bomb.end())),
              (outside::imaging::Size{50000, 50000}));

    outside::dispatch::TestScheduler scheduler;
    outside::webengine::LinkMetadataProvider::Limits limits;
    limits.maximumPageBytes = 1024;
    outside::webengine::LinkMetadataProvider provider(limits);
    // Gives back the completion's two halves. When nothing came within 20 seconds the expectation
    // fails and both halves are empty, so callers can examine the pair in either case.
    auto fetch = [&](const std::string& path) {
        std::optional<std::pair<std::optional<LinkMetadata>, std::optional<outside::Error>>> out;
        provider.startFetchingMetadataForURL(*outside::URL::parse(server.url(path)), nullptr,
                                             [&](auto metadata, auto error) { out.emplace(metadata, error); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return out.has_value(); }, std::chrono::seconds(20)));
        return out.value_or(std::pair<std::optional<LinkMetadata>, std::optional<outside::Error>>{});
    };

    auto [metadata, error] = fetch("/moved");
    ASSERT_TRUE(metadata) << (error ? error->debugDescription() : "");
    // The address asked for and the one the redirect ended at are kept apart.
    EXPECT_EQ(metadata->originalURL, server.url("/moved"));
    EXPECT_EQ(metadata->url, server.url("/page"));
    EXPECT_EQ(metadata->title, "Loopback");
    ASSERT_TRUE(metadata->icon);
    EXPECT_EQ(metadata->icon->pixelSize, (outside::imaging::Size{1, 1}));
    EXPECT_FALSE(metadata->image) << "absurd dimensions are refused before decoding";

    auto big = fetch("/big");
    EXPECT_FALSE(big.first);
    ASSERT_TRUE(big.second);
    // The body is larger than maximumPageBytes, and the fetch fails instead of parsing the part
    // that fits.
    EXPECT_EQ(big.second->code, std::int64_t(outside::URLSessionErrorCode::ResponseTooLarge));
    auto loop = fetch("/loop");
    EXPECT_FALSE(loop.first);
    ASSERT_TRUE(loop.second);
    EXPECT_EQ(loop.second->code, std::int64_t(outside::URLSessionErrorCode::BadServerResponse));
    std::size_t loops = 0;
    // Each comparison adds 0 or 1. With a limit of n redirects the server sees n + 1 requests, and
    // the last answer's redirect is not followed.
    for (const auto& request : server.requests()) loops += request.target == "/loop";
    EXPECT_EQ(loops, std::size_t(limits.maximumRedirects) + 1) << "the first request and the redirects followed";
    // Five bytes are far below the limit, so it is the content type and not the size that refuses
    // this one.
    auto plain = fetch("/plain");
    EXPECT_FALSE(plain.first);
    ASSERT_TRUE(plain.second);
    EXPECT_EQ(plain.second->code, 1);
}

// The image questions a web view answers about data it was given.
class ImageMetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the store and the view are made, so that they get this engine. The lambda
        // holds its own reference and returns the same object for whatever store asks, which lets
        // a test script the view's engine through engine_.
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine_](const outside::webengine::WebsiteDataStore&) { return engine; });
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = outside::webengine::WebView::make({0, 0, 0, 0}, configuration);
    }
    // The order counts: the view is closed and released first, then the queue is drained while the
    // scheduler and the engine still exist. Clearing the factory last drops its reference to the
    // engine and keeps later tests from being handed it.
    void TearDown() override {
        view_->close();
        view_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    static outside::Data png(int width, int height) {
        return *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(width, height, 200, 30, 30));
    }
    // Empty sizes alone do not mean failure, as an SVG image has a type and no sizes; error tells
    // the two apart.
    struct Analysis {
        std::optional<std::string> type;
        std::vector<outside::imaging::Size> sizes;
        std::optional<outside::Error> error;
    };
    // Asks the view and drains the queue before returning, which also keeps the locals captured by
    // reference alive for the callback. Sizes that were not given become an empty list.
    Analysis analyse(const outside::Data& data) {
        Analysis out;
        bool called = false;
        outside::webengine::getImageTypeAndAvailableSizes(*view_, data, [&](auto type, auto sizes, auto error) {
            called = true;
            out = {std::move(type), sizes.value_or(std::vector<outside::imaging::Size>{}), std::move(error)};
        });
        EXPECT_FALSE(called) << "the answer comes later, on the main queue";
        scheduler_.runUntilIdle();
        EXPECT_TRUE(called);
        return out;
    }
    outside::Result<outside::Data> icon(const outside::Data& data, std::optional<std::vector<double>> lengths) {
        // Starts as an error, so a callback that does not come reads as a failure and not as empty
        // data. The callback looks at the error first because the data is dereferenced only
        // without one.
        outside::Result<outside::Data> out = outside::Error("unanswered", 0);
        outside::webengine::createIconDataFromImageData(*view_, data, std::move(lengths), [&](auto iconData, auto error) {
            if (error) out = *error;
            else out = *iconData;
        });
        scheduler_.runUntilIdle();
        return out;
    }
    // Declared first and therefore destroyed last, after the view and the fixture's reference to
    // the engine.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebViewPtr view_;
};

TEST_F(ImageMetadataTest, IconFilesHoldOneSquarePicturePerLengthAndReadBackWithTheirSizes) {
    const auto single = analyse(png(64, 32));
    ASSERT_FALSE(single.error);
    EXPECT_EQ(single.type, "public.png");
    ASSERT_EQ(single.sizes.size(), 1u);
    EXPECT_EQ(single.sizes[0], (outside::imaging::Size{64, 32}));

    // A non-square picture is fitted into each square; 256 is written as 0 in the directory.
    auto made = icon(png(64, 32), std::vector<double>{16, 32, 256});
    ASSERT_TRUE(made);
    // The file just written is read back through the same analysis, so the length 256 has to
    // return as 256 and not as the 0 stored for it.
    const auto read = analyse(*made);
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.type, "com.microsoft.ico");
    EXPECT_EQ(read.sizes, (std::vector<outside::imaging::Size>{{16, 16}, {32, 32}, {256, 256}}));

    // Without lengths a raster file keeps its own pictures, and an SVG image stays as it is.
    auto kept = icon(*made, std::nullopt);
    ASSERT_TRUE(kept);
    // Three pictures went in and the same three sizes come out, in the same order.
    EXPECT_EQ(analyse(*kept).sizes, read.sizes);
    const std::string svgText = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)";
    const outside::Data svg(svgText.begin(), svgText.end());
    const auto svgAnalysis = analyse(svg);
    EXPECT_EQ(svgAnalysis.type, "public.svg-image");
    // The viewBox gives proportions and not pixels, so there are no sizes to report.
    EXPECT_TRUE(svgAnalysis.sizes.empty());
    auto svgKept = icon(svg, std::nullopt);
    ASSERT_TRUE(svgKept);
    EXPECT_EQ(*svgKept, svg);
    // Given lengths, the drawing is rasterized once per length, and the result analyses like any
    // other icon file.
    auto svgDrawn = icon(svg, std::vector<double>{16, 32});
    ASSERT_TRUE(svgDrawn);
    EXPECT_EQ(analyse(*svgDrawn).sizes, (std::vector<outside::imaging::Size>{{16, 16}, {32, 32}}));
}

TEST_F(ImageMetadataTest, DataThatIsNoIconIsRefusedBeforeItIsDecoded) {
    const std::string text = "<html>not an image</html>";
    const std::string bomb = linkMetadataTestBomb();
    struct Case {
        const char* name;
        outside::Data data;
    } cases[] = {{"text", outside::Data(text.begin(), text.end())},
                 {"empty", {}},
                 {"declares 50000 pixels", outside::Data(bomb.begin(), bomb.end())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysis = analyse(c.data);
        ASSERT_TRUE(analysis.error);
        EXPECT_TRUE(outside::webengine::isWebEngineError(*analysis.error, outside::webengine::WebEngineError::InvalidArgument));
        // The length 16 is acceptable by itself, so the refusal comes from the data.
        EXPECT_FALSE(icon(c.data, std::vector<double>{16}));
    }
    // The picture is valid here, so only the lengths can be at fault: no entry, a single zero, and
    // 2048, where 256 was accepted above. A list that is present but empty is refused, whereas no
    // list at all keeps the file's own pictures.
    for (const auto& lengths : {std::vector<double>{}, std::vector<double>{0}, std::vector<double>{2048}}) {
        auto made = icon(png(16, 16), lengths);
        ASSERT_FALSE(made);
        EXPECT_TRUE(outside::webengine::isWebEngineError(made.error(), outside::webengine::WebEngineError::InvalidArgument));
    }
}

// The page a web view shows is read as its script left it, with the images downloaded.
TEST_F(ImageMetadataTest, LinkMetadataIsReadFromTheDocumentAWebViewShows) {
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/icon.png", {200, {{"Content-Type", "image/png"}}, linkMetadataTestPNG()});
    // The evaluator captures this by reference, so assigning new text changes what the next read
    // sees without another load.
    std::string markup = R"html(<html><head><title>Scripted</title><link rel="icon" href="/icon.png"></head></html>)html";
    std::vector<std::string> worlds;
    // Answers any script with the current markup and notes the world it was to run in.
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<outside::Value> {
        worlds.push_back(evaluation.worldName);
        return outside::Value(markup);
    });
    outside::webengine::LinkMetadataProvider::Limits limits;
    limits.maximumPageBytes = 1024;
    outside::webengine::LinkMetadataProvider provider(limits);
    auto read = [&] {
        std::optional<std::pair<std::optional<LinkMetadata>, std::optional<outside::Error>>> out;
        provider.startFetchingMetadataForWebView(view_, nullptr, [&](auto metadata, auto error) { out.emplace(metadata, error); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return out.has_value(); }, std::chrono::seconds(20)));
        return out.value_or(std::pair<std::optional<LinkMetadata>, std::optional<outside::Error>>{});
    };

    // The evaluator could already supply markup, so the error is due to the view having loaded
    // nothing.
    auto blank = read();
    ASSERT_TRUE(blank.second) << "nothing loaded yet";
    EXPECT_EQ(blank.second->code, 1);

    // The server has no response set for /article: the document comes from the evaluator, and only
    // the icon is downloaded.
    view_->load(server.url("/article"));
    scheduler_.runUntilIdle();
    auto [metadata, error] = read();
    ASSERT_TRUE(metadata) << (error ? error->debugDescription() : "");
    EXPECT_EQ(metadata->url, server.url("/article"));
    EXPECT_EQ(metadata->title, "Scripted");
    ASSERT_TRUE(metadata->icon);
    EXPECT_EQ(metadata->icon->url, server.url("/icon.png"));
    // Has to stop the test when it fails, because back() needs at least one entry.
    ASSERT_FALSE(worlds.empty());
    EXPECT_FALSE(worlds.back().empty()) << "read outside the page's own world";

    // Read without its media, the page names its preview image by URL and has no icon.
    markup = R"html(<html><head><meta property="og:image" content="/lead.png"><link rel="icon" href="/icon.png"></head></html>)html";
    outside::webengine::LinkMetadataProvider::Limits named = limits;
    // The copy keeps the 1024 byte page limit and changes only the downloads.
    named.shouldFetchSubresources = false;
    outside::webengine::LinkMetadataProvider withoutMedia(named);
    std::optional<LinkMetadata> plain;
    bool answered = false;
    withoutMedia.startFetchingMetadataForWebView(view_, nullptr, [&](auto metadata, auto) {
        plain = metadata;
        answered = true;
    });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
    ASSERT_TRUE(plain && plain->image);
    EXPECT_EQ(plain->image->url, server.url("/lead.png"));
    // Empty data with a URL marks an image that was named but not downloaded.
    EXPECT_TRUE(plain->image->data.empty());
    EXPECT_FALSE(plain->icon);

    // Twice the limit, so the cap holds for a document read from a view as well. The code is 1
    // here, where an oversized fetched page reports ResponseTooLarge.
    markup = std::string(2048, 'x');
    auto big = read();
    ASSERT_TRUE(big.second);
    EXPECT_EQ(big.second->code, 1);
}

}  // namespace
