#include "Panemoor/BulkInference/KRTBulkIntelligenceInferencePage.h"

#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

namespace fs = std::filesystem;
using outside::Error;
using outside::Result;

namespace bulk_inference_page {

Error pageError(KRTBulkIntelligenceInferencePage::ErrorCode code, std::string description) {
    return Error::withDescription(KRTBulkIntelligenceInferencePage::kErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A relative path that stays where it is joined: no root, no "..".
bool staysBelow(const fs::path& relative) {
    if (relative.empty() || relative.has_root_path()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

// The largest metadata file an archive may carry.
constexpr std::size_t kMaximumMetadataBytes = 64 * 1024;

}  // namespace bulk_inference_page
using namespace bulk_inference_page;

outside::ziparchive::Limits KRTBulkIntelligenceInferencePage::archiveLimits() {
    return {.maximumEntries = 4096, .maximumFileBytes = 32u << 20, .maximumTotalBytes = 128u << 20};
}

Result<KRTBulkIntelligenceInferencePagePtr> KRTBulkIntelligenceInferencePage::fromString(const std::string& text) {
    if (endsWith(text, ".zip")) return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Kind::zipArchive, text));
    auto url = outside::URL::parse(text);
    if (!url) {
        // A well-formed reference without a scheme is an address as written; the host finds
        // out when it loads it.
        static const auto base = *outside::URL::parse("http://relative.invalid/");
        if (text.empty() || !outside::URL::parse(text, base)) return pageError(ErrorCode::invalidURLString, "Not a URL: " + text);
        return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Kind::url, text));
    }
    const Kind kind = url->scheme() == "file" ? Kind::file : Kind::url;
    return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(kind, url->absoluteString()));
}

Result<KRTBulkIntelligenceInferencePagePtr> KRTBulkIntelligenceInferencePage::decode(const nlohmann::ordered_json& json) {
    if (!json.is_string()) return bulk_inference::decodingError("A test page is not a text");
    return fromString(json.get<std::string>());
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveURL(const KRTBulkIntelligenceInferenceController& controller) {
    return resolveURL(controller.subtestDirectory(), controller.temporaryFilesDirectory());
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveURL(const fs::path& subtestDirectory, const fs::path& temporaryFilesDirectory,
                                                                 const outside::ziparchive::Limits& limits) {
    if (resolvedURL_) return *resolvedURL_;
    Result<std::string> resolved = text_;
    switch (kind_) {
    case Kind::url: return text_;
    case Kind::file: resolved = resolveFile(subtestDirectory, limits); break;
    case Kind::zipArchive: resolved = resolveArchive(subtestDirectory, temporaryFilesDirectory, limits); break;
    }
    if (resolved) resolvedURL_ = *resolved;
    return resolved;
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveFile(const fs::path& subtestDirectory, const outside::ziparchive::Limits& limits) const {
    auto url = outside::URL::parse(text_);
    if (!url) return pageError(ErrorCode::invalidURLString, text_);
    // file://pages/index.html names pages/index.html beside the suite.
    // A host alone (file://index.html) has the root path, which names no directory here.
    std::string path = url->path();
    if (url->host() && !url->host()->empty() && path == "/") path.clear();
    std::string relative = url->host().value_or("") + path;
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    const fs::path joined = fs::path(relative).lexically_normal();
    if (!staysBelow(joined)) return pageError(ErrorCode::invalidURLString, text_ + " leaves the suite directory");
    const bool isDirectory = !relative.empty() && relative.back() == '/';
    // One that is missing is the engine's to report when it loads it.
    std::error_code unread;
    if (const auto size = fs::file_size(subtestDirectory / joined, unread); !unread && size > limits.maximumFileBytes) {
        return pageError(ErrorCode::pageTooLarge, text_ + " is larger than a test page may be (" + std::to_string(size) + " bytes, more than " +
                                                      std::to_string(limits.maximumFileBytes) + ")");
    }
    auto file = outside::URL::fileURL(subtestDirectory / joined, isDirectory);
    if (!file) return pageError(ErrorCode::invalidURLString, text_);
    std::string out = file->absoluteString();
    if (url->percentEncodedQuery()) out += "?" + *url->percentEncodedQuery();
    if (url->percentEncodedFragment()) out += "#" + *url->percentEncodedFragment();
    return out;
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveArchive(const fs::path& subtestDirectory, const fs::path& temporaryFilesDirectory,
                                                                    const outside::ziparchive::Limits& limits) const {
    const fs::path archive = fs::path(text_).is_absolute() ? fs::path(text_) : subtestDirectory / text_;
    std::string stem = fs::path(text_).filename().string();
    stem.resize(stem.size() - 4);  // ".zip"
    const fs::path destination = temporaryFilesDirectory / "unarchived-pages" / stem;
    auto extractionFailed = [&](const std::string& why) {
        auto error = pageError(ErrorCode::extractionFailed, "Cannot unpack " + archive.string() + " into " + destination.string() + ": " + why);
        error.set("archive", archive.string()).set("destination", destination.string());
        return error;
    };
    if (stem.empty() || stem == "." || stem == "..") return extractionFailed("the archive has no name");
    // A destination from an earlier archive of the same name is replaced, not merged into.
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    if (auto made = outside::createDirectories(destination); !made) return extractionFailed(made.error().localizedDescription());
    if (auto extracted = outside::ziparchive::extractArchive(archive, destination, limits); !extracted) {
        // An archive refused half-way (over a cap, an entry that would leave the folder) leaves
        // none of the entries unpacked before the refusal.
        fs::remove_all(destination, ignored);
        return extractionFailed(extracted.error().localizedDescription());
    }
    auto bytes = outside::readFile(destination / kCollectionMetadataFileName, kMaximumMetadataBytes);
    if (!bytes) return bytes.error();
    auto metadata = nlohmann::ordered_json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (metadata.is_discarded() || !metadata.is_object()) return bulk_inference::decodingError("The archive's metadata is not a JSON object");
    auto index = metadata.find("indexFile");
    if (index == metadata.end() || !index->is_string()) return bulk_inference::decodingError("The archive's metadata names no “indexFile”");
    const std::string indexText = index->get<std::string>();
    const fs::path indexFile = fs::path(indexText).lexically_normal();
    if (!staysBelow(indexFile)) return bulk_inference::decodingError("The archive's “indexFile” leaves the archive");
    auto url = outside::URL::fileURL(destination / indexFile, !indexText.empty() && indexText.back() == '/');
    if (!url) return pageError(ErrorCode::invalidURLString, text_);
    return url->absoluteString();
}
