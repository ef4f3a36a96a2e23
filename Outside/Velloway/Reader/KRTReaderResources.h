// The reader's page scripts: the article finder that runs in a page's own content world, and the
// reader page with the scripts that run in it. The texts are resources of this library's bundle,
// read from wherever the bundle is found at the time of the call. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KRTReaderResource {
    std::string name;
    // None when the resource could not be read.
    std::optional<std::string> script;
    // Where a reader view script runs: 0 the page's world, 2 the reader view world.
    std::int64_t world = 0;
};

class KRTReaderResources {
public:
    // In order; together they define `ReaderArticleFinderJS`.
    static std::vector<KRTReaderResource> articleFinderResources();
    // A file: URL of the reader page; once loaded it defines `ReaderJS`.
    static std::string readerHTMLSourceURL();
    // The reader page's scripts: its own world's (0) first, then the reader view world's (2).
    static std::vector<KRTReaderResource> readerViewResources();

    // Tests replace the lists (none: the bundle's again).
    static void setArticleFinderResourcesForTesting(std::optional<std::vector<KRTReaderResource>> resources);
    static void setReaderViewResourcesForTesting(std::optional<std::vector<KRTReaderResource>> resources);
};
