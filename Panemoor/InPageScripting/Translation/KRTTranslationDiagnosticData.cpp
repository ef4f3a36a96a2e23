/*
 * Gathers the paragraphs and errors of a translation as dictionaries, turns such lists into JSON
 * text, and writes that text out as files. The encoding functions at the end take a list and hand
 * back a string without touching the object. saveDiagnosticDataAsTemporaryFiles() reads only the
 * JSON members, not the lists, so those members have to be set before it is called or it writes
 * nothing. Each write first claims a free name by creating an empty file and then fills it.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationDiagnosticData.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationWebpageContentExtractor.h"

using outside::Value;

namespace {

const outside::log::Handle& diagnosticLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

// Claims a name no file has yet: the name itself, else "<stem>-2.json", "-3" and on. The name
// is taken by creating the file exclusively, so neither an earlier file nor one another writer
// made meanwhile is ever replaced, however many there are.
std::optional<std::filesystem::path> claimUniqueDiagnosticPath(const std::string& name, const std::filesystem::path& directory) {
    // Only the last extension is cut off, so "a.b.json" has the stem "a.b" and its second name is
    // "a.b-2.json". Numbered names end in ".json" whatever extension came in.
    const auto stem = std::filesystem::path(name).stem().string();
    for (std::uint64_t n = 1;; ++n) {
        auto path = n == 1 ? directory / name : directory / (stem + "-" + std::to_string(n) + ".json");
        // O_EXCL makes the check for an existing file and the creation one step, so two writers
        // cannot both get the same name. A symbolic link at the path counts as existing too, even
        // when it leads nowhere.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, outside::kOwnerOnlyFileMode);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk to hold the name; a caller that fails to fill it has to
            // remove it.
            return path;
        }
        // Only a taken name is worth another try. A missing directory, for example, would fail for
        // each number in turn and the loop would not end.
        if (errno != EEXIST) {
            diagnosticLog().error("Error writing diagnostic data to disk: {}",
                                  {outside::log::Pub(lumora_privacyPreservingDescription(outside::posixError(errno, "open", path)))});
            return std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::filesystem::path> KRTTranslationDiagnosticData::createFileForContents(const std::string& text, const std::string& fileName,
                                                                                        const std::filesystem::path& directory) {
    auto path = claimUniqueDiagnosticPath(fileName, directory);
    if (!path) return std::nullopt;
    // The target exists by now, as the empty file made by the claim, so this write replaces a
    // file.
    auto written = outside::writeFileAtomically(*path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) {
        std::error_code ignored;
        // Gives the claimed name back so that no empty file is left behind. The error_code form
        // keeps a failed removal from throwing, and the log reports the write's error instead.
        std::filesystem::remove(*path, ignored);
        diagnosticLog().error("Error writing diagnostic data to disk: {}", {outside::log::Pub(lumora_privacyPreservingDescription(written.error()))});
        return std::nullopt;
    }
    return path;
}

std::filesystem::path KRTTranslationDiagnosticData::destinationDirectory() {
    return outside::xdg::tempDir();
}

KRTTranslationDiagnosticData KRTTranslationDiagnosticData::copy() const {
    // Copied field by field: a member added to the class reaches the copy only if it gets a line
    // here. errorsAsJSON is left unset, like the list it belongs to.
    KRTTranslationDiagnosticData c;
    c.URLString_ = URLString_;
    c.extractedParagraphs_ = extractedParagraphs_;
    c.translatedParagraphs_ = translatedParagraphs_;
    c.extractedParagraphsAsJSON = extractedParagraphsAsJSON;
    c.translatedParagraphsAsJSON = translatedParagraphsAsJSON;
    return c;
}

void KRTTranslationDiagnosticData::addExtractedParagraphs(const std::vector<KRTTextManipulationItem>& items) {
    for (const auto& item : items) extractedParagraphs_.push_back(Value(lumora_dictionaryRepresentation(item)));
}

void KRTTranslationDiagnosticData::addTranslatedParagraph(const std::optional<KRTTextManipulationItem>& item) {
    // An absent item adds nothing, so this list can be shorter than the extracted one, and equal
    // indexes need not mean the same paragraph.
    if (item) translatedParagraphs_.push_back(Value(lumora_dictionaryRepresentation(*item)));
}

void KRTTranslationDiagnosticData::addError(const outside::Error& error, const std::string& paragraphIdentifier) {
    errors_.push_back(Value(Value::Dictionary{{std::string(KRTTranslationDiagnosticDictionaryParagraphIdentifierKey), Value(paragraphIdentifier)},
                                              {std::string(KRTTranslationDiagnosticDictionaryErrorKey), Value(lumora_privacyPreservingDescription(error))}}));
}

std::string KRTTranslationDiagnosticData::fileNameHost() const {
    if (URLString_.empty()) return {};
    auto url = outside::URL::parse(URLString_);
    // The host as shown to the person: its punycode labels in Unicode.
    std::string host = url && url->host() ? outside::userVisibleHost(*url->host()) : std::string();
    if (host.rfind("www.", 0) == 0) host = host.substr(4);
    std::replace(host.begin(), host.end(), '.', '_');
    return host;
}

std::vector<std::filesystem::path> KRTTranslationDiagnosticData::saveDiagnosticDataAsTemporaryFiles(std::optional<std::filesystem::path> directory) const {
    auto folder = directory.value_or(destinationDirectory());
    auto host = fileNameHost();
    std::vector<std::filesystem::path> written;
    // Tests whether the text is set, not whether it has content, so an empty string still gets a
    // file. The two writes are independent: if one fails the other is still tried, and the result
    // holds zero to two paths.
    if (extractedParagraphsAsJSON)
        if (auto p = createFileForContents(*extractedParagraphsAsJSON, "Translation-" + host + "-Extracted.json", folder)) written.push_back(*p);
    if (translatedParagraphsAsJSON)
        if (auto p = createFileForContents(*translatedParagraphsAsJSON, "Translation-" + host + "-Translated.json", folder)) written.push_back(*p);
    return written;
}

std::string KRTTranslationParagraphsJSON(const std::vector<Value>& paragraphs, int purpose, const std::string& url) {
    Value::Dictionary top{{std::string(KRTTranslationDiagnosticDictionaryParagraphsKey), Value(Value::Array(paragraphs.begin(), paragraphs.end()))}};
    if (purpose == 1) top[std::string(KRTTranslationDiagnosticDictionaryURLKey)] = Value(url);
    auto text = outside::json::encode(Value(std::move(top)), purpose == 1);
    if (text) return *text;
    // One message for both lists of paragraphs.
    diagnosticLog().error("Failed to generate JSON version of extracted paragraphs with count {} and with error {}",
                          {outside::log::Pub(paragraphs.size()), outside::log::Pub(lumora_privacyPreservingDescription(text.error()))});
    // A caller sees a failure only as an empty string, which encoded JSON never is.
    return {};
}

std::string KRTTranslationErrorsJSON(const std::vector<Value>& errors) {
    auto text = outside::json::encode(Value(Value::Array(errors.begin(), errors.end())));
    if (text) return *text;
    diagnosticLog().error("Failed to generate JSON version of errors with count {} and with error {}",
                          {outside::log::Pub(errors.size()), outside::log::Pub(lumora_privacyPreservingDescription(text.error()))});
    return {};
}
