/*
 * Answers the model's request for a shipped Markdown document by finding files whose names match
 * and reading the one that is left. invoke() normalises the requested name, takes a fresh listing
 * from documents(), sorts the files into exact and partial matches, and then answers with text, a
 * candidate list or an Error turned into outside::Error. The same listing feeds
 * usageDescription(), so the names advertised to the model come from the folder that is searched.
 * No listing is cached between calls, and the object's two fields are not changed after
 * construction.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

namespace fs = std::filesystem;
using outside::Result;
using outside::lm::SchemaField;
using outside::lm::SchemaType;

namespace KRTVimbleExtensionsTools {

namespace {

// stem() drops only the last extension, so "storage.v2.md" is shown and matched as "storage.v2".
std::string documentName(const fs::path& file) { return file.stem().string(); }

std::string joinedNames(const std::vector<fs::path>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + documentName(files[i]);
    return text;
}

}  // namespace

outside::lm::GenerationSchema LookupDocumentationArguments::schema() {
    // Built on the first call and shared afterwards. The two property names must stay equal to the
    // keys that fromGeneratedContent() reads.
    static const outside::lm::GenerationSchema schema(
        "LookupDocumentationArguments", "",
        {SchemaField::required("reason", "Why you need this documentation and how it will inform your implementation.", SchemaType::string()),
         SchemaField::required("name", "The name or partial name of the documentation file to look up.", SchemaType::string())});
    return schema;
}

// Both fields are required. The first one that is missing or unreadable ends the parse with its
// own error, so when both are bad the error is about "reason".
Result<LookupDocumentationArguments> LookupDocumentationArguments::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto name = content.required<std::string>("name");
    if (!name) return std::move(name).error();
    return LookupDocumentationArguments{std::move(*reason), std::move(*name)};
}

std::string LookupDocumentation::Error::description() const {
    switch (kind) {
    case Kind::failedToReadFile:
        // front() on an empty vector is undefined, so an Error of this kind made without a file
        // gives an empty name between the quotes.
        return "Cannot read documentation '" + (files.empty() ? std::string() : documentName(files.front())) + "'";
    case Kind::fileNotFound:
        return "No matches found for '" + requestedName + "'. Available documentation: " + joinedNames(files);
    case Kind::notAvaiable:
        return "No documentation found";
    }
    return {};
}

outside::Error LookupDocumentation::Error::toError() const {
    // The numeric code is the enumerator's position in Kind, so reordering Kind changes the codes
    // that receivers see.
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind), description());
}

LookupDocumentation::LookupDocumentation(DocumentAccessed onDocumentAccessed, std::optional<outside::Bundle> bundle)
    : onDocumentAccessed_(std::move(onDocumentAccessed)), bundle_(std::move(bundle)) {}

Result<std::vector<fs::path>> LookupDocumentation::documents() const {
    // One error serves the early exits below: no bundle, no folder and a folder that cannot be
    // opened look the same to the caller.
    const Error notAvailable{Error::Kind::notAvaiable, {}, {}};
    std::optional<outside::Bundle> bundle = bundle_;
    if (!bundle) {
        auto named = outside::Bundle::named("Panemoor");
        if (!named) return notAvailable.toError();
        bundle = *named;
    }
    auto folder = bundle->pathForResource(kDocumentationFolder);
    // The error_code forms of the filesystem calls report a failure through this variable, where
    // the plain forms would throw.
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) return notAvailable.toError();
    std::vector<fs::path> files;
    fs::directory_iterator it(*folder, error);
    if (error) return notAvailable.toError();
    for (auto end = fs::directory_iterator(); it != end; it.increment(error)) {
        if (error) return notAvailable.toError();
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // The comparison is case-sensitive: "guide.md" is listed, "guide.MD" is not.
        if (it->path().extension() != ".md") continue;
        files.push_back(it->path());
    }
    return files;
}

std::string LookupDocumentation::usageDescription() const {
    // A failed listing is shown as "(none)" instead of failing the description. A folder without
    // documents leaves the heading with nothing after it.
    auto listed = documents();
    return "Look up documentation for extension development. Searches for documentation files by name or substring match.\n"
           "Returns documentation content for exact matches, or a list of available documentation if multiple matches are found.\n\n"
           "AVAILABLE DOCUMENTATION:\n" +
           (listed ? joinedNames(*listed) : std::string("(none)"));
}

void LookupDocumentation::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"name", outside::log::Priv(arguments.name)}, {"reason", outside::log::Priv(arguments.reason)}});
    std::string normalized;
    // Only the request is normalised, not the file names. "Content_Scripts" becomes
    // "content-scripts" and is an exact match for content-scripts.md, so a document has to be
    // named in lower case with hyphens to be found exactly.
    icu::UnicodeString::fromUTF8(arguments.name).toLower().toUTF8String(normalized);
    std::replace(normalized.begin(), normalized.end(), '_', '-');

    auto listed = documents();
    if (!listed) return completion(listed.error());
    // documents() returns an empty list as a success, so the empty folder is turned into the error
    // here.
    if (listed->empty()) return completion(Error{Error::Kind::notAvaiable, {}, {}}.toError());

    std::vector<fs::path> exact, partial;
    // Partial: as the person's language compares letters, whatever their case.
    const LumoraLocalizedContainment containment(normalized);
    for (const auto& file : *listed) {
        // A file can enter both lists. With "storage" and "storage-sync" shipped, asking for
        // "storage" gives one exact and two partial matches, and the test below takes the exact
        // one first.
        if (documentName(file) == normalized) exact.push_back(file);
        if (containment.isFound(documentName(file))) partial.push_back(file);
    }
    std::optional<fs::path> chosen;
    if (exact.size() == 1) {
        chosen = exact.front();
    } else if (partial.empty()) {
        // Passes on the name as the model wrote it, so the message quotes its own spelling.
        return completion(Error{Error::Kind::fileNotFound, *listed, arguments.name}.toError());
    } else if (partial.size() == 1) {
        chosen = partial.front();
    } else {
        std::vector<std::string> names;
        for (const auto& file : partial) names.push_back(documentName(file));
        // Directory order is unspecified, so sorting keeps the candidate list the same from one
        // call to the next.
        std::sort(names.begin(), names.end());
        std::string text = "Multiple partial matches found for '" + arguments.name + "':\n\n";
        for (const auto& name : names) text += "- " + name + "\n";
        text += "\nPlease specify the exact documentation name to view it.";
        // Several candidates are an ordinary tool result, not an error, and onDocumentAccessed_ is
        // not told because nothing was read.
        return completion(KRTToolOutputConvertible::toToolOutput(std::move(text)));
    }

    // Owns copies of the path and the completion and does not capture this, so it can run after
    // invoke() has returned.
    auto read = [file = *chosen, completion] {
        // Read whole, however long: the documents ship with the library, no one else writes them.
        auto bytes = outside::readFile(file, std::numeric_limits<std::size_t>::max());
        std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        // A file that cannot be read and one that is not valid UTF-8 give the same error.
        if (!bytes || !outside::coding::isValidUTF8(text)) return completion(Error{Error::Kind::failedToReadFile, {file}, {}}.toError());
        completion(KRTToolOutputConvertible::toToolOutput(std::move(text), KRTToolOutputLoggingStyle::Abbreviated));
    };
    if (!onDocumentAccessed_) return read();
    // The read waits for the callback: unless it calls `done`, the completion is never called. The
    // name passed is the file's own, not the one the model typed.
    onDocumentAccessed_(documentName(*chosen), read);
}

}  // namespace KRTVimbleExtensionsTools
