#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/AgentTools/KRTAgentToolsFindGlyphset.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsFinishedGeneration.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"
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

constexpr std::string_view kValidateUsageDescription =
    "Validate the current extension to check for manifest errors, missing files, code review, and other issues before\n"
    "finishing. This helps ensure the extension is properly formed, functional, and safe.";

constexpr std::string_view kCreationUsageDescription =
    "Call this tool at the end to signal completion with a brief description of what was done.\n"
    "\n"
    "SUCCESS GUIDELINES:\n"
    " - The `success` parameter must match what actually happened\n"
    " - Set `success: true` only if you created/refined the extension (wrote files, validation passed)\n"
    " - Set `success: false` if declining due to technical issues during development\n"
    "\n"
    "NAME GUIDELINES (applies only when `success: true`):\n"
    " - Provide a concise, descriptive name for the extension\n"
    " - Write the name in the user's locale's language, the same way you write the message and usage description\n"
    " - Preserve brand or product names that are conventionally left untranslated\n"
    "\n"
    "MESSAGE GUIDELINES (applies only when `success: true`):\n"
    " - Explain what the extension does and how the user can interact with it\n"
    " - NEVER set `success: true` while writing a message claiming failure\n"
    " - Example: \"Applies a clean, consistent dark theme to sites that don't support dark mode. Runs automatically on every page you visit.\"\n"
    "\n"
    "MESSAGE FORMATTING RULES (applies only when `success: true`):\n"
    " - Use natural, end-user language\n"
    " - Use prose for single, simple responses\n"
    " - Use bullets when listing multiple items or details in sequence\n"
    " - NEVER use Markdown formatting. ALWAYS use plain text, \" • \" for bullets, curly quotes, and apostrophes\n"
    " - Refer to yourself as \"Lumora\", not \"I\" or \"me\"\n"
    " - ALWAYS format keyboard shortcuts as Zantic does in menus: use symbols (⌘, ⌥, ⌃, ⇧, ←, →, ↑, ↓), never spell them out\n"
    " - DO NOT ask followup questions\n"
    "\n"
    "USAGE DESCRIPTION GUIDELINES (applies only when `success: true`):\n"
    "- Explain how the user is meant to interact with the extension, using specific wording about Lumora's user interface\n"
    "- If necessary, mention website permissions and the extension only being able to access allowed websites\n"
    "- Make this very concise, a single sentence without bullet points\n"
    "- Example: \"Visit any website you allow and dark mode will apply automatically.\"\n"
    "- Example: \"Tapping the extension's item will toggle dark mode.\"\n"
    "\n"
    "USAGE DESCRIPTION FORMATTING RULES (applies only when `success: true`):\n"
    "- Use natural, end-user language\n"
    "- Use prose for single, simple responses\n"
    "- End the sentence with a period\n"
    "- NEVER use Markdown formatting. ALWAYS use plain text, curly quotes, and apostrophes\n"
    "- Refer to yourself as \"Lumora\", not \"I\" or \"me\"\n"
    "- ALWAYS format keyboard shortcuts as Zantic does in menus: use symbols (⌘, ⌥, ⌃, ⇧, ←, →, ↑, ↓), never spell them out\n"
    "- DO NOT ask followup questions\n"
    "- DO NOT use bullets, this should be a single sentence\n"
    "\n"
    "ERROR CODE GUIDELINES (applies only when `success: false`):\n"
    " - Set `errorCode` to the appropriate error case:\n"
    "   - `implementationFailed` — technical failure (architectural issues, implementation blockers)\n"
    "   - `requiresRemoteResources` — requires fetching data from external services, APIs, or remote sources\n"
    "   - `requiresContentFilterList` — ad/tracker/analytics blocking requiring a curated filter list\n"
    "   - `requiresUnsupportedExtensionAPI` — requires a browser API not supported in Lumora (e.g. browser.history, browser.bookmarks, browser.downloads)\n"
    "   - `requiresSystemAccess` — requires OS-level or system features unavailable to extensions (hardware APIs, other apps)\n"
    "   - `requiresServerSideProcessing` — requires AI inference, machine learning, or server-side language processing\n"
    "   - `requiresComplexAutomation` — requires multi-step automation, CAPTCHA solving, paywall bypass, or agentic replay\n"
    "   - `requiresLocalFileAccess` — requires access to local files, the filesystem, or file:// URLs\n"
    "   - `requiresUnavailableCapabilities` — generic fallback; prefer a specific code above when possible\n"
    "   - `unsafeRequest` — request is unsafe or violates content policies\n"
    "   - `requestTooVague` — no clear action or target could be determined\n"
    "   - `unknown` — any other reason\n"
    " - The `message` field is ignored when `success: false`";

KRTAgentTools::WriteFile::Sanitizer outputSanitizer(ControllerRef controller) {
    return [controller](std::string text, std::function<void(Result<std::string>)> done) {
        auto strong = controller.lock();
        if (!strong) return done(ValidationError::extensionNotInitialized().toError());
        KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), strong->userRequestIdentifier(), strong->model(), std::move(done));
    };
}

std::shared_ptr<outside::lm::Tool> validationTool(const ControllerRef& controller, const std::shared_ptr<AccessedDocumentsTracker>& tracker,
                                                  const KRTVimbleExtensionsCreationAgentController::Environment& environment) {
    using KRTVimbleExtensionsTools::ValidateExtension;
    ValidateExtension::Parts parts;
    parts.usageDescription = std::string(kValidateUsageDescription);
    parts.extensionURLProvider = [controller] {
        auto c = controller.lock();
        return c ? c->extensionBaseURL() : std::nullopt;
    };
    parts.extensionPromptProvider = [controller] {
        auto c = controller.lock();
        return c ? c->extensionPrompt() : std::nullopt;
    };
    parts.accessedDocumentsProvider = [controller, tracker](std::function<void(std::set<std::string>)> done) {
        done(controller.lock() ? tracker->documents() : std::set<std::string>());
    };
    parts.contextProvider = [controller]() -> std::optional<ValidateExtension::EvaluationContext> {
        auto c = controller.lock();
        auto context = c ? c->evaluationContext() : nullptr;
        if (!context) return std::nullopt;
        return KRTVimbleExtensionsAgentBindings::validationContext(std::move(context));
    };
    // The stubs keep the page's values away from the review; the real files go in just before
    // the extension runs.
    parts.preCodeReviewHandler = [controller](const fs::path& directory, ValidateExtension::Done done) {
        if (auto c = controller.lock()) c->variableStore()->writeStubFiles(directory);
        done();
    };
    parts.preValidationHandler = [controller](const fs::path& directory, ValidateExtension::Done done) {
        if (auto c = controller.lock()) c->variableStore()->save(directory);
        done();
    };
    parts.codeReviewAgentMetricsHandler = [controller](std::optional<KRTAgentControllerMetrics> metrics) {
        auto c = controller.lock();
        if (c && metrics) c->addCodeReviewAgentMetrics(std::move(*metrics));
    };
    parts.validationResultHandler = [controller](bool passed, std::optional<std::string> failure, bool countsAsAttempt) {
        if (auto c = controller.lock()) c->recordValidationResult(passed, std::move(failure), countsAsAttempt);
    };
    parts.reviewer = environment.reviewer ? environment.reviewer
                                          : KRTVimbleExtensionsCodeReviewAgentController::makeReviewer(
                                                {environment.model, environment.bundle, environment.queue});
    parts.queue = environment.queue;
    return std::make_shared<ValidateExtension>(std::move(parts));
}

std::shared_ptr<outside::lm::Tool> finishTool(const ControllerRef& controller) {
    using KRTVimbleExtensionsTools::FinishedGeneration;
    auto strong = controller.lock();
    return std::make_shared<FinishedGeneration>(
        std::string(kCreationUsageDescription),
        [controller](FinishedGeneration::Outcome outcome) {
            auto c = controller.lock();
            if (!c) return;
            if (auto* finished = std::get_if<KRTVimbleExtensionsTools::FinishedExtension>(&outcome))
                return c->finishCreation(true, finished->name, finished->message, finished->usageDescription, std::nullopt);
            auto& declined = std::get<KRTVimbleExtensionsTools::GenerationError>(outcome);
            auto message = KRTVimbleExtensionsTools::GenerationError::userMessage(declined.code);
            c->finishCreation(false, {}, std::move(message), {},
                              KRTVimbleExtensionsCreationAgentController::Error::creationFailed(std::move(declined)).toError());
        },
        strong->userRequestIdentifier(),
        [controller]() -> std::optional<std::string> {
            auto c = controller.lock();
            return c ? c->preCompletionCheck() : std::nullopt;
        },
        [model = strong->model()](std::string text, const outside::UUID& requestIdentifier, std::function<void(Result<std::string>)> done) {
            KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), requestIdentifier, model, std::move(done));
        });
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
    tools.push_back(std::make_shared<KRTAgentTools::FindGlyphset>(KRTVimbleExtension::curatedSymbols()));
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
        [controller] {
            auto c = controller.lock();
            return c ? c->variableStore()->generatedFileNames() : std::vector<std::string>();
        }));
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
        // The code review's documentation prerequisite (the refinement agent's write tool has it)
        // is not asked of the creation agent's writes yet.
        nullptr, markModified));
    tools.push_back(std::make_shared<KRTAgentTools::DeleteFile>(
        [controller](const std::string& path) { return resolveDirectoryPath(controller, path, true); }, markModified));
    tools.push_back(validationTool(controller, tracker, environment));
    if (withPage) {
        const auto& store = strong->variableStore();
        tools.push_back(std::make_shared<KRTVimbleExtensionsTools::ListUnsafeVariables>(
            std::string(KRTVimbleExtensionsTools::ListUnsafeVariables::kDescriptionWithoutValues), false, store));
        tools.push_back(std::make_shared<KRTVimbleExtensionsTools::ProbeUnsafeVariables>(
            store, KRTVimbleExtensionsAgentBindings::pageAccessAgentMaker(
                       [controller] {
                           auto c = controller.lock();
                           return c ? c->evaluationContext() : nullptr;
                       },
                       strong->model())));
        tools.push_back(std::make_shared<KRTVimbleExtensionsTools::AddUnsafeCSSRule>(store));
    }
    tools.push_back(finishTool(controller));
    return tools;
}

}  // namespace KRTVimbleExtensionsCreationAgent
