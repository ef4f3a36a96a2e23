// lookup_documentation_tool: lets the model read the extension-development documentation
// shipped in this library's bundle (the Markdown files of "VimbleExtensionDocumentation"), by
// name or part of a name. One exact or partial match is read and reported to the agent through
// `onDocumentAccessed`; several partial matches give the list of candidates; no match is an
// error that lists every document, so the model can ask again.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

namespace KRTVimbleExtensionsTools {

struct LookupDocumentationArguments {
    std::string reason;
    std::string name;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<LookupDocumentationArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const LookupDocumentationArguments&) const = default;
};

class LookupDocumentation : public KRTAgentTools::Tooling<LookupDocumentation, LookupDocumentationArguments> {
public:
    using Arguments = LookupDocumentationArguments;
    static constexpr std::string_view kName = "lookup_documentation_tool";
    static constexpr std::string_view kDocumentationFolder = "VimbleExtensionDocumentation";

    // The errors, thrown to the session (which shows the model their description).
    struct Error {
        enum class Kind { failedToReadFile, fileNotFound, notAvaiable };
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsTools.LookupDocumentation.Error";
        Kind kind;
        // failedToReadFile: the document; fileNotFound: every document.
        std::vector<std::filesystem::path> files;
        // fileNotFound: the name asked for, before normalisation.
        std::string requestedName;
        std::string description() const;
        outside::Error toError() const;
    };

    // Asynchronous: told the name of a document about to be read; calls `done` when it has taken note.
    using DocumentAccessed = std::function<void(std::string name, std::function<void()> done)>;

    // `bundle`: where the documentation is (this library's bundle when none is given).
    explicit LookupDocumentation(DocumentAccessed onDocumentAccessed, std::optional<outside::Bundle> bundle = std::nullopt);

    // Lists the documents anew on each call.
    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // The Markdown files of the documentation folder, in listing order.
    outside::Result<std::vector<std::filesystem::path>> documents() const;

private:
    DocumentAccessed onDocumentAccessed_;
    std::optional<outside::Bundle> bundle_;
};

}  // namespace KRTVimbleExtensionsTools
