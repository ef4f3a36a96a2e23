/*
 * Takes an extension folder through a chain of checks and answers with the first failure or a
 * success text. After a call gets its turn, a Validation object loads the folder, checks the
 * manifest and its files, has the code reviewed by an agent, evaluates the extension on the run's
 * page, and lets a visual check add to the success text. Each stage starts the next from a
 * callback, and the captures of those callbacks keep the object alive. It also carries the review
 * agent's metrics to the later exits. The manifest holds an added local-file match just for the
 * evaluation.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"

namespace fs = std::filesystem;
using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;

namespace KRTVimbleExtensionsTools {

namespace {

// A manifest path the engine itself checks, with the engine's wording for a missing one.
struct Referenced {
    // As written in the manifest, relative to the extension folder.
    std::string path;
    // Compared with the engine's own error texts in manifestAndFileProblems. Empty for popups,
    // which therefore take the place of no engine report. It views string literals, so it does not
    // dangle.
    std::string_view engineMissingText;
};

// Null stands for a missing key and for a value of another kind alike, so callers treat a
// malformed entry as absent. The pointer reaches into the given dictionary and lasts as long as
// that entry does.
const Value::Dictionary* dictionaryIn(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asDictionary();
}

// A value that is not an array adds nothing, and items that are not text are passed over: a list
// holding "a.js" and the number 7 adds just "a.js".
void appendTexts(const Value::Dictionary& dictionary, std::string_view key, std::string_view engineText, std::vector<Referenced>& out) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return;
    if (const auto* list = it->second.asArray())
        for (const auto& item : *list)
            if (const auto* text = item.asString()) out.push_back({*text, engineText});
}

// Takes a pointer so that the result of dictionaryIn can be passed straight in; null adds nothing.
void appendText(const Value::Dictionary* dictionary, std::string_view key, std::string_view engineText, std::vector<Referenced>& out) {
    if (!dictionary) return;
    auto it = dictionary->find(key);
    if (it != dictionary->end())
        if (const auto* text = it->second.asString()) out.push_back({*text, engineText});
}

// Duplicates are kept: a script named by two content_scripts entries is listed twice and, if
// absent, counts twice as missing. The counting against engine errors in manifestAndFileProblems
// works on these entries.
std::vector<Referenced> referencedPaths(const Value::Dictionary& manifest) {
    constexpr std::string_view kContentScript = "The content script file is missing or outside the extension";
    std::vector<Referenced> paths;
    if (const auto* background = dictionaryIn(manifest, "background")) {
        appendTexts(*background, "scripts", "The background script file is missing or outside the extension", paths);
        appendText(background, "service_worker", "The service worker file is missing or outside the extension", paths);
    }
    if (auto it = manifest.find("content_scripts"); it != manifest.end())
        if (const auto* scripts = it->second.asArray())
            for (const auto& entry : *scripts)
                if (const auto* script = entry.asDictionary()) {
                    appendTexts(*script, "js", kContentScript, paths);
                    appendTexts(*script, "css", kContentScript, paths);
                }
    // Manifest V3 calls the toolbar button's entry action and V2 calls it browser_action; both are
    // looked up, so either kind of manifest is covered.
    appendText(dictionaryIn(manifest, "action"), "default_popup", {}, paths);
    appendText(dictionaryIn(manifest, "browser_action"), "default_popup", {}, paths);
    return paths;
}

// Whether something exists at `path` inside `directory`; a path that leaves the folder counts
// as missing, so the check never looks outside it.
bool existsInside(const fs::path& directory, const std::string& path) {
    fs::path relative(path);
    // Joining an absolute path with the slash operator would drop the directory altogether, so it
    // is refused first.
    if (relative.is_absolute()) return false;
    // Normalising folds inner dots, so looking at the first component is enough: "js/../a.js"
    // becomes "a.js" and goes on, while "js/../../a.js" becomes "../a.js" and is refused. The test
    // for an empty path guards the dereference of begin().
    fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return false;
    std::error_code error;
    // symlink_status does not follow a link in the last component, so a link counts as present
    // whatever its target. With the error_code form a failed lookup counts as missing instead of
    // throwing.
    return fs::exists(fs::symlink_status(directory / relative, error));
}

// The comparison is with the exact text "background.js", either as service_worker or as one of the
// scripts.
bool referencesBackgroundScript(const Value::Dictionary& manifest) {
    const auto* background = dictionaryIn(manifest, "background");
    if (!background || background->empty()) return false;
    if (auto it = background->find("service_worker"); it != background->end())
        if (const auto* worker = it->second.asString(); worker && *worker == "background.js") return true;
    if (auto it = background->find("scripts"); it != background->end())
        if (const auto* list = it->second.asArray())
            for (const auto& item : *list)
                if (const auto* text = item.asString(); text && *text == "background.js") return true;
    return false;
}

// Every line ends with a newline, the last one too, so callers need one more newline to leave a
// blank line before their closing text.
std::string numberedList(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += std::to_string(i + 1) + ". " + lines[i] + "\n";
    return text;
}

// The switch has no default; a value it does not list ends in the empty text below.
std::string visualReasonText(VisualFeedbackReason reason) {
    using Reason = VisualFeedbackReason;
    switch (reason) {
    case Reason::appliedOnLoad: return "The requested change is visible as soon as the extension loads.";
    case Reason::appliedOnClick: return "The requested change is visible after clicking the action button.";
    case Reason::toggledOnClick:
        return "The requested change is visible on load and correctly toggles off when the action button is clicked.";
    case Reason::noVisibleChangeExpected: return "The page lacks the elements your extension targets; nothing to render.";
    case Reason::noVisibleChange: return "No visible change was detected — the extension had no effect on the page.";
    case Reason::partiallyApplied: return "The change is applied to only some of the targeted elements.";
    case Reason::contentIllegible: return "The change made page content unreadable.";
    case Reason::layoutBroken: return "The change broke page layout.";
    }
    return {};
}

}  // namespace

// Adds the local-file pattern to the content scripts in manifest.json, or takes it out again. An
// entry without a matches list is left as it is. Any failure to read, parse or encode returns
// before the file is written.
outside::Status addFileURLMatchToContentScripts(bool add, const fs::path& directory) {
    const fs::path file = directory / "manifest.json";
    auto bytes = outside::readFile(file, outside::webengine::WebExtension::kMaximumManifestBytes);
    if (!bytes) return bytes.error();
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) return parsed.error();
    Value manifest = std::move(*parsed);
    // `root` and the pointers taken from it reach into `manifest`, so edits made through them are
    // what gets encoded at the end.
    auto* root = manifest.asDictionary();
    if (!root) return outside::Error::withDescription("KRTVimbleExtensionsTools.Manifest", 1, "manifest.json is not a JSON object");
    if (auto it = root->find("content_scripts"); it != root->end())
        if (auto* scripts = it->second.asArray())
            for (auto& entry : *scripts)
                if (auto* script = entry.asDictionary())
                    if (auto matches = script->find("matches"); matches != script->end())
                        if (auto* list = matches->second.asArray()) {
                            // Erasing before adding makes repeated calls harmless: a list with one
                            // other pattern holds two entries after a first call with true, and
                            // still two after a second.
                            std::erase_if(*list, [](const Value& v) { return v.asString() && *v.asString() == "file:///*"; });
                            if (add) list->push_back(Value("file:///*"));
                        }
    auto text = outside::json::encode(manifest, true);
    if (!text) return text.error();
    return outside::writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

// Reports one group of problems at a time: engine errors, then missing files, then an unreferenced
// background.js; nullopt means none was found. With both an engine error and a missing popup, the
// popup is reported by a later call, once the engine error is gone.
std::optional<std::string> manifestAndFileProblems(const outside::webengine::WebExtension& extension, const fs::path& directory) {
    const Value::Dictionary& manifest = extension.manifest();
    const std::vector<Referenced> referenced = referencedPaths(manifest);
    // Points into `referenced`, which is const and so cannot reallocate under these pointers.
    std::vector<const Referenced*> missing;
    for (const auto& path : referenced)
        if (!existsInside(directory, path.path)) missing.push_back(&path);

    // The engine reports a missing script too; the missing-file list below says more (which
    // files the variable store generates), so each such report gives way to it.
    std::map<std::string_view, std::size_t> reportedBelow;
    // Counted by wording, because the engine's texts listed above carry no path to match on.
    for (const auto* path : missing)
        if (!path->engineMissingText.empty()) ++reportedBelow[path->engineMissingText];
    std::vector<std::string> errors;
    for (const auto& error : extension.errors()) {
        std::string description = error.localizedDescription();
        auto it = reportedBelow.find(description);
        // Each missing file cancels one report at most. With two missing content scripts and three
        // engine errors of that wording, two are dropped and the third is still reported.
        if (it != reportedBelow.end() && it->second > 0) {
            --it->second;
            continue;
        }
        errors.push_back(std::move(description));
    }
    if (!errors.empty())
        return "Extension validation found " + std::to_string(errors.size()) + " error(s):\n\n" + numberedList(errors) +
               "\nThese errors must be fixed before finishing.";

    if (!missing.empty()) {
        std::vector<std::string> lines;
        std::size_t generated = 0;
        for (const auto* path : missing) {
            // Just the file name is tested, so a generated file in a subfolder is recognised too.
            bool isGenerated = unsafeFilePrefixPattern().matches(fs::path(path->path).filename().string());
            generated += isGenerated;
            lines.push_back(path->path + (isGenerated ? " - file not generated" : " - file does not exist"));
        }
        const std::string generatedText =
            "unsafe-variables and unsafe-styles files are generated automatically from captured page variables, and only when your "
            "scripts reference them. Reference the captured unsafe variables in your code, or remove the entry from manifest.json — "
            "these files cannot be created manually.\n";
        // Of three missing files, none generated gives the plain request to create them; two
        // generated gives the explanation plus a request for the remaining one; three generated
        // gives the explanation alone, since the agent cannot write those by hand.
        std::string ending = generated == 0 ? "These files must be created before finishing.\n"
                             : generated < missing.size() ? generatedText + "The remaining file(s) must be created before finishing.\n"
                                                          : generatedText;
        return "Extension validation found " + std::to_string(missing.size()) + " missing file(s) referenced in manifest.json:\n\n" +
               numberedList(lines) + "\n" + ending;
    }
    // Reached when the engine reported nothing more and no referenced file is missing, so the one
    // thing left is a background.js on disk that the manifest does not name.
    if (existsInside(directory, "background.js") && !referencesBackgroundScript(manifest))
        return std::string("Extension validation found that background.js is not referenced in manifest.json. Add a \"background\" entry "
                           "(see `background` doc) or delete the file.");
    return std::nullopt;
}

// The field name has to stay the one fromGeneratedContent reads.
GenerationSchema ValidateExtensionArguments::schema() {
    static const GenerationSchema schema(
        "ValidateExtensionArguments", "",
        {SchemaField::required("reason", "What you expect validation to confirm or what concerns you want to check.", SchemaType::string())});
    return schema;
}

Result<ValidateExtensionArguments> ValidateExtensionArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    return ValidateExtensionArguments{std::move(*reason)};
}

// The parts become one shared const object, so a running Validation can hold them after the tool
// value is gone, and they cannot be replaced in the middle of a call.
ValidateExtension::ValidateExtension(Parts parts) : parts_(std::make_shared<const Parts>(std::move(parts))) {}

namespace {

using Parts = ValidateExtension::Parts;

// One call's steps; each continues in the next once its asynchronous part answers.
struct Validation : std::enable_shared_from_this<Validation> {
    std::shared_ptr<const Parts> parts;
    fs::path directory;
    // Answers this call and lets the next waiting one have its turn, so every path must reach it
    // once.
    ToolCompletion completion;
    // Empty until the code review answers, then handed on by every exit after it.
    std::optional<KRTAgentControllerMetrics> reviewMetrics;

    outside::dispatch::QueuePtr queue() const { return parts->queue ? parts->queue : outside::dispatch::Queue::main(); }

    // The one place that calls `completion`; the exits of all stages come through here.
    void finish(std::string text) { completion(KRTToolOutputConvertible::toToolOutput(std::move(text))); }
    // Reports a failure to the agent (on the queue), then answers it.
    void fail(std::string text, bool reviewCouldRun = true) {
        // For the stages before the code review, when there are no metrics to hand on. The handler
        // runs before the answer goes out, so the run knows the result by the time the agent
        // continues.
        auto self = shared_from_this();
        queue()->async([self, text = std::move(text), reviewCouldRun] {
            if (self->parts->validationResultHandler) self->parts->validationResultHandler(false, text, reviewCouldRun);
            self->finish(text);
        });
    }
    // `next` runs wherever the handler calls it, or at once without a handler, so callers hop to
    // the queue inside it.
    void withPreValidation(std::function<void()> next) {
        if (!parts->preValidationHandler) return next();
        parts->preValidationHandler(directory, std::move(next));
    }

    // The handler is given the folder and may rewrite files in it, so loading waits until it calls
    // back.
    void start() {
        auto self = shared_from_this();
        withPreValidation([self] { self->queue()->async([self] { self->loadStage(); }); });
    }

    // The manifest and file checks come first, so problems they can find end the call before any
    // agent is started.
    void loadStage() {
        auto extension = outside::webengine::WebExtension::make(directory);
        if (!extension) return fail("Validation failed: " + extension.error().localizedDescription());
        if (auto problem = manifestAndFileProblems(**extension, directory)) return fail(std::move(*problem));
        auto self = shared_from_this();
        auto next = [self] { self->documents(); };
        // This handler's turn lies between the file checks and the review agent's reading of the
        // folder. It has to call `next`, or the validation stops there without an answer.
        if (parts->preCodeReviewHandler) return parts->preCodeReviewHandler(directory, next);
        next();
    }

    // The names arrive in a set, so the review agent gets them sorted and without repeats.
    void documents() {
        auto self = shared_from_this();
        auto review = [self](std::set<std::string> accessed) {
            std::vector<std::string> names(accessed.begin(), accessed.end());
            std::string joined;
            for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
            Velloway::intelligenceLog().debug("Accessed documentation during creation: {}", {Priv(joined)});
            self->reviewStage(std::move(names));
        };
        if (parts->accessedDocumentsProvider) return parts->accessedDocumentsProvider(review);
        // With no provider the review goes ahead with an empty list.
        review({});
    }

    void reviewStage(std::vector<std::string> accessed) {
        auto self = shared_from_this();
        // One review agent per call, held until it answers and let go with this call.
        auto review = std::make_shared<KRTVimbleExtensionsCodeReviewAgentController>(directory, parts->codeReview);
        std::optional<std::string> request = parts->extensionPromptProvider ? parts->extensionPromptProvider() : std::nullopt;
        review->performAggregateReview(std::move(request), std::move(accessed), [self, review](outside::Status status) {
            // Stored before the status is looked at, so a refusal here and the later exits can all
            // pass the metrics on.
            self->reviewMetrics = review->metrics();
            if (!status) {
                std::string text = "Extension code review found these error(s):\n\n" + status.error().localizedDescription() +
                                   "\n\nEither fix these errors, or if they cannot be fixed, finish generation with a failure reason.";
                // The review agent's own error is a finding; any other is a review that could not run.
                const bool isFinding = KRTVimbleExtensionsCodeReviewAgentController::Error::reviewFailedReason(status.error()).has_value();
                // `fail` would not hand on the metrics, so this path calls both handlers itself,
                // in the order runtimeFailed and passed also keep: result, metrics, answer.
                self->queue()->async([self, text, isFinding] {
                    if (self->parts->validationResultHandler) self->parts->validationResultHandler(false, text, isFinding);
                    if (self->parts->codeReviewAgentMetricsHandler) self->parts->codeReviewAgentMetricsHandler(self->reviewMetrics);
                    self->finish(text);
                });
                return;
            }
            // The handler from the start runs a second time, because the one before the review may
            // have replaced generated files, and the evaluation needs the real page values.
            self->withPreValidation([self] { self->queue()->async([self] { self->runtimeStage(); }); });
        });
    }

    // On the queue.
    void runtimeStage() {
        auto context = parts->contextProvider ? parts->contextProvider() : nullptr;
        // Without a page to run on, the checks so far are enough for a pass, with no visual text.
        if (!context) return passed({});
        // The review ran before these failures too: like every runtime failure they hand its
        // metrics on (failing through `fail` alone lost them).
        if (auto added = addFileURLMatchToContentScripts(true, directory); !added)
            return runtimeFailed("Evaluation failed: " + added.error().localizedDescription());
        // Loaded again after the manifest was rewritten; an extension read from the folder earlier
        // would not have the local-file match.
        auto extension = outside::webengine::WebExtension::make(directory);
        // From here on the match is in the manifest, so this failure and the evaluation's callback
        // both take it out again.
        if (!extension) {
            (void)addFileURLMatchToContentScripts(false, directory);
            return runtimeFailed("Evaluation failed: " + extension.error().localizedDescription());
        }
        auto self = shared_from_this();
        KRTVimbleExtensionEvaluator::evaluate(
            *extension, context, context->cachedBeforeScreenshot,
            [self, context](outside::Result<ValidateExtension::EvaluationResult> result) {
                // Whatever thread the evaluator answers on, the work on the manifest and the
                // context goes back to the queue.
                self->queue()->async([self, context, result = std::move(result)] {
                    (void)addFileURLMatchToContentScripts(false, self->directory);
                    // Looked at after the manifest is restored, so a failed evaluation does not
                    // leave the local-file match behind.
                    if (!result) return self->runtimeFailed("Evaluation failed: " + result.error().localizedDescription());
                    // Stored before the errors are checked, so the context also keeps the latest
                    // result of an extension that failed at runtime.
                    context->cachedEvaluationResult = *result;
                    // Later evaluations of the run start from the page as it was first seen.
                    if (!context->cachedBeforeScreenshot) context->cachedBeforeScreenshot = result->beforeScreenshot;
                    auto stored = std::make_shared<const ValidateExtension::EvaluationResult>(*result);
                    // An evaluation can complete and still carry errors from the extension; these
                    // fail the validation.
                    if (!result->errors.empty()) {
                        std::vector<std::string> lines;
                        for (const auto& error : result->errors) lines.push_back(error.localizedDescription());
                        return self->runtimeFailed("Extension runtime evaluation found " + std::to_string(lines.size()) + " error(s):\n\n" +
                                                   numberedList(lines) + "\nThese runtime errors must be fixed before finishing.");
                    }
                    // The visual check reads the run's context as it is now: a run that has let its
                    // captured page go in the meantime gets no visual part.
                    auto current = self->parts->contextProvider ? self->parts->contextProvider() : nullptr;
                    if (!current) return self->passed({});
                    self->visualCheck(std::move(current), stored);
                });
            });
    }

    // Failures are ignored: the screenshots are a debugging aid.
    void saveScreenshots(KRTVimbleExtensionEvaluator::EvaluationContext& context, const ValidateExtension::EvaluationResult& result) {
        std::error_code error;
        fs::path extension = directory.lexically_normal();
        // A path that ends in a slash has an empty filename. Its parent path gives the real last
        // component, so "work/ext/" and "work/ext" both lead to the folder "ext".
        if (extension.filename().empty()) extension = extension.parent_path();
        fs::path folder = fs::temp_directory_path(error) / "VimbleExtensionValidation" / extension.filename();
        if (error) return;
        (void)outside::createDirectories(folder);
        context.screenshotDirectory = folder.string();
        // An existing before.png is kept, while the two pictures taken after loading and clicking
        // are replaced by each validation.
        if (!fs::exists(fs::symlink_status(folder / "before.png", error))) (void)outside::writeFileAtomically(folder / "before.png", result.beforeScreenshot);
        (void)outside::writeFileAtomically(folder / "after-load.png", result.afterLoadScreenshot);
        (void)outside::writeFileAtomically(folder / "after-click.png", result.afterClickScreenshot);
    }

    // Call it on the queue: unlike `fail` it does not hop there itself. The last argument is true
    // because the code review has already run by now.
    void runtimeFailed(std::string text) {
        if (parts->validationResultHandler) parts->validationResultHandler(false, text, true);
        if (parts->codeReviewAgentMetricsHandler) parts->codeReviewAgentMetricsHandler(reviewMetrics);
        finish(std::move(text));
    }

    // On the queue. Never fails validation: its text only follows the success text.
    void visualCheck(KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<const ValidateExtension::EvaluationResult> result) {
        auto defaults = parts->defaults ? parts->defaults : lumora_browserDefaults();
        // The pictures are written to disk only with this debug setting on.
        if (defaults && defaults->boolForKey(KRTDebugSaveAgentMetricsKey)) saveScreenshots(*context, *result);
        // The agent is spared when all three pictures are equal. A change that a click turns off
        // again still differs in the picture after loading, so it does go to the agent.
        if (result->beforeScreenshot == result->afterLoadScreenshot && result->beforeScreenshot == result->afterClickScreenshot)
            return passed("Visual check: No visible change detected. If your extension is intended to modify the page, verify the selectors "
                          "and CSS target the right elements.");
        auto agent = context->visualFeedbackAgent;
        if (!agent) return passed({});
        std::string request = parts->extensionPromptProvider ? parts->extensionPromptProvider().value_or("") : "";
        // Just the host of the page's address is passed on; a page without one, such as a local
        // file, goes under a general name instead.
        std::string page = context->pageComplete().pageURL.percentEncodedHost().value_or("");
        if (page.empty()) page = "local html page";
        auto self = shared_from_this();
        agent->evaluate(std::move(request), std::move(page), result->beforeScreenshot, result->afterLoadScreenshot, result->afterClickScreenshot,
                        [self, context, agent](outside::Result<VisualFeedbackResult> feedback) mutable {
            // Read here, while the agent is at hand; the block sent to the queue does not hold it.
            auto metrics = agent->metrics();
            // The context moves on to the tool's queue: it is let go there, never on the agent's.
            auto queue = self->queue();
            queue->async([self = std::move(self), context = std::move(context), metrics = std::move(metrics),
                          feedback = std::move(feedback)]() mutable {
                // The metrics must go in before the reset lets the context go. The handlers and
                // the answer then run without this block holding it.
                if (metrics) context->addVisualFeedbackAgentMetrics(std::move(*metrics));
                context.reset();
                // A failed agent is logged and the validation still passes, without visual text.
                if (!feedback) {
                    Velloway::intelligenceLog().error("Visual feedback agent failed: {}", {outside::log::Pub(feedback.error().localizedDescription())});
                    return self->passed({});
                }
                std::string reason = visualReasonText(feedback->reason);
                // A passing appliedOnLoad gives "Visual check passed: The requested change is
                // visible as soon as the extension loads." A feedback that did not pass adds
                // advice to fix and call again, yet the validation still counts as passed.
                self->passed(feedback->passed ? "Visual check passed: " + reason
                                              : "Visual check: " + reason + " If the change should be visible, fix the CSS/JS and call " +
                                                    std::string(ValidateExtension::kName) + " again.");
            });
        });
    }

    // On the queue.
    void passed(const std::string& visualText) {
        // The handler gets true and no text, so the run learns of the pass but not of the visual
        // remark, which goes to the agent alone.
        if (parts->validationResultHandler) parts->validationResultHandler(true, std::nullopt, true);
        std::string text = "Extension validation passed successfully! No errors found and code review approved.";
        if (!visualText.empty()) text += "\n\n" + visualText;
        if (parts->codeReviewAgentMetricsHandler) parts->codeReviewAgentMetricsHandler(reviewMetrics);
        finish(std::move(text));
    }
};

}  // namespace

void ValidateExtension::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"reason", Priv(arguments.reason)}});
    // The folder is asked for at invocation, before the wait, so the call checks the folder that
    // was current when it was made. Without one it answers at once and takes no turn.
    auto directory = parts_->extensionURLProvider ? parts_->extensionURLProvider() : std::nullopt;
    if (!directory) return answer(completion, "Error: Extension not initialized");
    // Calls take turns, a wrong result mended: the creation and refinement agents run the tool
    // calls of one model turn at once, and every call rewrites the same folder, its generated
    // files (stubs before the review, the real page values before the runtime stage) and its
    // manifest's local-file match. Left to run together, one call's reviewer would read the
    // other call's real page values, and pass or fail the extension on what it must not see.
    turns_->take(std::move(completion), [parts = parts_, directory = std::move(*directory)](ToolCompletion answered) {
        // It has to be owned by a shared_ptr before start runs, because the stages call
        // shared_from_this. Once this block returns, the callbacks' captures are what keeps it
        // alive.
        auto validation = std::make_shared<Validation>();
        validation->parts = parts;
        validation->directory = directory;
        validation->completion = std::move(answered);
        validation->start();
    });
}

std::string_view ValidateExtension::generatingAgentUsageDescription() {
    return "Validate the current extension to check for manifest errors, missing files, code review, and other issues before\n"
    "finishing. This helps ensure the extension is properly formed, functional, and safe.";
}

}  // namespace KRTVimbleExtensionsTools
