/*
 * Builds the tool list for one creation run and ties each tool to the run's controller. makeTools
 * holds the controller strongly only while it builds; the callbacks that need it later keep a weak
 * reference and lock it again when called. File paths go through resolveDirectoryPath, which has
 * no folder to work in until InitializeTool's handler has reached handleInitialize. The pages
 * recorded in AccessedDocumentsTracker feed both the write prerequisites and the validation. The
 * write and delete tools share a callback that marks the files as modified, which is what
 * preCompletionCheck, given to the finish tool, looks at.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/AgentTools/KRTAgentToolsFindGlyphset.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsFinishedGeneration.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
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

namespace {

// A tool shown to the model under this agent's own description; everything else is the tool's.
class DescribedTool : public outside::lm::Tool {
public:
    DescribedTool(std::shared_ptr<outside::lm::Tool> tool, std::string description) : tool_(std::move(tool)), description_(std::move(description)) {}
    std::string name() const override { return tool_->name(); }
    std::string description() const override { return description_; }
    GenerationSchema parameters() const override { return tool_->parameters(); }
    // The arguments go on unread and the wrapped tool answers the completion itself, so timing and
    // errors are entirely that tool's.
    void call(outside::lm::GeneratedContent arguments, outside::lm::ToolCompletion completion) override {
        tool_->call(std::move(arguments), std::move(completion));
    }

private:
    std::shared_ptr<outside::lm::Tool> tool_;
    std::string description_;
};

}  // namespace

// The names are kept in a set, so a page looked up twice counts once.
void AccessedDocumentsTracker::record(std::string name) {
    std::lock_guard lock(mutex_);
    documents_.insert(std::move(name));
}

// Returns a copy made under the lock, so the caller can walk through it while another lookup is
// being recorded.
std::set<std::string> AccessedDocumentsTracker::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

// The schema is built on the first call and shared after that; the language makes the
// initialization of a local static thread-safe. The field names here must match the ones
// fromGeneratedContent reads.
GenerationSchema InitializeArguments::generationSchema() {
    static const GenerationSchema schema("InitializeArguments", "",
                                         {SchemaField::required("name", "A concise, descriptive name for the extension.", SchemaType::string()),
                                          SchemaField::required("symbol", "An Glyphset symbol name (without 'symbol:' prefix).", SchemaType::string())});
    return schema;
}

// Reads the fields in order and stops at the first that fails, so when both are missing the error
// is the one for "name".
Result<InitializeArguments> InitializeArguments::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    auto name = content.required<std::string>("name");
    if (!name) return std::move(name).error();
    auto symbol = content.required<std::string>("symbol");
    if (!symbol) return std::move(symbol).error();
    return InitializeArguments{std::move(*name), std::move(*symbol)};
}

}  // namespace KRTVimbleExtensionsCreationAgent

using KRTVimbleExtensionsCreationAgent::InitializeTool;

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

// Answers only from the sanitizer's callback. That callback owns its copies of the handler, the
// symbol and the completion and does not touch the tool itself, so it does not depend on the tool
// still existing when the sanitizer finishes.
void InitializeTool::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, "name: " + arguments.name + ", symbol: " + arguments.symbol);
    KRTVimbleExtensionsSanitizer::sanitizeOutput(
        arguments.name, userRequestIdentifier_, model_,
        [handler = completionHandler_, symbol = std::move(arguments.symbol), completion = std::move(completion)](Result<std::string> name) {
            if (!name) {
                Velloway::intelligenceLog().error("Output sanitization failed for extension name: {}",
                                                  {outside::log::Priv(name.error().localizedDescription())});
                // The refusal goes back as ordinary tool output and the handler is not called.
                // Nothing has been initialized at this point, so the model can call the tool again
                // with another name.
                return answer(completion, "Extension could not be created due to name safety validation: " + name.error().localizedDescription());
            }
            // The handler gets the sanitized name, not the one the model sent. It runs before the
            // answer because the answer invites the model to go on to the file tools, and those
            // need the folder that the initialization makes.
            handler(std::move(*name), symbol);
            answer(completion, std::string(kSuccessOutput));
        });
}

namespace KRTVimbleExtensionsCreationAgent {

// A controller that is gone and one that has no folder yet give the same extensionNotInitialized
// error. The folder is looked up on each call because the tools are made before initialize_tool
// has run. Reading and deleting pass true for requireExistingFile; listing and writing pass false,
// since a new file does not exist yet.
Result<fs::path> resolveDirectoryPath(const ControllerRef& controller, const std::string& path, bool requireExistingFile) {
    auto strong = controller.lock();
    auto base = strong ? strong->extensionBaseURL() : std::nullopt;
    if (!base) return ValidationError::extensionNotInitialized().toError();
    return KRTVimbleExtensionsTools::resolveFilePath(path, *base, requireExistingFile);
}

namespace {

// Makes a sanitizer that takes the request identifier and the model from the controller when it is
// called. If the controller is gone, `done` still gets an error, so the waiting write ends instead
// of hanging.
KRTAgentTools::WriteFile::Sanitizer outputSanitizer(ControllerRef controller) {
    return [controller](std::string text, std::function<void(Result<std::string>)> done) {
        auto strong = controller.lock();
        if (!strong) return done(ValidationError::extensionNotInitialized().toError());
        KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), strong->userRequestIdentifier(), strong->model(), std::move(done));
    };
}

// The documentation pages the agent has read (none once the controller is gone).
std::function<void(std::function<void(std::set<std::string>)>)> accessedDocuments(const ControllerRef& controller,
                                                                                  const std::shared_ptr<AccessedDocumentsTracker>& tracker) {
    // The tracker is held strongly, but its pages count only while the controller lives. `done` is
    // called before the function returns, in both cases.
    return [controller, tracker](std::function<void(std::set<std::string>)> done) {
        done(controller.lock() ? tracker->documents() : std::set<std::string>());
    };
}

// Fills in the callbacks through which the validation reaches the run: where the extension is,
// what was asked for, which pages were read, the captured page, and where metrics and verdicts go.
// The providers are asked at validation time, so they see the folder, prompt and page as they are
// then, not as they were when the tool was made.
std::shared_ptr<outside::lm::Tool> validationTool(const ControllerRef& controller, const std::shared_ptr<AccessedDocumentsTracker>& tracker,
                                                  std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore,
                                                  const KRTVimbleExtensionsCreationAgentController::Environment& environment) {
    using KRTVimbleExtensionsTools::ValidateExtension;
    ValidateExtension::Parts parts;
    parts.usageDescription = std::string(KRTVimbleExtensionsTools::ValidateExtension::generatingAgentUsageDescription());
    parts.extensionURLProvider = [controller] {
        auto c = controller.lock();
        return c ? c->extensionBaseURL() : std::nullopt;
    };
    parts.extensionPromptProvider = [controller] {
        auto c = controller.lock();
        return c ? c->extensionPrompt() : std::nullopt;
    };
    parts.accessedDocumentsProvider = accessedDocuments(controller, tracker);
    parts.contextProvider = [controller]() -> KRTVimbleExtensionEvaluator::EvaluationContextPtr {
        auto c = controller.lock();
        return c ? c->evaluationContext() : nullptr;
    };
    // The stubs keep the page's values away from the review; the real files go in just before
    // the extension runs. The tool holds the store itself, so the stubs replace the real files
    // of an earlier call even when the controller went away meanwhile.
    parts.preCodeReviewHandler = [variableStore](const fs::path& directory, ValidateExtension::Done done) {
        variableStore->writeStubFiles(directory);
        done();
    };
    // Unlike the stub handler above, this one writes only while the controller lives, so the
    // page's values are not put into the folder of a run that is gone. `done` is called either
    // way, because the validation waits for it.
    parts.preValidationHandler = [controller](const fs::path& directory, ValidateExtension::Done done) {
        if (auto c = controller.lock()) c->variableStore()->writeGeneratedFiles(directory);
        done();
    };
    // A review may come without metrics; then nothing is added, and the numbered "codeReview"
    // entries in the controller's metrics() have no gap for it.
    parts.codeReviewAgentMetricsHandler = [controller](std::optional<KRTAgentControllerMetrics> metrics) {
        auto c = controller.lock();
        if (c && metrics) c->addCodeReviewAgentMetrics(std::move(*metrics));
    };
    // The verdict is passed on with countsAsAttempt unchanged. The tool keeps no count here; the
    // controller does the counting and applies the limits that end the run.
    parts.validationResultHandler = [controller](bool passed, std::optional<std::string> failure, bool countsAsAttempt) {
        if (auto c = controller.lock()) c->recordValidationResult(passed, std::move(failure), countsAsAttempt);
    };
    parts.codeReview = {environment.codeReviewModel.value_or(environment.model), environment.bundle, environment.queue};
    parts.queue = environment.queue;
    return std::make_shared<ValidateExtension>(std::move(parts));
}

// The controller must be alive when this is called, since `strong` is used without a check for the
// identifier and the model. makeTools guarantees that by holding its own strong reference until it
// returns.
std::shared_ptr<outside::lm::Tool> finishTool(const ControllerRef& controller) {
    using KRTVimbleExtensionsTools::FinishedGeneration;
    auto strong = controller.lock();
    return std::make_shared<FinishedGeneration>(
        std::string(KRTVimbleExtensionsTools::FinishedGeneration::generatingAgentUsageDescription()),
        [controller](FinishedGeneration::Outcome outcome) {
            auto c = controller.lock();
            if (!c) return;
            // A finished extension completes the run with success and no error. The other
            // alternative of the outcome is a GenerationError: the agent gave up or declined, and
            // the run completes with creationFailed.
            if (auto* finished = std::get_if<KRTVimbleExtensionsTools::FinishedExtension>(&outcome))
                return c->finishCreation(true, finished->name, finished->message, finished->usageDescription, std::nullopt);
            auto& declined = std::get<KRTVimbleExtensionsTools::GenerationError>(outcome);
            // The message is made from the code before `declined` is moved into the error in the
            // call below; after the move the code should no longer be read.
            auto message = KRTVimbleExtensionsTools::GenerationError::userMessage(declined.code);
            c->finishCreation(false, {}, std::move(message), {},
                              KRTVimbleExtensionsCreationAgentController::Error::creationFailed(std::move(declined)).toError());
        },
        strong->userRequestIdentifier(),
        [controller]() -> std::optional<std::string> {
            // Empty means no objection to finishing. A text stops the finish, for example when a
            // file was written after the last passing validation.
            auto c = controller.lock();
            return c ? c->preCompletionCheck() : std::nullopt;
        },
        strong->model());
}

}  // namespace

// Returns an empty list when the controller is already gone. Otherwise `strong` keeps it alive to
// the end of the function, which finishTool and the variableStore() calls rely on.
std::vector<std::shared_ptr<outside::lm::Tool>> makeTools(const ControllerRef& controller, std::shared_ptr<AccessedDocumentsTracker> tracker,
                                                         bool withPage, const KRTVimbleExtensionsCreationAgentController::Environment& environment) {
    std::vector<std::shared_ptr<outside::lm::Tool>> tools;
    auto strong = controller.lock();
    if (!strong) return tools;
    // Shared by the write and delete tools: a deletion makes the last validation out of date just
    // as a write does.
    auto markModified = [controller](const fs::path&) {
        if (auto c = controller.lock()) c->markFilesModified();
    };
    tools.push_back(std::make_shared<DescribedTool>(std::make_shared<KRTAgentTools::FindGlyphset>(KRTVimbleExtension::curatedSymbols()),
                                                    "Search for Glyphset symbol names using a query string. Returns a symbol that "
                                                    "matches the search term."));
    tools.push_back(std::make_shared<InitializeTool>(
        [controller](std::string name, std::string symbol) {
            if (auto c = controller.lock()) c->handleInitialize(std::move(name), std::move(symbol));
        },
        strong->userRequestIdentifier(), strong->model()));
    // The name is recorded before `done`, so a write that follows the lookup already finds the
    // page among those read. `done` is called even without a controller, so the lookup still gets
    // its answer.
    tools.push_back(std::make_shared<KRTVimbleExtensionsTools::LookupDocumentation>(
        [controller, tracker](std::string name, std::function<void()> done) {
            if (controller.lock()) tracker->record(std::move(name));
            done();
        },
        environment.bundle));
    // A missing path is turned into an empty one, which stands for the extension's folder itself.
    tools.push_back(std::make_shared<KRTAgentTools::ListFiles>(
        [controller](const std::optional<std::string>& path) { return resolveDirectoryPath(controller, path.value_or(""), false); },
        KRTVimbleExtensionsTools::unsafeDataFilePattern(),
        [controller] {
            auto c = controller.lock();
            return c ? c->variableStore()->pendingFileNames() : std::vector<std::string>();
        }));
    tools.push_back(std::make_shared<KRTAgentTools::ReadFile>(
        [controller](const std::string& path) { return resolveDirectoryPath(controller, path, true); },
        KRTVimbleExtensionsTools::unsafeFilePrefixPattern()));
    tools.push_back(std::make_shared<KRTAgentTools::WriteFile>(
        [controller](const std::string& path, const std::string& content) -> Result<fs::path> {
            // A folder first, then the content, then the path in it.
            auto strong = controller.lock();
            // Asked first so that a model writing before initialize_tool hears
            // extensionNotInitialized, even when its content would be refused too.
            if (!strong || !strong->extensionBaseURL()) return ValidationError::extensionNotInitialized().toError();
            if (auto valid = KRTVimbleExtensionsTools::validateFileContent(content, path); !valid) return valid.error();
            return resolveDirectoryPath(controller, path, false);
        },
        KRTVimbleExtensionsTools::unsafeFilePrefixPattern(),
        [](const std::string& path, const std::string& content) { return KRTVimbleExtensionsTools::validateFileContent(content, path); },
        outputSanitizer(controller), outputSanitizer(controller),
        // A file is written only once the documentation its kind and content need was read.
        KRTVimbleExtensionsCodeReviewAgentController::makePrerequisiteProvider(accessedDocuments(controller, tracker)),
        markModified, [controller](const fs::path& file, std::size_t size) -> outside::Status {
            // The folder is looked up again here because the check needs it as well as the file
            // and its new size: the limit concerns the extension as a whole, not one file.
            auto strong = controller.lock();
            if (!strong || !strong->extensionBaseURL()) return ValidationError::extensionNotInitialized().toError();
            return KRTVimbleExtensionsTools::checkExtensionSize(*strong->extensionBaseURL(), file, size);
        }));
    tools.push_back(std::make_shared<KRTAgentTools::DeleteFile>(
        [controller](const std::string& path) { return resolveDirectoryPath(controller, path, true); }, markModified));
    // variableStore() makes the store on first use and then returns the same one, so the
    // validation and the page tools below work on the same variables.
    tools.push_back(validationTool(controller, tracker, strong->variableStore(), environment));
    if (withPage) {
        // The page tools get the context through a callback, not as a value, because the captured
        // page may not be ready yet when the list is built; until then they are given null.
        auto pageTools = KRTVimbleExtensionsAgentBindings::pageVariableTools(
            strong->variableStore(),
            [controller] {
                auto c = controller.lock();
                return c ? c->evaluationContext() : nullptr;
            });
        tools.insert(tools.end(), pageTools.begin(), pageTools.end());
    }
    tools.push_back(finishTool(controller));
    return tools;
}

}  // namespace KRTVimbleExtensionsCreationAgent
