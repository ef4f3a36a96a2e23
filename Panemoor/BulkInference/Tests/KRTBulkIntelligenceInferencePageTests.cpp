#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferencePage.h"

namespace fs = std::filesystem;

namespace bulk_inference_page_tests {

using Page = KRTBulkIntelligenceInferencePage;

struct ArchiveEntry {
    ArchiveEntry(std::string name, unsigned type = AE_IFREG, std::string contents = {}, std::string linkTarget = {})
        : name(std::move(name)), type(type), contents(std::move(contents)), linkTarget(std::move(linkTarget)) {}
    std::string name;
    unsigned type;
    std::string contents;
    std::string linkTarget;
};

// Writes a ZIP archive of exactly these entries, however unsafe.
void writeArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
    ::archive* a = ::archive_write_new();
    ::archive_write_set_format_zip(a);
    ASSERT_EQ(::archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        ::archive_entry* entry = ::archive_entry_new();
        ::archive_entry_set_pathname(entry, e.name.c_str());
        ::archive_entry_set_filetype(entry, e.type);
        ::archive_entry_set_perm(entry, 0644);
        if (!e.linkTarget.empty()) ::archive_entry_set_symlink(entry, e.linkTarget.c_str());
        ::archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
        ::archive_write_header(a, entry);
        if (!e.contents.empty()) ::archive_write_data(a, e.contents.data(), e.contents.size());
        ::archive_entry_free(entry);
    }
    ::archive_write_close(a);
    ::archive_write_free(a);
}

const std::string kMetadata = R"({"indexFile": "page/index.html", "title": "ignored"})";

}  // namespace bulk_inference_page_tests
using namespace bulk_inference_page_tests;

TEST(KRTBulkIntelligenceInferencePageTest, PageStringsDecodeByTheirForm) {
    struct Case {
        std::string text;
        std::optional<Page::Value::Kind> kind;  // nothing: decoding fails
    } cases[] = {
        {"https://shop.example/cart", Page::Value::Kind::url},
        {"file://pages/index.html", Page::Value::Kind::file},
        {"bundles/shop.zip", Page::Value::Kind::zipArchive},
        {"/archives/shop.zip", Page::Value::Kind::zipArchive},
        // The archive suffix is matched with its case: this is an address without a scheme.
        {"checkout.ZIP", Page::Value::Kind::url},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto page = Page::fromString(c.text);
        ASSERT_EQ(bool(page), c.kind.has_value()) << c.text;
        if (!page) {
            EXPECT_EQ(page.error().code, static_cast<std::int64_t>(Page::ErrorCode::invalidURLString));
            continue;
        }
        EXPECT_EQ((*page)->value().kind(), *c.kind) << c.text;
    }
}

TEST(KRTBulkIntelligenceInferencePageTest, AWebAddressResolvesToItselfAndIsNotRemembered) {
    auto page = *Page::fromString("https://shop.example/cart");
    EXPECT_EQ(*page->resolveURL("/suites/s1", "/tmp/none"), "https://shop.example/cart");
    EXPECT_FALSE(page->resolvedURL());
}

TEST(KRTBulkIntelligenceInferencePageTest, APageFileResolvesBelowTheSuiteKeepingQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"file://index.html", "file:///suites/s1/index.html"},
        {"file://pages/index.html?step=2#form", "file:///suites/s1/pages/index.html?step=2#form"},
    };
    for (const auto& [text, expected] : cases) {
        auto page = *Page::fromString(text);
        auto url = page->resolveURL("/suites/s1", "/tmp/none");
        ASSERT_TRUE(url) << url.error().debugDescription();
        EXPECT_EQ(*url, expected);
        EXPECT_EQ(page->resolvedURL(), *url);
    }
}

// A page file is joined below the suite, never read: however large, the host finds out when it
// loads it.
TEST(KRTBulkIntelligenceInferencePageTest, APageFileLargerThanAnArchiveEntryMayBeStillResolves) {
    outside::testing::TemporaryDirectory suite;
    auto limits = Page::archiveLimits();
    limits.maximumFileBytes = 1024;
    std::ofstream(suite / "large.html") << std::string(1025, 'a');
    auto page = *Page::fromString("file://large.html");
    auto url = page->resolveURL(suite.path(), suite / "tmp", limits);
    ASSERT_TRUE(url) << url.error().debugDescription();
    EXPECT_EQ(*url, "file://" + (suite / "large.html").string());
}

TEST(KRTBulkIntelligenceInferencePageTest, APageFileThatClimbsOutOfTheSuiteIsRefused) {
    auto page = *Page::fromString("file://../../etc/passwd");
    auto url = page->resolveURL("/suites/s1", "/tmp/none");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().code, static_cast<std::int64_t>(Page::ErrorCode::invalidURLString));
}

TEST(KRTBulkIntelligenceInferencePageTest, AnArchiveUnpacksOnceIntoTheTemporaryDirectoryAndResolvesToItsIndexFile) {
    outside::testing::TemporaryDirectory suite;
    fs::create_directories(suite / "bundles");
    fs::create_directories(suite / "tmp");
    writeArchive(suite / "bundles/shop.zip", {{"lumora_collection_metadata.json", AE_IFREG, kMetadata},
                                              {"page/", AE_IFDIR},
                                              {"page/index.html", AE_IFREG, "<p>cart</p>"}});
    auto page = *Page::fromString("bundles/shop.zip");
    auto url = page->resolveURL(suite.path(), suite / "tmp");
    ASSERT_TRUE(url) << url.error().debugDescription();
    EXPECT_EQ(*url, "file://" + (suite / "tmp/unarchived-pages/shop/page/index.html").string());
    // A second resolution answers from memory: the archive is not read again.
    fs::remove(suite / "bundles/shop.zip");
    EXPECT_EQ(*page->resolveURL(suite.path(), suite / "tmp"), *url);
}

// Two archives of one file name in different folders of the suite: each page loads its own.
TEST(KRTBulkIntelligenceInferencePageTest, ArchivesOfOneNameInDifferentFoldersUnpackApart) {
    outside::testing::TemporaryDirectory suite;
    fs::create_directories(suite / "a");
    fs::create_directories(suite / "b");
    for (const char* folder : {"a", "b"})
        writeArchive(suite / folder / "shop.zip", {{"lumora_collection_metadata.json", AE_IFREG, R"({"indexFile": "index.html"})"},
                                                  {"index.html", AE_IFREG, std::string("<p>shop ") + folder + "</p>"}});
    auto first = *Page::fromString("a/shop.zip");
    auto second = *Page::fromString("b/shop.zip");
    auto firstURL = first->resolveURL(suite.path(), suite / "tmp");
    auto secondURL = second->resolveURL(suite.path(), suite / "tmp");
    ASSERT_TRUE(firstURL && secondURL);
    EXPECT_EQ(*firstURL, "file://" + (suite / "tmp/unarchived-pages/shop/index.html").string());
    EXPECT_EQ(*secondURL, "file://" + (suite / "tmp/unarchived-pages/shop-2/index.html").string());
    auto contents = [](const std::string& url) {
        std::ifstream in(url.substr(std::string("file://").size()));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(contents(*first->resolveURL(suite.path(), suite / "tmp")), "<p>shop a</p>");
    EXPECT_EQ(contents(*secondURL), "<p>shop b</p>");
}

TEST(KRTBulkIntelligenceInferencePageTest, UnpackingRefusesWhatCouldLeaveTheTemporaryDirectory) {
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        std::int64_t domainCode;  // of the page's errors; -1 for a metadata decoding error
    } cases[] = {
        {"a parent component", {{"../escaped.html", AE_IFREG, "x"}}, 1},
        {"an absolute name", {{"/tmp/escaped.html", AE_IFREG, "x"}}, 1},
        {"a symbolic link out", {{"link", AE_IFLNK, "", "/etc"}}, 1},
        {"an entry over the per-entry cap", {{"big.html", AE_IFREG, std::string(3000, 'z')}}, 1},
        {"entries over the total cap", {{"a.html", AE_IFREG, std::string(1500, 'a')}, {"b.html", AE_IFREG, std::string(1500, 'b')},
                                         {"c.html", AE_IFREG, std::string(1500, 'c')}}, 1},
        {"an index file outside the archive", {{"lumora_collection_metadata.json", AE_IFREG, R"({"indexFile": "../../../etc/passwd"})"}}, -1},
    };
    const outside::ziparchive::Limits limits{.maximumEntries = 16, .maximumFileBytes = 2000, .maximumTotalBytes = 4000};
    for (const auto& c : cases) {
        outside::testing::TemporaryDirectory suite;
        fs::create_directories(suite / "tmp");
        writeArchive(suite / "bad.zip", c.entries);
        auto page = *Page::fromString("bad.zip");
        auto url = page->resolveURL(suite.path(), suite / "tmp", limits);
        ASSERT_FALSE(url) << c.what;
        if (c.domainCode >= 0) {
            EXPECT_EQ(url.error().domain, Page::kErrorDomain) << c.what;
            EXPECT_EQ(url.error().code, c.domainCode) << c.what;
            // It names the archive and its destination by their file URLs.
            const auto& info = url.error().userInfo;
            ASSERT_TRUE(info.count(Page::kArchiveKey) && info.count(Page::kDestinationKey)) << c.what;
            EXPECT_EQ(*info.at(Page::kArchiveKey).asString(), "file://" + (suite / "bad.zip").string()) << c.what;
            EXPECT_EQ(*info.at(Page::kDestinationKey).asString(), "file://" + (suite / "tmp/unarchived-pages/bad/").string()) << c.what;
        }
        EXPECT_FALSE(page->resolvedURL()) << c.what;
        EXPECT_FALSE(fs::exists(suite / "escaped.html")) << c.what;
        // Nothing of an archive refused while unpacking stays unpacked.
        if (c.domainCode >= 0) EXPECT_FALSE(fs::exists(suite / "tmp/unarchived-pages/bad")) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/escaped.html")) << c.what;
    }
}

TEST(KRTBulkIntelligenceInferencePageTest, AnArchiveWithoutMetadataFailsWithTheReadErrorAfterUnpacking) {
    outside::testing::TemporaryDirectory suite;
    fs::create_directories(suite / "tmp");
    writeArchive(suite / "plain.zip", {{"index.html", AE_IFREG, "<p>hi</p>"}});
    auto page = *Page::fromString("plain.zip");
    auto url = page->resolveURL(suite.path(), suite / "tmp");
    ASSERT_FALSE(url);
    EXPECT_NE(url.error().domain, Page::kErrorDomain);
    EXPECT_TRUE(fs::exists(suite / "tmp/unarchived-pages/plain/index.html"));
}
