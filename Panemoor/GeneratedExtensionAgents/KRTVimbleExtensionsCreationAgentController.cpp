/*
 * Runs one extension creation from the person's prompt to a finished extension or an error. make()
 * starts the run: a page, if there is one, is first prepared as an evaluation context, then
 * runAgent() sends the prompt. During the run handleInitialize() claims a staging folder and
 * recordValidationResult() counts the checks. Every ending goes through finishCreation(), whose
 * first call wins and which answers the callers waiting in initializationInfo() and result().
 * mutex_ guards the shared state and is released before files are removed or written and before a
 * waiter is resumed.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentTools.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentInstructions.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

namespace fs = std::filesystem;
using outside::Result;
using outside::log::Priv;
using outside::log::Pub;
using KRTVimbleExtensionsTools::GenerationError;
using Controller = KRTVimbleExtensionsCreationAgentController;

namespace {

const outside::log::Handle& agentLog() { return Velloway::intelligenceLog(); }

// Gives a number from 0 to bound - 1. The bound must be above zero, since 0 - 1 would wrap round
// to the largest 32-bit value. The generator is one per thread, so parallel callers need no lock.
std::uint32_t randomBelow(std::uint32_t bound) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator);
}

KRTVimbleExtension::Color randomColor() {
    const auto& colors = KRTVimbleExtension::allCases();
    // Keeps randomBelow() from being called with a bound of zero.
    if (colors.empty()) return KRTVimbleExtension::defaultColor;
    return colors[randomBelow(static_cast<std::uint32_t>(colors.size()))];
}

outside::Error creationFailed(GenerationError::Code code, std::string reason) {
    return Controller::Error::creationFailed({code, std::move(reason)}).toError();
}

// Rounds to two decimals: 1500 milliseconds become "1.50 sec".
std::string elapsedSeconds(outside::dispatch::Duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f sec", std::chrono::duration<double>(elapsed).count());
    return text;
}

}  // namespace

// Stores the kind as the error code and its payload in userInfo under "state" or
// "generationError". fromError() reads the same keys, so the two must change together.
outside::Error Controller::Error::toError() const {
    switch (kind) {
    case Kind::invalidState: {
        auto error = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind), "Invalid state: " + state);
        error.set("state", state);
        return error;
    }
    case Kind::creationFailed: {
        auto error = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind), generationError.userMessage());
        error.set("generationError", generationError.encode());
        return error;
    }
    case Kind::invalidated:
        break;
    }
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(Kind::invalidated), "The extension creation was cancelled.");
}

// The reverse of toError(). An error of another domain, or one whose payload is missing or can't
// be decoded, gives nullopt instead of a half-filled value.
std::optional<Controller::Error> Controller::Error::fromError(const outside::Error& error) {
    if (error.domain != kErrorDomain) return std::nullopt;
    // The cast takes whatever integer the error carries; a code that matches no case falls out of
    // the switch to the nullopt at the end.
    switch (static_cast<Kind>(error.code)) {
    case Kind::invalidState: {
        auto found = error.userInfo.find("state");
        const std::string* state = found == error.userInfo.end() ? nullptr : found->second.asString();
        if (!state) return std::nullopt;
        return Error{Kind::invalidState, *state, {}};
    }
    case Kind::creationFailed: {
        auto found = error.userInfo.find("generationError");
        if (found == error.userInfo.end()) return std::nullopt;
        auto decoded = GenerationError::decode(found->second);
        if (!decoded) return std::nullopt;
        return Error::creationFailed(std::move(*decoded));
    }
    case Kind::invalidated:
        return Error::invalidated();
    }
    return std::nullopt;
}

fs::path Controller::makeExtensionDirectoryURL(std::string_view name) const {
    // Inside the store's staging area: the folder moves into the store only when the extension
    // is kept (see handleInitialize).
    return directoryURL_ / KRTVimbleExtensionStagingFolder::kDirectoryName / extensionDirectoryName(name) / "";
}

KRTAgentInstructionsPtr Controller::instructions() {
    static const auto instructions = makeVimbleExtensionsAgentInstructions("Creation", "creation.md");
    return instructions;
}

// Keeps letters, combining marks and decimal digits and drops the rest, path separators and dots
// included, then adds four random hex digits. "My Tab 2!" with a draw of 1234 becomes
// "MyTab2-04D2"; a name of symbols alone leaves just the "-04D2".
std::string Controller::extensionDirectoryName(std::string_view name) {
    std::string kept;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(name.size());
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the character it reads, so start to i spans that character's bytes.
        // Ill-formed bytes give a negative c and are skipped, with i already moved on, so the loop
        // still ends.
        U8_NEXT(name.data(), i, length, c);
        if (c < 0) continue;
        auto category = U_GET_GC_MASK(c);
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) kept.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    // The longest suffix, "-FFFF", takes six bytes with its terminator.
    char digits[8];
    std::snprintf(digits, sizeof digits, "-%04X", randomBelow(65536));
    return kept + digits;
}

Controller::KRTVimbleExtensionsCreationAgentController(std::string userPrompt, fs::path directoryURL, Environment environment)
    : userPrompt_(std::move(userPrompt)),
      directoryURL_(std::move(directoryURL)),
      environment_(std::move(environment)),
      extensionColor_(randomColor()),
      accessedDocuments_(std::make_shared<KRTVimbleExtensionsCreationAgent::AccessedDocumentsTracker>()) {}

// The store is made at the first call and shared from then on. call_once lets parallel tools ask
// for it together, and since mutex_ isn't taken here, a caller may come with or without it.
std::shared_ptr<KRTVimbleExtensionsVariableStore> Controller::variableStore() const {
    std::call_once(variableStoreMade_, [this] { variableStore_ = std::make_shared<KRTVimbleExtensionsVariableStore>(); });
    return variableStore_;
}

Controller::~KRTVimbleExtensionsCreationAgentController() = default;

std::shared_ptr<Controller> Controller::make(std::string userPrompt, fs::path directoryURL, outside::webengine::WebViewPtr webView,
                                             std::optional<std::string> currentPageDomain) {
    return make(std::move(userPrompt), std::move(directoryURL), std::move(webView), std::move(currentPageDomain), Environment{});
}

std::shared_ptr<Controller> Controller::make(std::string userPrompt, fs::path directoryURL, outside::webengine::WebViewPtr webView,
                                             std::optional<std::string> currentPageDomain, Environment environment) {
    // The queue is settled before construction, because both the agent's configuration and
    // resume() use it.
    if (!environment.queue) environment.queue = outside::dispatch::Queue::main();
    std::shared_ptr<Controller> controller(new Controller(std::move(userPrompt), std::move(directoryURL), std::move(environment)));
    // Started only once a shared_ptr owns the controller: start() calls weak_from_this() and
    // shared_from_this(), which can't work from inside the constructor.
    controller->start(std::move(webView), std::move(currentPageDomain));
    return controller;
}

void Controller::start(outside::webengine::WebViewPtr webView, std::optional<std::string> currentPageDomain) {
    agentLog().debug("Starting Vimble Extension creation for '{}'", {Priv(userPrompt_)});
    KRTAgentController<std::string>::Configuration c{environment_.model};
    c.cachePolicy = outside::lm::CachePolicy::PerSession;
    c.description = "Develops personalized web extensions tailored to the user's request.";
    c.instructions = instructions();
    // The tools get a weak pointer because the controller holds the agent and the agent's
    // configuration holds the tools; a strong one would make a cycle that keeps them all alive.
    c.tools = KRTVimbleExtensionsCreationAgent::makeTools(weak_from_this(), accessedDocuments_, webView != nullptr, environment_);
    c.toolChoice = outside::lm::ToolChoice::Required;
    c.parallelToolExecution = true;
    c.maximumToolCallArgumentBytes = KRTAgentTools::kMaximumWriteCallArgumentBytes;
    c.thoughtBudget = outside::lm::ThoughtBudget::Low;
    c.queue = environment_.queue;
    {
        std::lock_guard lock(mutex_);
        lastRequestStartTime_ = outside::dispatch::now();
        agentController_.emplace(std::move(c));
        extensionPrompt_ = userPrompt_;
    }
    // The callback below holds this strong reference, so the controller outlives the preparation
    // of the context even if its owner lets go.
    auto self = shared_from_this();
    if (!webView) return runAgent(currentPageDomain.value_or("unknown"));
    // The page's copy goes into the evaluator's offscreen browser; without one the run goes on
    // with no page, as without a web view.
    KRTVimbleExtensionEvaluator::prepareContext(
        std::move(webView),
        [self, currentPageDomain](Result<KRTVimbleExtensionEvaluator::EvaluationContextPtr> context) {
            if (!context) return self->runAgent(currentPageDomain.value_or("unknown"));
            bool finished = false;
            {
                // The run may have been ended while the context was being prepared.
                // finishCreation() has then already taken evaluationContext_ and won't look again,
                // so a context stored now would never be cleaned up; it is cleaned up here and the
                // agent isn't started.
                std::lock_guard lock(self->mutex_);
                finished = self->didCallFinish_;
                if (!finished) self->evaluationContext_ = *context;
            }
            if (finished) return (*context)->cleanUp();
            self->runAgent((*context)->pageComplete().domain());
        },
        environment_.temporaryDirectory, environment_.model);
}

// Sends the first prompt. An empty agentController_ means that finishCreation() has already taken
// the agent, so a run cancelled before this point never begins.
void Controller::runAgent(std::string domain) {
    std::optional<KRTAgentController<std::string>> agent;
    {
        std::lock_guard lock(mutex_);
        agent = agentController_;
    }
    if (!agent) return;
    // The domain is shown to the model as data under its heading; the request follows as the person wrote it.
    std::string prompt = "# Current Page\n\n**Domain**: " + domain + "\n\n# User's Request\n\n" + userPrompt_;
    auto self = shared_from_this();
    agent->runTranscript(std::move(prompt), [self](Result<std::string> result) { self->agentEnded(std::move(result)); });
}

// Handles the end of the agent's own run. If finishCreation() was already called, the calls below
// change nothing, because the first ending wins. If not, the agent stopped without finishing the
// creation, and even a normal reply is reported as a cancelled run.
void Controller::agentEnded(Result<std::string> result) {
    if (result) {
        std::string lower;
        for (char ch : *result) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Only a reply that says something is logged: empty text and a bare "true" or "false" in
        // any letter case, such as "True", are left out.
        if (!result->empty() && lower != "true" && lower != "false")
            agentLog().debug("Vimble Extension creation agent response: {}", {Priv(*result)});
        return finishCreation(false, {}, {}, {}, Error::invalidated().toError());
    }
    // Rate limiting and a safety rejection are turned into creation errors with a message for the
    // person; other failures reach the waiters as they came.
    auto agentError = KRTAgentControllerError::fromError(result.error());
    if (agentError && agentError->kind() == KRTAgentControllerError::Kind::rateLimited)
        return finishCreation(false, {}, GenerationError::userMessage(GenerationError::Code::rateLimited), {},
                              creationFailed(GenerationError::Code::rateLimited, "Vimble Extension creation rate limited"));
    if (agentError && agentError->kind() == KRTAgentControllerError::Kind::safetyRejected)
        return finishCreation(false, {}, GenerationError::userMessage(GenerationError::Code::unsafeRequest), {},
                              creationFailed(GenerationError::Code::unsafeRequest, "Vimble Extension creation rejected by safety guardrails"));
    agentLog().error("Vimble Extension creation agent failed: {}", {Priv(result.error().localizedDescription())});
    finishCreation(false, {}, {}, {}, result.error());
}

// Records the name and symbol, makes the staging folder or renames the one the run has, then
// answers the caller waiting in initializationInfo(). initializeMutex_ is held to the end, while
// mutex_ is taken only in short blocks. finishCreation() takes mutex_ but not initializeMutex_, so
// it can be called from here.
void Controller::handleInitialize(std::string name, std::string symbol) {
    // Tools run in parallel: two initialize_tool calls at once would each find no folder yet,
    // each make one, and the second would drop the first with the files written into it. One
    // initialization at a time, so the second renames the folder the first made.
    std::lock_guard initializing(initializeMutex_);
    std::shared_ptr<KRTVimbleExtensionStagingFolder> staging;
    {
        // The name and symbol stand even when the folder cannot be made (the run ends then):
        // initializationInfo() answers them after the failure too.
        std::lock_guard lock(mutex_);
        // An initialization after the run ended changes nothing: a finished extension points at
        // the folder, and a folder made now would be left in the store with no run to remove it.
        if (didCallFinish_) return;
        extensionName_ = name;
        extensionSymbol_ = symbol;
        staging = stagingFolder_;
    }
    // Remembers the folder held on entry, so that the end of the method can tell a folder made by
    // this call from one it only renamed.
    const auto madeBefore = staging;
    // The files are written in a staging folder of the store, moved among its extensions only
    // once the extension is kept: a folder made among them by a run that did not finish is one
    // the store's index never lists, so neither listing nor removal would ever see it. A second
    // initialization renames the folder, so the run keeps one: a new folder each time left the
    // files of the earlier one behind.
    outside::Status made = outside::Status::success();
    fs::path folderURL;
    // Up to eight names are tried, each with newly drawn digits. Only EEXIST leads to another try;
    // a different error ends the loop at once, as a new name wouldn't help.
    for (int attempt = 0; attempt < 8; ++attempt) {
        folderURL = makeExtensionDirectoryURL(name);
        const auto folderName = folderURL.parent_path().filename().string();
        if (staging) {
            made = staging->rename(folderName);
        } else if (auto folder = KRTVimbleExtensionStagingFolder::make(directoryURL_, folderName)) {
            staging = std::move(*folder);
            made = outside::Status::success();
        } else {
            made = folder.error();
        }
        // Another folder took the name: its four digits are drawn again.
        if (made || made.error().code != EEXIST) break;
    }
    if (!made) {
        // When a folder was made earlier, its path stays in extensionBaseURL_, since a failed
        // rename gives no new place to point at.
        if (!staging) {
            // Named as it would have been, though it could not be made.
            std::lock_guard lock(mutex_);
            extensionBaseURL_ = folderURL;
        }
        const auto& failure = made.error();
        agentLog().error("Failed to create base URL directory: {}", {Priv(failure.localizedDescription())});
        return finishCreation(false, {}, {}, {}, outside::Error::withDescription("NSPOSIXErrorDomain", failure.code, failure.localizedDescription()));
    }
    // Looked up again because mutex_ was free while the folder was made, and the run may have
    // ended in between. The check and the store share one lock, so finishCreation() either finds
    // the folder in stagingFolder_ or is noticed here.
    bool finished = false;
    {
        std::lock_guard lock(mutex_);
        finished = didCallFinish_;
        if (!finished) {
            stagingFolder_ = staging;
            extensionBaseURL_ = staging->path();
        }
    }
    // The run ended while the folder was being made: nothing else will remove a folder made now.
    if (finished) {
        // The same pointer means the folder already belonged to the run before this call, so it
        // isn't this call's to remove.
        if (staging == madeBefore) return;
        std::error_code error;
        fs::remove_all(staging->path(), error);
        return;
    }
    std::function<void(Result<Initialization>)> waiter;
    {
        std::lock_guard lock(mutex_);
        // Taken out and cleared under the lock, so that this method and finishCreation() can't
        // both answer the same waiter. The explicit nullptr is needed because a moved-from
        // std::function has an unspecified state.
        waiter = std::move(initializeContinuation_);
        initializeContinuation_ = nullptr;
    }
    if (waiter) resume(std::move(waiter), Initialization{std::move(name), std::move(symbol)}, nullptr, std::nullopt);
}

// Counts a finished check in validationAttempts_ and a failure of the checking service in
// validationServiceErrorCount_, so that an outage doesn't use up the extension's attempts. Either
// count reaching its limit ends the run as a failed validation.
void Controller::recordValidationResult(bool passed, std::optional<std::string> failureReason, bool countsAsAttempt) {
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        (countsAsAttempt ? validationAttempts_ : validationServiceErrorCount_) += 1;
        lastValidationPassed_ = passed;
        lastValidationFailureReason_ = passed ? std::nullopt : std::move(failureReason);
        if (passed) filesModifiedSinceLastValidation_ = false;
        agentLog().debug("Validation attempt {} {}", {Pub(validationAttempts_), Pub(passed ? "passed" : "failed")});
        // A pass on the last permitted attempt doesn't end the run; it goes on to the service
        // error limit like an attempt below the maximum.
        if (validationAttempts_ < kMaxValidationAttempts || passed) {
            if (validationServiceErrorCount_ < kMaxValidationServiceErrors) return;
            agentLog().error("Validation service errors exceeded {} - forcing declination", {Pub(kMaxValidationServiceErrors)});
            reason = "Code review service unavailable after " + std::to_string(kMaxValidationServiceErrors) + " attempts.";
        } else {
            agentLog().error("Validation failed after {} attempts - forcing declination", {Pub(kMaxValidationAttempts)});
            reason = lastValidationFailureReason_.value_or("Validation failed after " + std::to_string(kMaxValidationAttempts) + " attempts.");
        }
    }
    // Called after the block above has released mutex_, because finishCreation() locks it again.
    finishCreation(false, {}, GenerationError::userMessage(GenerationError::Code::validationFailed), {},
                   creationFailed(GenerationError::Code::validationFailed, std::move(reason)));
}

void Controller::addCodeReviewAgentMetrics(KRTAgentControllerMetrics metrics) {
    std::lock_guard lock(mutex_);
    codeReviewAgentMetrics_.push_back(std::move(metrics));
}

// The mark stays until a validation passes; a failed one leaves it set.
void Controller::markFilesModified() {
    std::lock_guard lock(mutex_);
    filesModifiedSinceLastValidation_ = true;
}

// Gives nullopt when finishing may go ahead, otherwise the error text to answer with.
std::optional<std::string> Controller::preCompletionCheck() const {
    std::lock_guard lock(mutex_);
    if (!filesModifiedSinceLastValidation_) return std::nullopt;
    return "Error: Files were modified since the last validation passed. You must validate the extension again before before finishing.";
}

// The single way a run ends, whether by success, failure or cancellation. Under the lock it takes
// the agent, the context and the waiters out of the members and settles the outcome; the slow work
// follows with the lock released. Later calls return at the first check.
void Controller::finishCreation(bool success, std::string name, std::string message, std::string usageDescription,
                                std::optional<outside::Error> error) {
    std::optional<KRTAgentController<std::string>> agent;
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context;
    std::optional<fs::path> generatedFilesDirectory;
    std::function<void(Result<Initialization>)> initializeWaiter;
    std::function<void(Result<Outcome>)> finishWaiter;
    std::optional<Result<Outcome>> outcome;
    std::optional<outside::dispatch::TimePoint> started;
    {
        std::unique_lock lock(mutex_);
        if (didCallFinish_) return;
        // Success is accepted only when at least one attempt was counted and the last result was a
        // pass. Otherwise the call is repeated as a failure. The lock has to be released first,
        // and didCallFinish_ is still unset, so the repeated call isn't turned away.
        if (success && (validationAttempts_ == 0 || !lastValidationPassed_)) {
            const bool never = validationAttempts_ == 0;
            lock.unlock();
            agentLog().error(never ? "Creation finished with success but validation was never called"
                              : "Creation finished with success but last validation failed");
            return finishCreation(false, {}, GenerationError::userMessage(GenerationError::Code::validationFailed), {},
                                  creationFailed(GenerationError::Code::validationFailed,
                                                 never ? "Creation finished without validation."
                                                       : "Creation finished with success but last validation failed."));
        }
        if (agentController_) {
            agent = std::move(agentController_);
            agentController_.reset();
            // Saved before the agent is let go, so that metrics() can still answer after the run;
            // the context's figures are saved below for the same reason.
            agentControllerMetrics_ = agent->metrics();
        }
        context = std::move(evaluationContext_);
        evaluationContext_.reset();
        if (context) visualFeedbackAgentMetrics_ = context->visualFeedbackAgentMetrics();
        didCallFinish_ = true;
        extensionDescription_ = message;
        extensionUsageDescription_ = usageDescription;
        if (!name.empty()) extensionName_ = name;
        // Comes back null when a needed field was never set, for example when a success is
        // reported without an initialization. The run then ends as a failure, with code unknown if
        // the caller gave no error.
        auto extension = success ? makeExtensionLocked() : nullptr;
        if (extension) {
            generatedFilesDirectory = extensionBaseURL_;
            finishWaiter = std::move(finishContinuation_);
            outcome = Outcome{std::move(extension), message};
        } else {
            creationError_ = error ? std::move(*error) : creationFailed(GenerationError::Code::unknown, {});
            initializeWaiter = std::move(initializeContinuation_);
            finishWaiter = std::move(finishContinuation_);
            outcome = Result<Outcome>(*creationError_);
            success = false;
        }
        initializeContinuation_ = nullptr;
        finishContinuation_ = nullptr;
        started = lastRequestStartTime_;
        lastRequestStartTime_.reset();
    }
    // Done with mutex_ released, so that a call back into the controller during this work doesn't
    // block on it.
    if (agent) agent->finish();
    if (context) context->cleanUp();
    if (generatedFilesDirectory) variableStore()->writeGeneratedFiles(*generatedFilesDirectory);
    // A creation that did not finish leaves nothing in the store (its staging folder would
    // otherwise stay there, listed nowhere).
    if (!success) removeUnfinishedFolder();
    std::optional<Result<Initialization>> initialization;
    // initializeWaiter is filled only in the failure branch above, so outcome holds an error
    // whenever this reads it.
    if (initializeWaiter) initialization = Result<Initialization>(outcome->error());
    // The waiters are resumed last: by then a successful extension has its generated files
    // written, and a failed run's folder has been removed.
    resume(std::move(initializeWaiter), std::move(initialization), std::move(finishWaiter), std::move(outcome));
    if (started) {
        auto elapsed = elapsedSeconds(outside::dispatch::now() - *started);
        if (success)
            agentLog().debug("Vimble Extension agent successful in {}", {Pub(elapsed)});
        else
            agentLog().error("Vimble Extension agent failed in {}", {Pub(elapsed)});
    }
}

// The exchange empties stagingFolder_ under the lock, so a second caller finds nothing to remove.
// A failed removal is logged and doesn't change the run's outcome.
void Controller::removeUnfinishedFolder() {
    std::shared_ptr<KRTVimbleExtensionStagingFolder> staging;
    {
        std::lock_guard lock(mutex_);
        staging = std::exchange(stagingFolder_, nullptr);
    }
    if (!staging) return;
    std::error_code error;
    fs::remove_all(staging->path(), error);
    if (error) agentLog().error("Failed to remove the unfinished extension's folder: {}", {Priv(error.message())});
}

// The caller must hold mutex_. Prompt, name, description, symbol and folder must all be set, or
// the result is null; a usage description that was never set becomes an empty string.
std::shared_ptr<KRTVimbleExtension> Controller::makeExtensionLocked() const {
    if (!extensionPrompt_ || !extensionName_ || !extensionDescription_ || !extensionSymbol_ || !extensionBaseURL_) return nullptr;
    auto extension = std::make_shared<KRTVimbleExtension>(KRTVimbleExtension::currentVersion, outside::UUID::random(), outside::dispatch::wallNow(),
                                                          outside::dispatch::wallNow(), *extensionName_, *extensionDescription_,
                                                          extensionUsageDescription_.value_or(""), *extensionSymbol_, extensionColor_,
                                                          *extensionPrompt_, *extensionBaseURL_);
    // Held while the extension is tried, until it is kept or let go.
    extension->setStagingFolder(stagingFolder_);
    return extension;
}

// Posts the completions to the controller's queue, so they don't run inside the caller's stack or
// under its locks. Each half is skipped unless both its handler and its value are there, which
// lets callers pass nullptr and nullopt for the half they don't need.
void Controller::resume(std::function<void(Result<Initialization>)> initialize, std::optional<Result<Initialization>> init,
                        std::function<void(Result<Outcome>)> finish, std::optional<Result<Outcome>> outcome) {
    if (initialize && init)
        environment_.queue->async([initialize = std::move(initialize), init = std::move(*init)]() mutable { initialize(std::move(init)); });
    if (finish && outcome)
        environment_.queue->async([finish = std::move(finish), outcome = std::move(*outcome)]() mutable { finish(std::move(outcome)); });
}

// Answers at once if the name and symbol are known or the run has ended, and otherwise keeps the
// completion for later. The name is looked at before the ending, so a run that failed after its
// initialization still gives the name. There is one slot, so only one call should be waiting at a
// time.
void Controller::initializationInfo(std::function<void(Result<Initialization>)> completion) {
    std::optional<Result<Initialization>> answer;
    {
        std::lock_guard lock(mutex_);
        if (extensionName_ && extensionSymbol_)
            answer = Initialization{*extensionName_, *extensionSymbol_};
        else if (didCallFinish_)
            answer = Result<Initialization>(creationError_.value_or(creationFailed(GenerationError::Code::unknown, {})));
        else
            initializeContinuation_ = std::move(completion);
    }
    // The completion was moved away only in the branch that sets no answer, so it is still whole
    // here.
    if (answer) resume(std::move(completion), std::move(answer), nullptr, std::nullopt);
}

void Controller::result(std::function<void(Result<Outcome>)> completion) {
    std::optional<Result<Outcome>> answer;
    {
        std::lock_guard lock(mutex_);
        if (didCallFinish_) {
            // creationError_ is set only when a run ends without an extension, so its absence
            // after the end means success.
            if (creationError_)
                answer = Result<Outcome>(*creationError_);
            else
                answer = Outcome{makeExtensionLocked(), extensionDescription_.value_or("")};
        } else {
            finishContinuation_ = std::move(completion);
        }
    }
    if (answer) resume(nullptr, std::nullopt, std::move(completion), std::move(answer));
}

// Cancels the run; once it has ended, this does nothing.
void Controller::invalidate() { finishCreation(false, {}, {}, {}, Error::invalidated().toError()); }

// Works during the run and after it: the live agent and context are asked while they are held, and
// the figures saved by finishCreation() are used afterwards. Keys are numbered from 1, so two code
// reviews appear as "codeReview1" and "codeReview2".
std::map<std::string, KRTAgentControllerMetrics> Controller::metrics() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, KRTAgentControllerMetrics> metrics;
    if (agentController_)
        metrics["creation"] = agentController_->metrics();
    else if (agentControllerMetrics_)
        metrics["creation"] = *agentControllerMetrics_;
    for (std::size_t i = 0; i < codeReviewAgentMetrics_.size(); ++i) metrics["codeReview" + std::to_string(i + 1)] = codeReviewAgentMetrics_[i];
    const auto visualFeedback = evaluationContext_ ? evaluationContext_->visualFeedbackAgentMetrics() : visualFeedbackAgentMetrics_;
    for (std::size_t i = 0; i < visualFeedback.size(); ++i) metrics["visualFeedback" + std::to_string(i + 1)] = visualFeedback[i];
    return metrics;
}

std::optional<fs::path> Controller::extensionBaseURL() const {
    std::lock_guard lock(mutex_);
    return extensionBaseURL_;
}

std::optional<std::string> Controller::extensionPrompt() const {
    std::lock_guard lock(mutex_);
    return extensionPrompt_;
}

// Null until the page has been prepared, for a run without a page, and again once finishCreation()
// has taken the context.
KRTVimbleExtensionEvaluator::EvaluationContextPtr Controller::evaluationContext() const {
    std::lock_guard lock(mutex_);
    return evaluationContext_;
}
