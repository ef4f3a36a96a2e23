// The translated file URL protocol: registration once per protocol description, the mapping of
// URLs to files, the response's MIME type and length, and the failures of a load.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/TranslatedFileURL/TranslatedFileURLProtocol.h"

namespace {

namespace tfp = Velloway::TranslatedFileURLProtocol;

// Logs the name of each callback in order, next to what the callback carried, so a test can check
// both the sequence and the content of a load. The load runs synchronously, so all of it is in
// place once startURLProtocolLoad returns.
struct RecordingProtocolClient final : outside::URLProtocolClient {
    void didReceiveResponse(const outside::URLProtocolResponse& r) override {
        events.push_back("response");
        response = r;
    }
    void didLoadData(const outside::Data& d) override {
        events.push_back("data");
        // Appends, so data handed over in several pieces would be joined, while `events` would
        // still show how many pieces came.
        data.insert(data.end(), d.begin(), d.end());
    }
    void didFinishLoading() override { events.push_back("finish"); }
    void didFailWithError(const outside::Error& e) override {
        events.push_back("fail");
        error = e;
    }
    std::vector<std::string> events;
    std::optional<outside::URLProtocolResponse> response;
    outside::Data data;
    std::optional<outside::Error> error;
};

outside::URLRequest translatedFileRequest(std::string_view url) { return outside::URLRequest(*outside::URL::parse(url)); }

// Maps "lumora-tfp-test://files/<name>" to <dir>/<name>; "/nowhere" maps to no file.
struct TranslatedFileFixture : ::testing::Test {
    // Runs once for the whole suite. Each temporary stream closes at the end of its statement, so
    // the contents are on disk before a test starts a load.
    static void SetUpTestSuite() {
        directory = new outside::testing::TemporaryDirectory;
        std::ofstream(*directory / "page.html", std::ofstream::binary) << "<p>hello</p>";
        // Opening for output is enough to create the file, with zero bytes.
        std::ofstream(*directory / "empty.css", std::ofstream::binary);
        std::ofstream(*directory / "blob.qqq", std::ofstream::binary) << "xyz";
        tfp::registerProtocol(&info);
    }
    static void TearDownTestSuite() {
        // The scheme stays registered, and its mapping reads `directory`, so no load of the scheme
        // may start after this.
        delete directory;
        directory = nullptr;
    }
    static inline outside::testing::TemporaryDirectory* directory = nullptr;
    // Static because registration keeps the address for the life of the process; an object local
    // to a test would leave a dangling pointer behind.
    static inline const tfp::ProtocolInfo info{
        [] { return std::string("lumora-tfp-test"); },
        [](const outside::URL& url) -> std::optional<outside::URL> {
            if (url.path() == "/nowhere") return std::nullopt;
            // The URL's path begins with "/", and joining an absolute path would replace the
            // folder. Dropping the first character turns "/page.html" into "page.html", which
            // gives <dir>/page.html. The host plays no part.
            return outside::URL::fileURL(directory->path() / url.path().substr(1));
        },
    };
};

TEST_F(TranslatedFileFixture, RegistersEachDescriptionOnce) {
    // The suite's set-up has registered this address already, so the count below must stay at one.
    tfp::registerProtocol(&info);
    EXPECT_EQ(outside::customProtocolSchemeRegistrationCount("lumora-tfp-test"), 1u);
    EXPECT_TRUE(outside::isSchemeRegisteredForCustomProtocol("LUMORA-TFP-TEST"));

    // Another description of the same scheme is a registration of its own.
    static const tfp::ProtocolInfo other{[] { return std::string("lumora-tfp-twice"); }, [](const outside::URL&) { return std::nullopt; }};
    // Same text as `other` but a different address. Registrations are told apart by pointer and
    // not by scheme, hence the count of two.
    static const tfp::ProtocolInfo sameScheme{[] { return std::string("lumora-tfp-twice"); }, [](const outside::URL&) { return std::nullopt; }};
    tfp::registerProtocol(&other);
    tfp::registerProtocol(&sameScheme);
    EXPECT_EQ(outside::customProtocolSchemeRegistrationCount("lumora-tfp-twice"), 2u);
}

TEST_F(TranslatedFileFixture, HandlesOnlyItsSchemeAndNeverSharesCacheEntries) {
    auto mine = translatedFileRequest("lumora-tfp-test://files/page.html");
    EXPECT_TRUE(tfp::canHandleRequest(mine, &info));
    EXPECT_FALSE(tfp::canHandleRequest(translatedFileRequest("https://files.example/page.html"), &info));
    EXPECT_EQ(tfp::createCanonicalRequest(mine, &info).url, mine.url);
    EXPECT_FALSE(tfp::requestsAreCacheEquivalent(mine, mine, &info));

    RecordingProtocolClient client;
    // With no protocol for the scheme, the start is turned down through the return value alone and
    // the client hears nothing, not even a failure.
    EXPECT_FALSE(outside::startURLProtocolLoad(translatedFileRequest("lumora-tfp-unregistered://x/y"), client));
    EXPECT_TRUE(client.events.empty());
}

TEST_F(TranslatedFileFixture, ServesFilesWithTheTypeOfTheirExtension) {
    struct Case {
        const char* url;
        std::optional<std::string> mimeType;
        std::string body;
    };
    // An empty file still produces a data event, with no bytes in it. An extension without a known
    // type leaves the MIME type unset instead of falling back to a general one.
    const Case cases[] = {
        {"lumora-tfp-test://files/page.html", "text/html", "<p>hello</p>"},
        {"lumora-tfp-test://files/empty.css", "text/css", ""},
        {"lumora-tfp-test://files/blob.qqq", std::nullopt, "xyz"},
    };
    for (const auto& c : cases) {
        RecordingProtocolClient client;
        ASSERT_TRUE(outside::startURLProtocolLoad(translatedFileRequest(c.url), client)) << c.url;
        EXPECT_EQ(client.events, (std::vector<std::string>{"response", "data", "finish"})) << c.url;
        ASSERT_TRUE(client.response) << c.url;
        // The response carries the URL that was asked for, so the file's own location does not
        // show.
        EXPECT_EQ(client.response->url.absoluteString(), c.url);
        EXPECT_EQ(client.response->mimeType, c.mimeType) << c.url;
        EXPECT_EQ(client.response->expectedContentLength, static_cast<std::int64_t>(c.body.size())) << c.url;
        EXPECT_FALSE(client.response->textEncodingName);
        EXPECT_FALSE(client.response->cachingAllowed);
        EXPECT_EQ(std::string(client.data.begin(), client.data.end()), c.body) << c.url;
    }
}

TEST_F(TranslatedFileFixture, FailsWithoutAFileOrWhenItCannotBeRead) {
    RecordingProtocolClient noFile;
    // The fixture maps "/nowhere" to no file, so this load fails before anything is read, with an
    // error in the URL session domain.
    outside::startURLProtocolLoad(translatedFileRequest("lumora-tfp-test://files/nowhere"), noFile);
    EXPECT_EQ(noFile.events, std::vector<std::string>{"fail"});
    ASSERT_TRUE(noFile.error);
    EXPECT_EQ(noFile.error->domain, outside::kURLSessionErrorDomain);
    EXPECT_EQ(noFile.error->code, static_cast<std::int64_t>(outside::URLSessionErrorCode::BadURL));

    RecordingProtocolClient missing;
    // The mapping does not check that a file exists, so this one gets as far as the read, and the
    // code is the errno value of that failure.
    outside::startURLProtocolLoad(translatedFileRequest("lumora-tfp-test://files/missing.html"), missing);
    EXPECT_EQ(missing.events, std::vector<std::string>{"fail"});
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, ENOENT);
}

}  // namespace
