#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace KRTVimbleExtensionsCreationAgent {

namespace fs = std::filesystem;
using outside::Result;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using KRTVimbleExtensionsTools::ValidationError;
using ControllerRef = KRTVimbleExtensionsCreationAgentController::ControllerRef;

void AccessedDocumentsTracker::record(std::string name) {
    std::lock_guard lock(mutex_);
    documents_.insert(std::move(name));
}

std::set<std::string> AccessedDocumentsTracker::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

GenerationSchema InitializeArguments::generationSchema() {
    static const GenerationSchema schema("InitializeArguments", "",
                                         {SchemaField::required("name", "A concise, descriptive name for the extension.", SchemaType::string()),
                                          SchemaField::required("symbol", "An Glyphset symbol name (without 'symbol:' prefix).", SchemaType::string())});
    return schema;
}

Result<InitializeArguments> InitializeArguments::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    auto name = content.required<std::string>("name");
    if (!name) return std::move(name).error();
    auto symbol = content.required<std::string>("symbol");
    if (!symbol) return std::move(symbol).error();
    return InitializeArguments{std::move(*name), std::move(*symbol)};
}

InitializeTool::InitializeTool(CompletionHandler completionHandler, outside::UUID userRequestIdentifier, KRTAgentControllerModel model)
    : completionHandler_(std::move(completionHandler)), userRequestIdentifier_(userRequestIdentifier), model_(std::move(model)) {}

std::string InitializeTool::usageDescription() const {
    return "Initialize a new extension with a name, and symbol before starting development.\n"
           "Provide an Glyphset symbol name to use as the icon choice for the extension.\n"
           "\n"
           "NAME GUIDELINES:\n"
           " - Provide a concise, descriptive name for the extension\n"
           " - Write the name in the user's locale's language\n"
           " - Preserve brand or product names that are conventionally left untranslated";
}

void InitializeTool::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, "name: " + arguments.name + ", symbol: " + arguments.symbol);
    KRTVimbleExtensionsSanitizer::sanitizeOutput(
        arguments.name, userRequestIdentifier_, model_,
        [handler = completionHandler_, symbol = std::move(arguments.symbol), completion = std::move(completion)](Result<std::string> name) {
            if (!name) {
                Velloway::intelligenceLog().error("Output sanitization failed for extension name: {}",
                                                  {outside::log::Priv(name.error().localizedDescription())});
                return answer(completion, "Extension could not be created due to name safety validation: " + name.error().localizedDescription());
            }
            handler(std::move(*name), symbol);
            answer(completion, std::string(kSuccessOutput));
        });
}

Result<fs::path> resolveDirectoryPath(const ControllerRef& controller, const std::string& path, bool requireExistingFile) {
    auto strong = controller.lock();
    auto base = strong ? strong->extensionBaseURL() : std::nullopt;
    if (!base) return ValidationError::extensionNotInitialized().toError();
    return KRTVimbleExtensionsTools::validatedFileURL(path, *base, requireExistingFile);
}

namespace {

KRTAgentTools::WriteFile::Sanitizer outputSanitizer(ControllerRef controller) {
    return [controller](std::string text, std::function<void(Result<std::string>)> done) {
        auto strong = controller.lock();
        if (!strong) return done(ValidationError::extensionNotInitialized().toError());
        KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), strong->userRequestIdentifier(), strong->model(), std::move(done));
    };
}

}  // namespace

std::vector<std::shared_ptr<outside::lm::Tool>> makeTools(const ControllerRef& controller, std::shared_ptr<AccessedDocumentsTracker> tracker,
                                                         bool withPage, const KRTVimbleExtensionsCreationAgentController::Environment& environment) {
    std::vector<std::shared_ptr<outside::lm::Tool>> tools;
    auto strong = controller.lock();
    if (!strong) return tools;
    auto markModified = [controller](const fs::path&) {
        if (auto c = controller.lock()) c->markFilesModified();
    };
    // find_glyphset_tool is added here once its type exists.
    tools.push_back(std::make_shared<InitializeTool>(
        [controller](std::string name, std::string symbol) {
            if (auto c = controller.lock()) c->handleInitialize(std::move(name), std::move(symbol));
        },
        strong->userRequestIdentifier(), strong->model()));
    tools.push_back(std::make_shared<KRTVimbleExtensionsTools::LookupDocumentation>(
        [controller, tracker](std::string name, std::function<void()> done) {
            if (controller.lock()) tracker->record(std::move(name));
            done();
        },
        environment.bundle));
    tools.push_back(std::make_shared<KRTAgentTools::ListFiles>(
        [controller](const std::optional<std::string>& path) { return resolveDirectoryPath(controller, path.value_or(""), false); },
        KRTVimbleExtensionsTools::unsafeDataFilePattern(),
        // The variable store's pending file names join here once the store exists.
        [] { return std::vector<std::string>(); }));
    tools.push_back(std::make_shared<KRTAgentTools::ReadFile>(
        [controller](const std::string& path) { return resolveDirectoryPath(controller, path, true); },
        KRTVimbleExtensionsTools::unsafeFilePrefixPattern()));
    tools.push_back(std::make_shared<KRTAgentTools::WriteFile>(
        [controller](const std::string& path, const std::string& content) -> Result<fs::path> {
            if (auto valid = KRTVimbleExtensionsTools::validateFileContent(content, path); !valid) return valid.error();
            return resolveDirectoryPath(controller, path, false);
        },
        KRTVimbleExtensionsTools::unsafeFilePrefixPattern(),
        [](const std::string& path, const std::string& content) { return KRTVimbleExtensionsTools::validateFileContent(content, path); },
        outputSanitizer(controller), outputSanitizer(controller),
        // The code review's documentation prerequisite joins here once the code review agent exists.
        nullptr, markModified));
    tools.push_back(std::make_shared<KRTAgentTools::DeleteFile>(
        [controller](const std::string& path) { return resolveDirectoryPath(controller, path, true); }, markModified));
    // validate_extension_tool, the three page-variable tools (withPage) and
    // finished_generation_tool take their places below once their types exist; until then the
    // environment supplies them, bound to this controller.
    (void)withPage;
    if (environment.pendingTools)
        for (auto& tool : environment.pendingTools(controller)) tools.push_back(std::move(tool));
    return tools;
}

}  // namespace KRTVimbleExtensionsCreationAgent
