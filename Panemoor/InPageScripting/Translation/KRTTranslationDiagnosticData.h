// What one page's translation did: its extracted and translated paragraphs (as dictionaries)
// and its errors, with their JSON forms, and the diagnostic files written from them. Used on
// the translation context's work queue only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContentProtocols.h"

inline constexpr std::string_view KRTTranslationDiagnosticDictionaryURLKey = "URL";
inline constexpr std::string_view KRTTranslationDiagnosticDictionaryParagraphsKey = "paragraphs";
inline constexpr std::string_view KRTTranslationDiagnosticDictionaryParagraphIdentifierKey = "paragraphIdentifier";
inline constexpr std::string_view KRTTranslationDiagnosticDictionaryErrorKey = "error";

class KRTTranslationDiagnosticData {
public:
    // A copy keeps the address and the paragraphs with their JSON; the errors stay behind.
    KRTTranslationDiagnosticData copy() const;

    const std::vector<outside::Value>& extractedParagraphs() const { return extractedParagraphs_; }
    const std::vector<outside::Value>& translatedParagraphs() const { return translatedParagraphs_; }
    const std::vector<outside::Value>& errors() const { return errors_; }
    const std::string& URLString() const { return URLString_; }
    void setURLString(std::optional<std::string> url) { URLString_ = url.value_or(""); }
    std::optional<std::string> extractedParagraphsAsJSON, translatedParagraphsAsJSON, errorsAsJSON;

    void addExtractedParagraphs(const std::vector<KRTTextManipulationItem>& items);
    void addTranslatedParagraph(const std::optional<KRTTextManipulationItem>& item);
    // Records the paragraph's identifier and the error's privacy-preserving description (its
    // domain and code and those under it, never its texts: a description may carry the page's
    // words or address, and these records go out with feedback).
    void addError(const outside::Error& error, const std::string& paragraphIdentifier);

    // Writes "Translation-<host>-Extracted.json" and "-Translated.json" for the JSON texts that
    // are set into `directory` (none: the temporary directory), never over an existing file;
    // answers the paths written.
    std::vector<std::filesystem::path> saveDiagnosticDataAsTemporaryFiles(std::optional<std::filesystem::path> directory = std::nullopt) const;
    // The host as a person reads it, without a leading "www.", dots made "_".
    std::string fileNameHost() const;
    // Writes one file, as UTF-8 and atomically, under a name no file has yet; its path, or none
    // (logged) on failure.
    static std::optional<std::filesystem::path> createFileForContents(const std::string& text, const std::string& fileName,
                                                                      const std::filesystem::path& directory);
    // The process's temporary directory.
    static std::filesystem::path destinationDirectory();

private:
    std::vector<outside::Value> extractedParagraphs_, translatedParagraphs_, errors_;
    std::string URLString_;
};

// The paragraph JSON: purpose 1 (diagnostic files) with the address, pretty-printed; any other
// purpose the paragraphs alone, compact. Keys are sorted.
std::string KRTTranslationParagraphsJSON(const std::vector<outside::Value>& paragraphs, int purpose, const std::string& url);
std::string KRTTranslationErrorsJSON(const std::vector<outside::Value>& errors);
