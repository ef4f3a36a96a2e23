// One test page of a benchmark suite, written as one JSON string: a web address, a page file
// beside the suite ("file:" URL whose host and path name it relative to the suite directory) or
// a ZIP archive of a saved page (a name ending in ".zip"). Resolution gives the URL the host
// loads and remembers it for page files and archives, so an archive is unpacked once per page.
//
// A suite is trusted to name its pages, not to reach beyond them: a page file stays below the
// suite directory and is no larger than an archive's entry may be (the engine would read a
// larger one for as long as the page may take to load, and give nothing), an archive unpacks
// under the run's temporary directory only (no absolute
// entry names, no "..", no links, a cap on every entry and on the whole), and the page document
// its metadata names stays inside the unpacked archive.
//
// Not synchronised: one task resolves a page at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"

class KRTBulkIntelligenceInferenceController;

class KRTBulkIntelligenceInferencePage {
public:
    static constexpr const char* kErrorDomain = "KRTBulkIntelligenceInferencePage.Error";
    enum class ErrorCode : std::int64_t { invalidURLString = 0, extractionFailed = 1, pageTooLarge = 2 };
    enum class Kind { url, file, zipArchive };

    // The name of the metadata file at the top of an unpacked archive.
    static constexpr const char* kCollectionMetadataFileName = "lumora_collection_metadata.json";

    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferencePage>> fromString(const std::string& text);
    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferencePage>> decode(const nlohmann::ordered_json& json);

    Kind kind() const { return kind_; }
    // The URL's absolute text for web addresses and page files, the name for archives: the
    // page's identifier.
    const std::string& description() const { return text_; }
    nlohmann::ordered_json encode() const { return text_; }
    const std::optional<std::string>& resolvedURL() const { return resolvedURL_; }

    // The URL to load, as absolute text. Blocks while an archive is unpacked.
    outside::Result<std::string> resolveURL(const std::filesystem::path& subtestDirectory, const std::filesystem::path& temporaryFilesDirectory,
                                            const outside::ziparchive::Limits& limits = archiveLimits());
    outside::Result<std::string> resolveURL(const KRTBulkIntelligenceInferenceController& controller);

    // What a saved page may unpack to.
    static outside::ziparchive::Limits archiveLimits();

private:
    KRTBulkIntelligenceInferencePage(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    outside::Result<std::string> resolveFile(const std::filesystem::path& subtestDirectory, const outside::ziparchive::Limits& limits) const;
    outside::Result<std::string> resolveArchive(const std::filesystem::path& subtestDirectory, const std::filesystem::path& temporaryFilesDirectory,
                                                const outside::ziparchive::Limits& limits) const;

    Kind kind_;
    std::string text_;
    // Set once, by the first successful resolution of a page file or an archive.
    std::optional<std::string> resolvedURL_;
};

using KRTBulkIntelligenceInferencePagePtr = std::shared_ptr<KRTBulkIntelligenceInferencePage>;
