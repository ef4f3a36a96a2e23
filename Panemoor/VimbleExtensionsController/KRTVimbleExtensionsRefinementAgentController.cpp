#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

#include <fcntl.h>
#include <stdio.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

#include "Outside/Base/POSIXError.h"
#include "Outside/Base/UUID.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsFinishedGeneration.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace fs = std::filesystem;
using KRTVimbleExtensionsTools::GenerationError;
using outside::Result;
using outside::log::Priv;
using outside::log::Pub;
using namespace outside::lm;
using RefinementController = KRTVimbleExtensionsRefinementAgentController;

namespace {

constexpr std::string_view kFilesModifiedText =
    "Error: Files were modified since the last validation passed. You must validate the extension again before finishing.";

constexpr int kMaxValidationAttempts = 5;
constexpr int kMaxValidationServiceErrors = 10;

// "1.25 sec": seconds, two fraction digits, rounded to nearest with ties to even (as the
// creation agent writes it).
std::string elapsedDescription(std::chrono::steady_clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    double hundredths = std::nearbyint(seconds * 100);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f sec", hundredths / 100);
    return text;
}

// Puts `replacement` in the place of `target`, giving up the old `target` only once the
// replacement stands there. On failure both stay where they were.
outside::Status replaceDirectory(const fs::path& target, const fs::path& replacement) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        std::error_code ignored;
        fs::remove_all(replacement, ignored);  // now the old folder
        return outside::Status::success();
    }
    if (errno != EINVAL && errno != ENOSYS) return outside::posixError(errno, "exchange", target);
#endif
    auto aside = target;
    aside += "-previous";
    std::error_code error;
    fs::remove_all(aside, error);
    fs::rename(target, aside, error);
    if (error) return outside::posixError(error.value(), "move aside", target);
    fs::rename(replacement, target, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, target, ignored);
        return outside::posixError(error.value(), "move into place", replacement);
    }
    fs::remove_all(aside, error);
    return outside::Status::success();
}

}  // namespace

// ---- Error ----------------------------------------------------------------------------------

outside::Error RefinementController::Error::invalidState(std::string reason) {
    return outside::Error::withDescription(std::string(kErrorDomain), std::int64_t(Code::invalidState), std::move(reason));
}

outside::Error RefinementController::Error::refinementFailed(const GenerationError& error) {
    auto result = outside::Error::withDescription(std::string(kErrorDomain), std::int64_t(Code::refinementFailed), error.userMessage());
    result.setUnderlyingError(error.toError());
    return result;
}

outside::Error RefinementController::Error::invalidated() {
    return outside::Error::withDescription(std::string(kErrorDomain), std::int64_t(Code::invalidated), "The refinement was cancelled.");
}

std::optional<GenerationError> RefinementController::Error::refinementFailure(const outside::Error& error) {
    if (!error.is(kErrorDomain, std::int64_t(Code::refinementFailed))) return std::nullopt;
    auto underlying = error.underlyingError();
    return underlying ? GenerationError::fromError(*underlying) : std::nullopt;
}

bool RefinementController::Error::isInvalidated(const outside::Error& error) { return error.is(kErrorDomain, std::int64_t(Code::invalidated)); }

// ---- State ----------------------------------------------------------------------------------

struct KRTVimbleExtensionsRefinementAgentController::State {
    Options options;
    std::shared_ptr<KRTVimbleExtension> vimbleExtension;
    outside::UUID userRequestIdentifier = outside::UUID::random();
    fs::path refinementBaseURL;  // ends with "/" for the path checks
    std::shared_ptr<KRTVimbleExtensionStagingFolder> stagingFolder;
    std::string refinementPrompt;
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore = std::make_shared<KRTVimbleExtensionsVariableStore>();
    // The documentation the agent has looked up (a tracker of the creation agent's kind).
    const std::shared_ptr<KRTVimbleExtensionsCreationAgent::AccessedDocumentsTracker> accessedDocuments =
        std::make_shared<KRTVimbleExtensionsCreationAgent::AccessedDocumentsTracker>();

    // Guards everything below.
    std::mutex mutex;
    std::optional<KRTAgentController<std::string>> agentController;
    std::optional<std::chrono::steady_clock::time_point> lastRequestStartTime;
    std::function<void(Result<std::string>)> finishContinuation;
    std::optional<std::string> refinementMessage;
    std::optional<outside::Error> refinementError;
    bool didCallFinish = false;
    // The outcome (message or refinementError) is final: set once the folder swap is done, so a
    // result() asked for in between waits rather than take a pending failure for success.
    bool outcomeReady = false;
    int validationAttempts = 0;
    int validationServiceErrorCount = 0;
    bool lastValidationPassed = false;
    std::optional<std::string> lastValidationFailureReason;
    bool filesModifiedSinceLastValidation = false;
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics;
    std::optional<KRTAgentControllerMetrics> codeReviewAgentMetrics;
    KRTVimbleExtensionEvaluator::EvaluationContextPtr evaluationContext;
    // The folder could not be copied: the refinement ends before the agent runs, since a copy
    // missing files would replace the extension with less than it had.
    bool copyFailed = false;

    outside::dispatch::QueuePtr queue() const { return options.queue ? options.queue : outside::dispatch::Queue::main(); }
    KRTAgentControllerModel model() const { return options.model.value_or(KRTAgentControllerModel::vimbleExtensions()); }
};

RefinementController::KRTVimbleExtensionsRefinementAgentController(std::unique_ptr<State> state) : state_(std::move(state)) {}
RefinementController::~KRTVimbleExtensionsRefinementAgentController() = default;

const fs::path& RefinementController::refinementBaseURL() const { return state_->refinementBaseURL; }

KRTVimbleExtensionEvaluator::EvaluationContextPtr RefinementController::evaluationContext() const {
    std::lock_guard lock(state_->mutex);
    return state_->evaluationContext;
}

const KRTAgentInstructionsPtr& RefinementController::instructions() {
    static const KRTAgentInstructionsPtr shared = [] {
        auto bundle = outside::Bundle::named("Panemoor");
        return std::make_shared<KRTAgentInstructions>("Lumora.VimbleExtensions", "Lumora.VimbleExtensions.Refinement",
                                                      bundle ? std::optional<outside::Bundle>(*bundle) : std::nullopt,
                                                      "VimbleExtensionInstructions/refinement.md");
    }();
    return shared;
}

// ---- Construction -----------------------------------------------------------------------------

std::shared_ptr<RefinementController> RefinementController::make(std::shared_ptr<KRTVimbleExtension> vimbleExtension, std::string refinementPrompt,
                                             std::optional<std::string> currentPageDomain, Options options) {
    return make(std::move(vimbleExtension), std::move(refinementPrompt), nullptr, std::move(currentPageDomain), std::move(options));
}

std::shared_ptr<RefinementController> RefinementController::make(std::shared_ptr<KRTVimbleExtension> vimbleExtension, std::string refinementPrompt,
                                             outside::webengine::WebViewPtr webView, std::optional<std::string> currentPageDomain,
                                             Options options) {
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->vimbleExtension = std::move(vimbleExtension);
    state->refinementPrompt = std::move(refinementPrompt);
    const auto& extension = *state->vimbleExtension;
    Velloway::intelligenceLog().debug("Starting Vimble Extension refinement for '{}' with prompt '{}'",
                                      {Priv(extension.name()), Priv(state->refinementPrompt)});
    state->lastRequestStartTime = std::chrono::steady_clock::now();

    auto base = extension.baseURL();
    if (!base.has_filename()) base = base.parent_path();
    // The copy is a staging folder of the store the extension lies in, held while the run lasts;
    // the kept extension is untouched until the refined copy is swapped in. (An extension not
    // kept yet lies in the staging area itself.) Not a sibling of the extension's folder: a
    // refinement that did not finish left that sibling among the extensions, where the store's
    // index never lists it, so neither listing nor removal ever saw it (lost, unmanaged data).
    // The staging area is the store's own: what an unfinished run leaves there is swept away.
    auto store = base.parent_path();
    if (store.filename() == KRTVimbleExtensionStagingFolder::kDirectoryName) store = store.parent_path();
    auto staging = KRTVimbleExtensionStagingFolder::make(store, base.filename().string() + "-refinement");
    std::error_code error;
    if (staging) {
        state->stagingFolder = *staging;
        state->refinementBaseURL = state->stagingFolder->path();
        // Links are copied as links (never followed), so the copy holds only what the folder holds.
        fs::copy(base, state->refinementBaseURL.parent_path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    } else {
        state->refinementBaseURL = store / KRTVimbleExtensionStagingFolder::kDirectoryName / (base.filename().string() + "-refinement") / "";
        // A copy left there could not be removed to make room (it is in use, or the removal failed).
        if (std::error_code ignored; fs::exists(state->refinementBaseURL.parent_path(), ignored))
            Velloway::intelligenceLog().error("Failed to remove refinement directory");
    }
    const auto copy = state->refinementBaseURL.parent_path();
    if (!staging || error) {
        Velloway::intelligenceLog().error("Failed to create refinement directory");
        state->copyFailed = true;
    } else
        state->variableStore = std::make_shared<KRTVimbleExtensionsVariableStore>(copy);

    auto controller = std::shared_ptr<RefinementController>(new RefinementController(std::move(state)));
    controller->start(std::move(webView), std::move(currentPageDomain));
    return controller;
}

void RefinementController::start(outside::webengine::WebViewPtr webView, std::optional<std::string> currentPageDomain) {
    auto& s = *state_;
    if (s.copyFailed)
        return finishRefinement(false, "", GenerationError::userMessage(GenerationError::Code::implementationFailed), "",
                                Error::refinementFailed(GenerationError::implementationFailed("Unable to copy the extension for refinement")));
    std::weak_ptr<RefinementController> weak = weak_from_this();
    auto directory = [weak]() -> Result<fs::path> {
        auto self = weak.lock();
        if (!self) return KRTVimbleExtensionsTools::ValidationError::extensionNotInitialized().toError();
        return self->state_->refinementBaseURL;
    };
    auto markModified = [weak](const fs::path&) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->state_->mutex);
            self->state_->filesModifiedSinceLastValidation = true;
        }
    };
    auto accessedDocuments = [weak](std::function<void(std::set<std::string>)> done) {
        auto self = weak.lock();
        done(self ? self->state_->accessedDocuments->documents() : std::set<std::string>());
    };
    // The model's texts pass the output sanitizer of the model the agent runs on, for this request,
    // as the creation agent's do: the language model's deny list when the agent's model has no
    // sanitizer of its own, and nothing unchecked without a word in the log.
    auto sanitizerModel = s.model();
    auto requestIdentifier = s.userRequestIdentifier;
    auto sanitize = [sanitizerModel, requestIdentifier](std::string text, std::function<void(Result<std::string>)> done) {
        KRTVimbleExtensionsSanitizer::sanitizeOutput(std::move(text), requestIdentifier, sanitizerModel, std::move(done));
    };

    std::vector<std::shared_ptr<Tool>> tools;
    tools.push_back(std::make_shared<KRTVimbleExtensionsTools::LookupDocumentation>(
        [weak](std::string name, std::function<void()> done) {
            if (auto self = weak.lock()) self->state_->accessedDocuments->record(std::move(name));
            done();
        },
        s.options.documentationBundle));
    tools.push_back(std::make_shared<KRTAgentTools::ListFiles>(
        [directory](const std::optional<std::string>& path) -> Result<fs::path> {
            auto base = directory();
            if (!base) return std::move(base).error();
            return KRTVimbleExtensionsTools::resolveFilePath(path.value_or(""), *base, false);
        },
        KRTVimbleExtensionsTools::unsafeDataFilePattern(),
        [weak] {
            auto self = weak.lock();
            return self ? self->state_->variableStore->pendingFileNames() : std::vector<std::string>{};
        }));
    auto existingFile = [directory](const std::string& path) -> Result<fs::path> {
        auto base = directory();
        if (!base) return std::move(base).error();
        return KRTVimbleExtensionsTools::resolveFilePath(path, *base, true);
    };
    tools.push_back(std::make_shared<KRTAgentTools::ReadFile>(existingFile, KRTVimbleExtensionsTools::unsafeFilePrefixPattern()));
    tools.push_back(std::make_shared<KRTAgentTools::WriteFile>(
        // A folder first, then the content, then the path in it.
        [directory](const std::string& path, const std::string& content) -> Result<fs::path> {
            auto base = directory();
            if (!base) return std::move(base).error();
            if (auto valid = KRTVimbleExtensionsTools::validateFileContent(content, path); !valid) return valid.error();
            return KRTVimbleExtensionsTools::resolveFilePath(path, *base, false);
        },
        KRTVimbleExtensionsTools::unsafeFilePrefixPattern(),
        [](const std::string& path, const std::string& content) { return KRTVimbleExtensionsTools::validateFileContent(content, path); },
        sanitize, sanitize, KRTVimbleExtensionsCodeReviewAgentController::makePrerequisiteProvider(accessedDocuments), markModified,
        [directory](const fs::path& file, std::size_t size) -> outside::Status {
            auto base = directory();
            if (!base) return std::move(base).error();
            return KRTVimbleExtensionsTools::checkExtensionSize(*base, file, size);
        }));
    tools.push_back(std::make_shared<KRTAgentTools::DeleteFile>(existingFile, markModified));

    KRTVimbleExtensionsTools::ValidateExtension::Parts validate;
    validate.usageDescription = std::string(KRTVimbleExtensionsTools::ValidateExtension::generatingAgentUsageDescription());
    validate.extensionURLProvider = [weak]() -> std::optional<fs::path> {
        auto self = weak.lock();
        return self ? std::optional<fs::path>(self->state_->refinementBaseURL) : std::nullopt;
    };
    validate.extensionPromptProvider = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self ? std::optional<std::string>(self->state_->refinementPrompt) : std::nullopt;
    };
    validate.accessedDocumentsProvider = accessedDocuments;
    validate.contextProvider = [weak]() -> KRTVimbleExtensionEvaluator::EvaluationContextPtr {
        auto self = weak.lock();
        return self ? self->evaluationContext() : nullptr;
    };
    validate.preCodeReviewHandler = [weak](const fs::path& folder, KRTVimbleExtensionsTools::ValidateExtension::Done done) {
        if (auto self = weak.lock()) self->state_->variableStore->writeStubFiles(folder);
        done();
    };
    validate.preValidationHandler = [weak](const fs::path& folder, KRTVimbleExtensionsTools::ValidateExtension::Done done) {
        if (auto self = weak.lock()) self->state_->variableStore->writeGeneratedFiles(folder);
        done();
    };
    validate.codeReviewAgentMetricsHandler = [weak](std::optional<KRTAgentControllerMetrics> metrics) {
        if (!metrics) return;
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->state_->mutex);
            self->state_->codeReviewAgentMetrics = std::move(metrics);
        }
    };
    validate.validationResultHandler = [weak](bool passed, std::optional<std::string> failure, bool countsAsAttempt) {
        if (auto self = weak.lock()) self->recordValidationResult(passed, std::move(failure), countsAsAttempt);
    };
    auto queue = s.queue();
    validate.codeReview = {s.options.model, s.options.documentationBundle, queue};
    validate.queue = queue;
    tools.push_back(std::make_shared<KRTVimbleExtensionsTools::ValidateExtension>(std::move(validate)));
    if (webView) {
        auto pageTools = KRTVimbleExtensionsAgentBindings::pageVariableTools(
            s.variableStore,
            [weak] {
                auto self = weak.lock();
                return self ? self->evaluationContext() : nullptr;
            });
        tools.insert(tools.end(), pageTools.begin(), pageTools.end());
    }

    tools.push_back(std::make_shared<KRTVimbleExtensionsTools::FinishedGeneration>(
        std::string(KRTVimbleExtensionsTools::FinishedGeneration::generatingAgentUsageDescription()),
        [weak](KRTVimbleExtensionsTools::FinishedGeneration::Outcome outcome) {
            auto self = weak.lock();
            if (!self) return;
            if (auto* finished = std::get_if<KRTVimbleExtensionsTools::FinishedExtension>(&outcome))
                return self->finishRefinement(true, finished->name, finished->message, finished->usageDescription, std::nullopt);
            auto& declined = std::get<GenerationError>(outcome);
            self->finishRefinement(false, "", declined.userMessage(), "", Error::refinementFailed(declined));
        },
        s.userRequestIdentifier,
        [weak]() -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::lock_guard lock(self->state_->mutex);
            if (self->state_->filesModifiedSinceLastValidation) return std::string(kFilesModifiedText);
            return std::nullopt;
        },
        sanitizerModel));

    KRTAgentController<std::string>::Configuration c{s.model()};
    c.cachePolicy = CachePolicy::PerSession;
    c.description = "Refines and updates existing web extensions based on user feedback and requests.";
    c.instructions = instructions();
    c.tools = std::move(tools);
    c.toolChoice = ToolChoice::Required;
    c.parallelToolExecution = true;
    c.maximumToolCallArgumentBytes = KRTAgentTools::kMaximumWriteCallArgumentBytes;
    c.thoughtBudget = ThoughtBudget::Low;
    c.queue = queue;
    KRTAgentController<std::string> agent(std::move(c));
    {
        std::lock_guard lock(s.mutex);
        s.agentController.emplace(agent);
    }

    if (!webView) return runAgent(currentPageDomain.value_or("unknown"));
    // The page is copied into the evaluator before the first turn; without a copy the run goes
    // on as without a web view.
    KRTVimbleExtensionEvaluator::prepareContext(
        std::move(webView),
        [self = shared_from_this(), currentPageDomain](Result<KRTVimbleExtensionEvaluator::EvaluationContextPtr> context) {
            if (!context) return self->runAgent(currentPageDomain.value_or("unknown"));
            bool finished = false;
            {
                std::lock_guard lock(self->state_->mutex);
                finished = self->state_->didCallFinish;
                if (!finished) self->state_->evaluationContext = *context;
            }
            if (finished) return (*context)->cleanUp();
            self->runAgent((*context)->pageComplete().domain());
        },
        s.options.temporaryDirectory, s.model());
}

void RefinementController::runAgent(std::string domain) {
    auto& s = *state_;
    std::optional<KRTAgentController<std::string>> agent;
    {
        std::lock_guard lock(s.mutex);
        agent = s.agentController;
    }
    if (!agent) return;
    const auto& extension = *s.vimbleExtension;
    std::string turn = "# Extension Being Refined\n\n- **Name**: " + extension.name() + "\n- **Description**: " +
                       extension.description() + "\n- **Original Prompt**: " + extension.prompt() + "\n" +
                       "\n# Current Page\n\n**Domain**: " + domain + "\n" + "\n# User's Refinement Request\n\n" + s.refinementPrompt;

    // The run holds the controller until the agent stops.
    agent->runTranscript(std::move(turn), [self = shared_from_this()](Result<std::string> result) {
        if (result) {
            std::string lower;
            for (char ch : *result) lower += char(std::tolower(static_cast<unsigned char>(ch)));
            if (!result->empty() && lower != "true" && lower != "false")
                Velloway::intelligenceLog().debug("Vimble Extension refinement agent response: {}", {Priv(*result)});
            return self->finishRefinement(false, "", "", "", Error::invalidated());
        }
        auto agentError = KRTAgentControllerError::fromError(result.error());
        if (agentError && agentError->kind() == KRTAgentControllerError::Kind::rateLimited)
            return self->finishRefinement(false, "", GenerationError::userMessage(GenerationError::Code::rateLimited), "",
                                          Error::refinementFailed(GenerationError::rateLimited("Vimble Extension refinement rate limited")));
        if (agentError && agentError->kind() == KRTAgentControllerError::Kind::safetyRejected)
            return self->finishRefinement(
                false, "", GenerationError::userMessage(GenerationError::Code::unsafeRequest), "",
                Error::refinementFailed(GenerationError::unsafeRequest("Vimble Extension refinement rejected by safety guardrails")));
        Velloway::intelligenceLog().error("Vimble Extension refinement agent failed: {}", {Priv(result.error().debugDescription())});
        self->finishRefinement(false, "", "", "", result.error());
    });
}

// ---- Validation bookkeeping and completion ------------------------------------------------------

void RefinementController::recordValidationResult(bool passed, std::optional<std::string> failureReason, bool countsAsAttempt) {
    std::string reason;
    {
        auto& s = *state_;
        std::lock_guard lock(s.mutex);
        (countsAsAttempt ? s.validationAttempts : s.validationServiceErrorCount) += 1;
        s.lastValidationPassed = passed;
        s.lastValidationFailureReason = passed ? std::nullopt : std::move(failureReason);
        if (passed) s.filesModifiedSinceLastValidation = false;
        Velloway::intelligenceLog().debug("Validation attempt {} {}",
                                          {Pub(std::int64_t(s.validationAttempts)), Pub(std::string(passed ? "passed" : "failed"))});
        if (s.validationAttempts < kMaxValidationAttempts || passed) {
            if (s.validationServiceErrorCount < kMaxValidationServiceErrors) return;
            Velloway::intelligenceLog().error("Validation service errors exceeded {} - forcing declination",
                                              {Pub(std::int64_t(kMaxValidationServiceErrors))});
            reason = "Code review service unavailable after " + std::to_string(kMaxValidationServiceErrors) + " attempts.";
        } else {
            Velloway::intelligenceLog().error("Validation failed after {} attempts - forcing declination",
                                              {Pub(std::int64_t(kMaxValidationAttempts))});
            reason = s.lastValidationFailureReason.value_or("Validation failed after " + std::to_string(kMaxValidationAttempts) +
                                                            " attempts.");
        }
    }
    finishRefinement(false, "", GenerationError::userMessage(GenerationError::Code::validationFailed), "",
                     Error::refinementFailed(GenerationError::validationFailed(std::move(reason))));
}

void RefinementController::finishRefinement(bool success, std::string name, std::string message, std::string usageDescription,
                                  std::optional<outside::Error> error) {
    auto& s = *state_;
    std::optional<KRTAgentController<std::string>> agent;
    std::optional<std::chrono::steady_clock::time_point> started;
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context;
    {
        std::unique_lock lock(s.mutex);
        if (s.didCallFinish) return;
        if (success && (s.validationAttempts == 0 || !s.lastValidationPassed)) {
            bool never = s.validationAttempts == 0;
            lock.unlock();
            Velloway::intelligenceLog().error(never ? "Refinement finished with success but validation was never called"
                                                    : "Refinement finished with success but last validation failed");
            return finishRefinement(false, "", GenerationError::userMessage(GenerationError::Code::validationFailed), "",
                                    Error::refinementFailed(GenerationError::validationFailed(
                                        never ? "Refinement finished without validation."
                                              : "Refinement finished with success but last validation failed.")));
        }
        std::swap(agent, s.agentController);
        if (agent) s.agentControllerMetrics = agent->metrics();
        std::swap(context, s.evaluationContext);
        s.didCallFinish = true;
        s.refinementMessage = message;
        std::swap(started, s.lastRequestStartTime);
    }
    if (agent) agent->finish();
    if (context) context->cleanUp();

    auto& extension = *s.vimbleExtension;
    auto copy = s.refinementBaseURL.parent_path();
    std::optional<outside::Error> failure;
    if (success) {
        s.variableStore->writeGeneratedFiles(copy);
        auto base = extension.baseURL();
        if (!base.has_filename()) base = base.parent_path();
        if (auto replaced = replaceDirectory(base, copy); !replaced) {
            // The extension is as it was, so the refinement did not happen: say so rather than
            // report a change the person would not find.
            Velloway::intelligenceLog().error("Unable to replace vimble extension with refined one");
            failure = Error::refinementFailed(GenerationError::implementationFailed("Unable to replace vimble extension with refined one"));
        } else {
            extension.setDescription(message);
            extension.setUsageDescription(usageDescription);
            if (!name.empty()) extension.setName(name);
            extension.setModifiedDate(outside::Date::now());
        }
    } else {
        failure = error.value_or(Error::refinementFailed(GenerationError::unknown()));
    }
    if (failure) {
        std::error_code removeError;
        // Only a copy this run holds (another run may hold one of the same name).
        if (s.stagingFolder) fs::remove_all(copy, removeError);
        if (removeError) Velloway::intelligenceLog().error("Unable to remove failed vimble extension refinement products");
        std::lock_guard lock(s.mutex);
        s.refinementError = failure;
    }
    {
        // The copy is in place or gone: nothing is left to hold.
        std::lock_guard lock(s.mutex);
        s.stagingFolder.reset();
    }
    if (started) {
        auto elapsed = elapsedDescription(std::chrono::steady_clock::now() - *started);
        if (!failure)
            Velloway::intelligenceLog().debug("Vimble Extension refinement successful in {}", {Pub(elapsed)});
        else
            Velloway::intelligenceLog().error("Vimble Extension refinement failed in {}", {Pub(elapsed)});
    }
    if (failure) return resumeFinishContinuation(*failure);
    resumeFinishContinuation(std::move(message));
}

void RefinementController::resumeFinishContinuation(Result<std::string> outcome) {
    std::function<void(Result<std::string>)> waiter;
    {
        std::lock_guard lock(state_->mutex);
        state_->outcomeReady = true;
        std::swap(waiter, state_->finishContinuation);
    }
    if (!waiter) return;
    outside::dispatch::Queue::main()->async([waiter = std::move(waiter), outcome = std::move(outcome)] { waiter(outcome); });
}

void RefinementController::result(std::function<void(Result<std::string>)> done) {
    std::optional<Result<std::string>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->outcomeReady) {
            state_->finishContinuation = std::move(done);
            return;
        }
        if (state_->refinementError)
            ready.emplace(*state_->refinementError);
        else
            ready.emplace(state_->refinementMessage.value_or(""));
    }
    done(std::move(*ready));
}

void RefinementController::finishGeneration(bool success, outside::Error error) {
    finishRefinement(success, "", "", "", success ? std::nullopt : std::optional<outside::Error>(std::move(error)));
}

void RefinementController::invalidate() { finishGeneration(false, Error::invalidated()); }
