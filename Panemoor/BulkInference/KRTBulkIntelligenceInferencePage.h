// One test page of a benchmark suite, written as one JSON string: a web address, a page file
// beside the suite ("file:" URL whose host and path name it relative to the suite directory) or
// a ZIP archive of a saved page (a name ending in ".zip"). Resolution gives the URL the host
// loads and remembers it for page files and archives, so an archive is unpacked once per page.
//
// A suite is trusted to name its pages, not to reach beyond them: a page file stays below the
// suite directory, an archive unpacks under the run's temporary directory only (no absolute
// entry names, no "..", no links, a cap on every entry and on the whole), and the page document
// its metadata names stays inside the unpacked archive. A page file is not looked at: the host
// finds out when it loads it.
//
// Every archive page unpacks into a directory of its own: the first under
// "unarchived-pages/<archive name without .zip>", a later one whose name is taken already under
// that name with "-2", "-3", … appended. Sharing the directory would let the later archive's
// unpacking replace the files an earlier page already resolved to.
//
// Not synchronised: one task resolves a page at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"

class KRTBulkIntelligenceInferenceController;

class KRTBulkIntelligenceInferencePage {
public:
    static constexpr const char* kErrorDomain = "KRTBulkIntelligenceInferencePage.Error";
    enum class ErrorCode : std::int64_t { invalidURLString = 0, extractionFailed = 1 };
    // The payload keys of `extractionFailed`: the archive's and the destination's file URLs.
    static constexpr const char* kArchiveKey = "archive";
    static constexpr const char* kDestinationKey = "destination";

    // What the suite says, fixed at creation.
    class Value {
    public:
        enum class Kind { url, file, zipArchive };
        // A web address: its URL's absolute text (a reference without a scheme as written).
        static Value url(std::string absoluteString) { return Value(Kind::url, std::move(absoluteString), std::nullopt); }
        // A page file named by the host and path of a "file:" URL, relative to the suite.
        static Value file(outside::URL relativeURL) {
            std::string text = relativeURL.absoluteString();
            return Value(Kind::file, std::move(text), std::move(relativeURL));
        }
        // An archive by its path, relative to the suite directory or absolute.
        static Value zipArchive(std::string name) { return Value(Kind::zipArchive, std::move(name), std::nullopt); }

        Kind kind() const { return kind_; }
        // The URL's absolute text for web addresses and page files, the name for archives: the
        // page's identifier.
        const std::string& description() const { return text_; }
        // Page files only.
        const std::optional<outside::URL>& relativeURL() const { return relativeURL_; }

    private:
        Value(Kind kind, std::string text, std::optional<outside::URL> relativeURL)
            : kind_(kind), text_(std::move(text)), relativeURL_(std::move(relativeURL)) {}
        Kind kind_;
        std::string text_;
        std::optional<outside::URL> relativeURL_;
    };

    // The name of the metadata file at the top of an unpacked archive.
    static constexpr const char* kCollectionMetadataFileName = "lumora_collection_metadata.json";

    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferencePage>> fromString(const std::string& text);
    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferencePage>> decode(const nlohmann::ordered_json& json);

    const Value& value() const { return value_; }
    const std::string& description() const { return value_.description(); }
    nlohmann::ordered_json encode() const { return value_.description(); }
    const std::optional<std::string>& resolvedURL() const { return resolvedURL_; }

    // The URL to load, as absolute text. Blocks while an archive is unpacked.
    outside::Result<std::string> resolveURL(const std::filesystem::path& subtestDirectory, const std::filesystem::path& temporaryFilesDirectory,
                                            const outside::ziparchive::Limits& limits = archiveLimits());
    outside::Result<std::string> resolveURL(const KRTBulkIntelligenceInferenceController& controller);

    // What a saved page may unpack to.
    static outside::ziparchive::Limits archiveLimits();

private:
    explicit KRTBulkIntelligenceInferencePage(Value value) : value_(std::move(value)) {}
    outside::Result<std::string> resolveFile(const std::filesystem::path& subtestDirectory) const;
    outside::Result<std::string> resolveArchive(const std::filesystem::path& subtestDirectory, const std::filesystem::path& temporaryFilesDirectory,
                                                const outside::ziparchive::Limits& limits) const;

    Value value_;
    // Set once, by the first successful resolution of a page file or an archive.
    std::optional<std::string> resolvedURL_;
};

using KRTBulkIntelligenceInferencePagePtr = std::shared_ptr<KRTBulkIntelligenceInferencePage>;
