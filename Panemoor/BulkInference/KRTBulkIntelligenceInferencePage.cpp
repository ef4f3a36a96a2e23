/*
 * Turns the text that names a test page into a URL the host can load. fromString() sorts the text
 * into a plain URL, a file below the suite's folder or a zip archive, without touching the disk.
 * resolveURL() does the rest later: a file is joined to the suite's folder, and an archive is
 * unpacked into a fresh folder below the temporary directory, where its metadata names the page to
 * open. A resolved file or archive is remembered in the page object, so an archive is not unpacked
 * again once that has succeeded.
 */
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferencePage.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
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

// The length is compared first because the subtraction is unsigned and would wrap around for a
// text shorter than the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A relative path that stays where it is joined: no root, no "..".
bool staysBelow(const fs::path& relative) {
    // Callers normalise the path first, so "a/../b" arrives as "b" and a remaining ".." really
    // climbs out. Whole components are compared, so a name such as "a..b" passes; an empty path is
    // refused.
    if (relative.empty() || relative.has_root_path()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

// The text of a directory's file URL, or its path when it has none.
std::string fileURLText(const fs::path& path, bool isDirectory) {
    auto url = outside::URL::fileURL(path, isDirectory);
    return url ? url->absoluteString() : path.string();
}

// A new directory for one archive below `parent`: `stem`, else the first of "stem-2",
// "stem-3", … that does not exist yet. Made exclusively, so no two archives share one.
Result<fs::path> claimDestination(const fs::path& parent, const std::string& stem) {
    if (auto made = outside::createDirectories(parent); !made) return made.error();
    for (int n = 1; n <= 10000; ++n) {
        // For the stem "shop" the names tried are "shop", "shop-2" and so on up to "shop-10000".
        const fs::path candidate = parent / (n == 1 ? stem : stem + "-" + std::to_string(n));
        // mkdir both tests and creates in one step, so a name that is already taken fails with
        // EEXIST and the next number is tried. Another error would recur for every name, so it
        // ends the search.
        if (::mkdir(candidate.c_str(), outside::kOwnerOnlyDirectoryMode) == 0) return candidate;
        if (errno != EEXIST) return outside::posixError(errno, "mkdir", candidate);
    }
    return outside::posixError(EEXIST, "mkdir", parent / stem);
}

}  // namespace bulk_inference_page
using namespace bulk_inference_page;

outside::ziparchive::Limits KRTBulkIntelligenceInferencePage::archiveLimits() {
    // The shifts give 32 MiB for one file and 128 MiB for the whole archive, so four files of the
    // largest size use up the total.
    return {.maximumEntries = 4096, .maximumFileBytes = 32u << 20, .maximumTotalBytes = 128u << 20};
}

Result<KRTBulkIntelligenceInferencePagePtr> KRTBulkIntelligenceInferencePage::fromString(const std::string& text) {
    // Tested before the text is parsed, because "site.zip" is also a well-formed relative
    // reference and would otherwise be kept as a plain URL.
    if (endsWith(text, ".zip")) return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Value::zipArchive(text)));
    auto url = outside::URL::parse(text);
    if (!url) {
        // A well-formed reference without a scheme is an address as written; the host finds
        // out when it loads it.
        static const auto base = *outside::URL::parse("http://relative.invalid/");
        // The base serves only to check the form of the reference; the page keeps the text as
        // written, not the joined address. Empty text is refused separately.
        if (text.empty() || !outside::URL::parse(text, base)) return pageError(ErrorCode::invalidURLString, "Not a URL: " + text);
        return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Value::url(text)));
    }
    if (url->scheme() == "file") return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Value::file(*url)));
    return KRTBulkIntelligenceInferencePagePtr(new KRTBulkIntelligenceInferencePage(Value::url(url->absoluteString())));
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
    // The first success is returned from then on, whatever directories or limits a later call
    // passes.
    if (resolvedURL_) return *resolvedURL_;
    Result<std::string> resolved = value_.description();
    switch (value_.kind()) {
    case Value::Kind::url: return value_.description();
    case Value::Kind::file: resolved = resolveFile(subtestDirectory); break;
    case Value::Kind::zipArchive: resolved = resolveArchive(subtestDirectory, temporaryFilesDirectory, limits); break;
    }
    // Failures are not remembered, so a later call tries again.
    if (resolved) resolvedURL_ = *resolved;
    return resolved;
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveFile(const fs::path& subtestDirectory) const {
    const std::string& text = value_.description();
    const auto& url = value_.relativeURL();
    if (!url) return pageError(ErrorCode::invalidURLString, text);
    // file://pages/index.html names pages/index.html beside the suite.
    // A host alone (file://index.html) has the root path, which names no directory here.
    std::string path = url->path();
    if (url->host() && !url->host()->empty() && path == "/") path.clear();
    std::string relative = url->host().value_or("") + path;
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    const fs::path joined = fs::path(relative).lexically_normal();
    if (!staysBelow(joined)) return pageError(ErrorCode::invalidURLString, text + " leaves the suite directory");
    // Read from the text before normalisation, so a trailing slash in the reference marks the
    // result as a directory URL.
    const bool isDirectory = !relative.empty() && relative.back() == '/';
    auto file = outside::URL::fileURL(subtestDirectory / joined, isDirectory);
    if (!file) return pageError(ErrorCode::invalidURLString, text);
    std::string out = file->absoluteString();
    // The query and fragment are added in their encoded form after the file URL is built; as part
    // of the path, "?" and "#" would be escaped as characters of a file name.
    if (url->percentEncodedQuery()) out += "?" + *url->percentEncodedQuery();
    if (url->percentEncodedFragment()) out += "#" + *url->percentEncodedFragment();
    return out;
}

Result<std::string> KRTBulkIntelligenceInferencePage::resolveArchive(const fs::path& subtestDirectory, const fs::path& temporaryFilesDirectory,
                                                                    const outside::ziparchive::Limits& limits) const {
    const std::string& name = value_.description();
    const fs::path archive = fs::path(name).is_absolute() ? fs::path(name) : subtestDirectory / name;
    std::string stem = fs::path(name).filename().string();
    // fromString() makes archive values only from texts ending in ".zip", so the file name has at
    // least these four characters and the size cannot wrap.
    stem.resize(stem.size() - 4);  // ".zip"
    const fs::path unarchived = temporaryFilesDirectory / "unarchived-pages";
    fs::path destination = unarchived / stem;
    // Captures `destination` by reference, so an error raised after the claim names the folder
    // really used, such as "shop-2", and not the one first wished for.
    auto extractionFailed = [&](const std::string& why) {
        auto error = pageError(ErrorCode::extractionFailed, "Cannot unpack " + archive.string() + " into " + destination.string() + ": " + why);
        error.set(kArchiveKey, fileURLText(archive, false)).set(kDestinationKey, fileURLText(destination, true));
        return error;
    };
    // "...zip" leaves the stem "..", which would name the parent folder, and ".zip" leaves
    // nothing; both are refused before a folder is made.
    if (stem.empty() || stem == "." || stem == "..") return extractionFailed("the archive has no name");
    auto claimed = claimDestination(unarchived, stem);
    if (!claimed) return extractionFailed(claimed.error().localizedDescription());
    destination = *claimed;
    if (auto extracted = outside::ziparchive::extractArchive(archive, destination, limits); !extracted) {
        // An archive refused half-way (over a cap, an entry that would leave the folder) leaves
        // none of the entries unpacked before the refusal.
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        return extractionFailed(extracted.error().localizedDescription());
    }
    // The metadata is one of the archive's entries, so the per-entry cap bounds it already.
    auto bytes = outside::readFile(destination / kCollectionMetadataFileName, limits.maximumFileBytes);
    if (!bytes) return bytes.error();
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and is caught by the check below.
    auto metadata = nlohmann::ordered_json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (metadata.is_discarded() || !metadata.is_object()) return bulk_inference::decodingError("The archive's metadata is not a JSON object");
    auto index = metadata.find("indexFile");
    if (index == metadata.end() || !index->is_string()) return bulk_inference::decodingError("The archive's metadata names no “indexFile”");
    const std::string indexText = index->get<std::string>();
    const fs::path indexFile = fs::path(indexText).lexically_normal();
    // The archive's own text picks this path, so it gets the same check as a file page:
    // "./site/index.html" becomes "site/index.html" and passes, while "../index.html" or an empty
    // text is refused.
    if (!staysBelow(indexFile)) return bulk_inference::decodingError("The archive's “indexFile” leaves the archive");
    auto url = outside::URL::fileURL(destination / indexFile, !indexText.empty() && indexText.back() == '/');
    if (!url) return pageError(ErrorCode::invalidURLString, name);
    return url->absoluteString();
}
