/*
 * Runs a web extension against a captured copy of a page and reports screenshots and the errors it
 * raised. prepareContext captures the page, and makeContext opens the copy from disk in a
 * simulated window with network loads blocked. evaluate then grants permissions, loads the
 * extension, reloads the page, presses the action, and unloads the extension again. The steps are
 * chained callbacks that keep a shared context or run alive between them. Apart from that chain,
 * addFileURLMatchToContentScripts edits a manifest on disk so that content scripts match file
 * pages.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <chrono>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"

namespace KRTVimbleExtensionEvaluator {

namespace we = outside::webengine;
using namespace std::chrono_literals;

namespace {

// The order of the rules matters: the first blocks every address, and each later one lifts the
// block for one scheme. An https: image matches only the first rule and is blocked; the captured
// index.html matches the first and then the file: rule, so it loads. Moved to the end, the
// blocking rule would stop the captured page too.
constexpr std::string_view kBlockNonLocal =
    "[\n"
    "  { \"trigger\": { \"url-filter\": \".*\" }, \"action\": { \"type\": \"block\" } },\n"
    "  { \"trigger\": { \"url-filter\": \"^file:\" },  \"action\": { \"type\": \"ignore-previous-rules\" } },\n"
    "  { \"trigger\": { \"url-filter\": \"^data:\" },  \"action\": { \"type\": \"ignore-previous-rules\" } },\n"
    "  { \"trigger\": { \"url-filter\": \"^about:\" }, \"action\": { \"type\": \"ignore-previous-rules\" } }\n"
    "]";
// The bound handed to readFile for a manifest, 1,048,576 bytes.
constexpr std::size_t kMaximumManifestBytes = 1 << 20;

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }
void afterOnMain(outside::dispatch::Duration delay, std::function<void()> work) {
    outside::dispatch::Queue::main()->after(delay, std::move(work));
}

// The process's one compilation of the blocking list: not started, running, done.
struct RuleListTask {
    // The two flags go from false/false to true/false while compiling and true/true once answered.
    // Nothing but the testing reset takes them back, so a failed compilation is remembered and not
    // tried again.
    bool started = false;
    bool done = false;
    // Null until the answer is in, and still null after a failure; only done tells the two apart.
    std::shared_ptr<const outside::contentrules::ContentRuleList> list;
    // Installs requested before the answer came, run in the order they were asked for.
    std::vector<std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)>> waiters;
    // Read when a compilation starts, so a source set later has no effect on a list already
    // compiled.
    std::optional<std::string> sourceOverride;
};
RuleListTask& ruleListTask() {
    static RuleListTask task;  // main queue only
    return task;
}

// How a page load is waited for: checked every 50 ms, for at most 5 seconds.
constexpr auto kPageLoadCheckInterval = 50ms;
constexpr auto kPageLoadMaxDelay = 5s;

}  // namespace

std::string localizedDescription(EvaluationError error) {
    switch (error) {
    case EvaluationError::noActiveTab: return "No active tab available for evaluation";
    case EvaluationError::screenshotFailed: return "Failed to capture screenshot";
    case EvaluationError::spiUnavailable: return "Evaluation skipped: " + std::string(kFileURLAccessPropertyName) + " is unavailable.";
    case EvaluationError::networkBlockingUnavailable: return "Evaluation skipped: failed to compile network-blocking content rule list.";
    }
    // The switch has no default, which lets compilers warn of an enumerator without a text; this
    // line covers values outside the enumerators.
    return {};
}

// The enumerator's number becomes the error code, which evaluationError turns back into the
// enumerator.
outside::Error makeError(EvaluationError error) {
    return outside::Error::withDescription(std::string(kEvaluationErrorDomain), static_cast<std::int64_t>(error), localizedDescription(error));
}

// Codes of other domains are refused first, since the same number means something else there. The
// upper bound of 3 has to follow the enum: an enumerator numbered 4 would come back as nullopt
// until the bound is raised.
std::optional<EvaluationError> evaluationError(const outside::Error& error) {
    if (error.domain != kEvaluationErrorDomain || error.code < 0 || error.code > 3) return std::nullopt;
    return static_cast<EvaluationError>(error.code);
}

// Gives the built-in rules even while a testing source is set.
std::string_view networkBlockingRuleListSource() { return kBlockNonLocal; }

// MARK: Context

EvaluationContext::EvaluationContext(KRTVimbleExtensionsPageComplete pageComplete, KRTVimbleExtensionEvaluatorControllerPtr controller,
                                     std::shared_ptr<KRTVimbleExtensionEvaluatorDelegate> delegate, KRTVimbleExtensionEvaluatorWindowPtr window,
                                     KRTVimbleExtensionEvaluatorTabPtr tab)
    : pageComplete_(std::move(pageComplete)), controller_(std::move(controller)), delegate_(std::move(delegate)), window_(std::move(window)),
      tab_(std::move(tab)) {}

// Callbacks in flight share ownership of the context, so the agent is finished only after the last
// of them has let go.
EvaluationContext::~EvaluationContext() {
    if (visualFeedbackAgent) visualFeedbackAgent->finish();
}

// The mutex guards the metrics alone; the context's other fields are used without it.
void EvaluationContext::addVisualFeedbackAgentMetrics(KRTAgentControllerMetrics metrics) {
    std::lock_guard lock(visualFeedbackAgentMetricsMutex_);
    visualFeedbackAgentMetrics_.push_back(std::move(metrics));
}

// Returns a copy made under the lock, so the caller can walk through it while more metrics are
// added.
std::vector<KRTAgentControllerMetrics> EvaluationContext::visualFeedbackAgentMetrics() const {
    std::lock_guard lock(visualFeedbackAgentMetricsMutex_);
    return visualFeedbackAgentMetrics_;
}

void EvaluationContext::cleanUp() {
    // While agent metrics are saved for debugging, the capture and the screenshots stay on disk.
    if (!pageComplete_.directoryURL.empty()) pageComplete_.removeCapturedFiles();
    auto defaults = lumora_browserDefaults();
    const bool keepFiles = defaults && defaults->boolForKey(KRTDebugSaveAgentMetricsKey);
    // With an error code passed in, remove_all reports a failure here instead of throwing, and
    // cleaning up goes on.
    std::error_code ignored;
    if (!keepFiles && screenshotDirectory) std::filesystem::remove_all(*screenshotDirectory, ignored);
    // Forgotten even when the files are kept, so a second call finds no directory to remove.
    screenshotDirectory.reset();
    cachedEvaluationResult.reset();
    cachedBeforeScreenshot.reset();
}

// Uninstalls the extension and then clears its identifier, whatever status the engine reports. A
// null context, one that was never loaded, or a missing engine leaves nothing to uninstall, and
// the completion still runs. In each case it arrives through the main queue, not from inside this
// call.
void EvaluationContext::unloadExtensionContext(const we::WebExtensionContextPtr& extensionContext, std::function<void()> completion) {
    auto identifier = extensionContext ? extensionContext->loadedIdentifier() : std::nullopt;
    auto engine = controller_ ? controller_->websiteDataStore()->engine() : nullptr;
    if (!identifier || !engine) {
        if (completion) onMain(std::move(completion));
        return;
    }
    engine->uninstallExtension(*identifier, [extensionContext, completion = std::move(completion)](outside::Status) {
        onMain([extensionContext, completion] {
            extensionContext->setLoadedIdentifier(std::nullopt);
            if (completion) completion();
        });
    });
}

// MARK: Network blocking

void compileNetworkBlockingRuleList(std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)> completion) {
    const auto& override = ruleListTask().sourceOverride;
    std::string source = override ? *override : std::string(kBlockNonLocal);
    auto store = outside::contentrules::ContentRuleListStore::make();
    // The callback captures the store, which keeps it alive until the compilation answers.
    store->compileContentRuleList(std::string(kNetworkBlockingRuleListIdentifier), std::move(source),
                                  [store, completion = std::move(completion)](std::shared_ptr<const outside::contentrules::ContentRuleList> list,
                                                                              std::optional<outside::Error> error) {
                                      onMain([list, error, completion] {
                                          if (error || !list) {
                                              Velloway::intelligenceLog().error(
                                                  "Failed to compile network blocking rule list for Vimble Extension evaluator: {}",
                                                  {outside::log::Pub(error ? error->localizedDescription() : std::string("no list"))});
                                              // The reason for a failure goes to the log only; a
                                              // null list is all the caller gets.
                                              return completion(nullptr);
                                          }
                                          completion(list);
                                      });
                                  });
}

// Adds the blocking list to a web view, compiling it at most once for all callers. If two tabs ask
// before the answer is in, the first starts the compilation, the second just waits, and both get
// the same list. After that, a call is answered at once from the stored outcome.
void installNetworkBlocking(const we::WebViewPtr& webView, std::function<void(outside::Status)> completion) {
    auto& task = ruleListTask();
    auto install = [webView, completion = std::move(completion)](std::shared_ptr<const outside::contentrules::ContentRuleList> list) {
        // A missing list is reported as an error, so makeContext gives up before it loads the page
        // with the network open.
        if (!list) return completion(makeError(EvaluationError::networkBlockingUnavailable));
        webView->configuration().userContentController->addContentRuleList(std::move(list));
        completion(outside::Status::success());
    };
    if (task.done) return install(task.list);
    // Queued before the started check, so the caller that starts the compilation is answered like
    // those that joined it.
    task.waiters.push_back(std::move(install));
    if (task.started) return;
    task.started = true;
    onMain([] {
        compileNetworkBlockingRuleList([](std::shared_ptr<const outside::contentrules::ContentRuleList> list) {
            auto& finished = ruleListTask();
            finished.done = true;
            finished.list = list;
            // The waiters are taken out of the task before they run. One that asks for another
            // install finds done already set and is answered directly, so nothing is appended to
            // the vector being walked.
            for (auto& waiter : std::exchange(finished.waiters, {})) waiter(list);
        });
    });
}

void setNetworkBlockingRuleListSourceForTesting(std::optional<std::string> source) { ruleListTask().sourceOverride = std::move(source); }
// A finished task keeps answering with its old outcome, so a new testing source needs this call
// before the next install. The waiters and the source itself are left as they are.
void resetNetworkBlockingRuleListForTesting() {
    auto& task = ruleListTask();
    task.started = task.done = false;
    task.list = nullptr;
}

// MARK: Screenshots

void captureScreenshot(const we::WebViewPtr& webView, std::function<void(outside::Result<outside::Data>)> completion) {
    webView->takeSnapshot([completion = std::move(completion)](outside::Result<outside::Data> png) {
        if (!png) return completion(png.error());
        // An empty image counts as a failure, so a successful result holds at least one byte.
        if (png->empty()) return completion(makeError(EvaluationError::screenshotFailed));
        completion(std::move(*png));
    });
}

// MARK: Building a context

void loadCapturedPage(const we::WebViewPtr& webView, const std::string& url, std::function<void()> completion) {
    // Registered ahead of the load, so the handler is in place when the new document starts.
    KRTAgentTools::registerProbeFilterHandler(webView);
    webView->load(url);
    // The completion carries no outcome: the steps after it go on without knowing how the wait
    // ended.
    waitForPageLoad(*webView, kPageLoadCheckInterval, kPageLoadMaxDelay, std::move(completion));
}

// Builds the simulated browser around a capture and loads the captured page in it. Controller,
// window and tab are made at once; the address, the title, the blocking and the load follow 100 ms
// later. Errors arrive through the same completion as the finished context.
void makeContext(KRTVimbleExtensionsPageComplete pageComplete, std::function<void(outside::Result<EvaluationContextPtr>)> completion) {
    auto controller = KRTVimbleExtensionEvaluatorController::make();
    if (!controller) return completion(controller.error());
    auto delegate = std::make_shared<KRTVimbleExtensionEvaluatorDelegate>();
    auto window = KRTVimbleExtensionEvaluatorWindow::make(*controller, pageComplete.viewportSize);
    delegate->viewportSize = pageComplete.viewportSize;
    // The delegate knows the window and the controller before the window and tab are announced, so
    // it can already answer for them.
    delegate->windows = {window};
    delegate->setExtensionController(*controller);
    (*controller)->setDelegate(delegate);
    auto tab = window->activeTab();
    if (!tab) return completion(makeError(EvaluationError::noActiveTab));
    (*controller)->didOpenWindow(window);
    (*controller)->didOpenTab(tab);
    (*controller)->didActivateTab(tab, nullptr);
    auto context = std::make_shared<EvaluationContext>(std::move(pageComplete), *controller, delegate, window, tab);
    afterOnMain(100ms, [context, completion = std::move(completion)] {
        auto index = context->pageComplete().directoryURL / "index.html";
        auto indexURL = outside::URL::fileURL(index);
        if (indexURL) context->tab()->setSimulatedURL(*indexURL);
        context->tab()->setSimulatedTitle(context->pageComplete().pageTitle);
        // The load waits for the blocking list: without it, remote scripts and images named in the
        // captured page could be fetched.
        installNetworkBlocking(context->tab()->webView(), [context, indexURL, completion](outside::Status installed) {
            if (!installed) return completion(installed.error());
            if (!indexURL) return completion(outside::Error::withDescription("KRTVimbleExtensionEvaluator", 1, "The captured page has no file address"));
            loadCapturedPage(context->tab()->webView(), indexURL->absoluteString(), [context, completion] { completion(context); });
        });
    });
}

// Captures the page, builds a context from the capture, gives it an agent and takes a first
// screenshot. A failed capture or context ends the preparation with an error, while a failed
// screenshot still delivers the context.
void prepareContext(we::WebViewPtr webView, std::function<void(outside::Result<EvaluationContextPtr>)> completion,
                    std::filesystem::path temporaryDirectory, std::optional<KRTAgentControllerModel> model) {
    using outside::log::Priv;
    onMain([webView = std::move(webView), temporaryDirectory = std::move(temporaryDirectory), completion = std::move(completion),
            model = std::move(model)]() mutable {
        KRTVimbleExtensionsPageComplete::capture(*webView, [completion, model](outside::Result<KRTVimbleExtensionsPageComplete> page) {
            if (!page) {
                Velloway::intelligenceLog().error("Failed to capture the current page: {}", {Priv(page.error().localizedDescription())});
                return completion(page.error());
            }
            // The capture is moved into makeContext, and on failure no context reaches the caller
            // to clean it up. This copy is what lets the captured files be removed then.
            auto captured = *page;
            makeContext(std::move(*page), [completion, model, captured](outside::Result<EvaluationContextPtr> context) {
                if (!context) {
                    Velloway::intelligenceLog().error("Failed to prepare the captured page: {}", {Priv(context.error().localizedDescription())});
                    captured.removeCapturedFiles();
                    return completion(context.error());
                }
                KRTVimbleExtensionsVisualFeedbackAgentController::Environment environment;
                // Without a model the environment keeps the one it was constructed with.
                if (model) environment.model = *model;
                auto prepared = std::move(*context);
                prepared->visualFeedbackAgent = std::make_shared<KRTVimbleExtensionsVisualFeedbackAgentController>(std::move(environment));
                // The page as it was before any extension ran; the page access agent shows it to
                // its model. Without one the first evaluation takes it.
                captureScreenshot(prepared->tab()->webView(), [completion, prepared](outside::Result<outside::Data> png) {
                    if (png) prepared->cachedBeforeScreenshot = std::move(*png);
                    completion(prepared);
                });
            });
        }, temporaryDirectory);
    });
}

// MARK: Evaluating

namespace {

// The state of one evaluation, shared by the callbacks of its steps. The result fills up in order:
// before, after load, after click, errors. Whichever way the run ends, with an error or with the
// result, it ends in the completion.
struct Evaluation {
    we::WebExtensionPtr extension;
    EvaluationContextPtr context;
    // Empty until grantAndLoad makes it, so steps that can fail earlier must not unload through
    // it.
    we::WebExtensionContextPtr extensionContext;
    EvaluationResult result;
    std::function<void(outside::Result<EvaluationResult>)> completion;
};
using EvaluationPtr = std::shared_ptr<Evaluation>;

// The last stage of a run that got as far as the click. The errors are asked for by the loaded
// identifier, which unloading clears, so they have to be read first. The result is handed over
// after the unload, so a caller that evaluates again in the same context does not meet this
// extension there.
void finishEvaluation(const EvaluationPtr& run) {
    // Nothing shows an action's popup here; one the action opened is closed before the errors are read.
    auto tab = run->context->window()->activeTab();
    if (auto action = run->extensionContext->actionForTab(tab)) action->closePopup();
    auto unload = [run] { run->context->unloadExtensionContext(run->extensionContext, [run] { run->completion(std::move(run->result)); }); };
    const auto& identifier = run->extensionContext->loadedIdentifier();
    // Without an identifier there are no errors to ask for; unloading still leads to the
    // completion.
    if (!identifier) return unload();
    // What its worker, its pages and its scripts in the tab threw or logged as errors.
    auto engine = run->context->controller()->websiteDataStore()->engine();
    engine->extensionRuntimeErrors(*identifier, [run, unload](outside::Result<std::vector<outside::Error>> errors) {
        // Unreadable errors are logged and do not fail the run: the screenshots are delivered all
        // the same.
        onMain([run, unload, errors = std::move(errors)] {
            if (errors)
                run->result.errors = std::move(*errors);
            else
                Velloway::intelligenceLog().error("Failed to read the extension's runtime errors: {}",
                                                  {outside::log::Pub(errors.error().localizedDescription())});
            unload();
        });
    });
}

// A background worker may still be starting when the button is pressed: the press is tried
// again every 100 ms, for up to two seconds, until the worker's listeners got it.
constexpr int kActionAttempts = 20;

// True only for a "background" object with a string under "service_worker". A background that
// lists scripts instead gives false, and so does a value of another type.
bool declaresServiceWorker(const we::WebExtension& extension) {
    auto background = extension.manifest().find("background");
    if (background == extension.manifest().end() || !background->second.asDictionary()) return false;
    auto worker = background->second.asDictionary()->find("service_worker");
    return worker != background->second.asDictionary()->end() && worker->second.asString();
}

// attempts includes the current press. Starting from 20, there are at most 19 pauses of 100 ms, so
// 1.9 seconds plus the time the presses take; starting from 1, there is a single press. An error
// from the engine ends the attempts at once. Success, error and running out all lead to then, so
// the run goes on in each case.
void pressAction(const EvaluationPtr& run, const std::string& identifier, int attempts, std::function<void()> then) {
    run->context->tab()->webView()->performExtensionAction(identifier, [run, identifier, attempts, then](outside::Result<bool> clicked) {
        if (!clicked) {
            Velloway::intelligenceLog().error("The extension's action could not be performed: {}",
                                              {outside::log::Pub(clicked.error().localizedDescription())});
            return then();
        }
        if (*clicked || attempts <= 1) return then();
        afterOnMain(100ms, [run, identifier, attempts, then] { pressAction(run, identifier, attempts - 1, then); });
    });
}

void clickAndFinish(const EvaluationPtr& run) {
    auto tab = run->context->window()->activeTab();
    if (!tab) {
        // With no tab there is nothing to press, and the image taken after loading stands in for
        // the one after the click.
        run->result.afterClickScreenshot = run->result.afterLoadScreenshot;
        return finishEvaluation(run);
    }
    // The toolbar button pressed once: the gesture lends the tab's page to the extension, and
    // an action with a popup has it presented (which the simulated browser closes at once).
    auto action = run->extensionContext->actionForTab(tab);
    // The gesture comes before the press, so the extension already has the page when its listener
    // runs.
    run->extensionContext->userGesturePerformed(tab, tab->simulatedURL());
    // One second for the effects of the click to show on the page before it is captured.
    auto afterClick = [run] {
        afterOnMain(1s, [run] {
            captureScreenshot(run->context->tab()->webView(), [run](outside::Result<outside::Data> png) {
                // A failed capture falls back to the image taken after loading, so the run still
                // succeeds, unlike a failed capture in loadExtension.
                run->result.afterClickScreenshot = png ? std::move(*png) : run->result.afterLoadScreenshot;
                finishEvaluation(run);
            });
        });
    };
    if (action && action->popupPath()) {
        run->context->delegate()->webExtensionControllerPresentPopup(*run->context->controller(), action, run->extensionContext, [](auto) {});
        return afterClick();
    }
    // Without a popup the click goes to the extension's background, with the tab.
    const auto& identifier = run->extensionContext->loadedIdentifier();
    if (!identifier) return afterClick();
    // Only a service worker earns repeated presses; for other backgrounds an unanswered press is
    // final.
    pressAction(run, *identifier, declaresServiceWorker(*run->extension) ? kActionAttempts : 1, afterClick);
}

// Loads the extension, reloads the captured page with it and takes the image that precedes the
// click. Counting the pause here and the one after the click, a full run spends at least 3 seconds
// waiting, besides loading and repeated presses.
void loadExtension(const EvaluationPtr& run) {
    auto engine = run->context->controller()->websiteDataStore()->engine();
    engine->loadUnpackedExtension(run->extension->resourceDirectory().string(), [run](outside::Result<std::string> loaded) {
        onMain([run, loaded = std::move(loaded)] {
            // Nothing was installed, so the error goes straight to the completion without an
            // unload.
            if (!loaded) return run->completion(loaded.error());
            // Stored before the page is reloaded: reading errors, pressing the action and
            // unloading all find the extension by this identifier.
            run->extensionContext->setLoadedIdentifier(*loaded);
            // The engine runs content scripts on documents loaded after the extension, so the
            // tab shows the captured page afresh with the extension in it (and with the probes'
            // filter, for a page access run that comes after).
            loadCapturedPage(run->context->tab()->webView(), run->context->tab()->simulatedURL().absoluteString(), [run] {
                // Two seconds for content scripts to change the page before it is captured.
                afterOnMain(2s, [run] {
                    captureScreenshot(run->context->tab()->webView(), [run](outside::Result<outside::Data> png) {
                        if (!png) {
                            // The error is copied because it is delivered only after the unload,
                            // when this callback's png is gone. Unloading first keeps a failed run
                            // from leaving its extension in the context.
                            auto error = png.error();
                            return run->context->unloadExtensionContext(run->extensionContext, [run, error] { run->completion(error); });
                        }
                        run->result.afterLoadScreenshot = std::move(*png);
                        clickAndFinish(run);
                    });
                });
            });
        });
    });
}

void grantAndLoad(const EvaluationPtr& run) {
    auto& extensionContext = run->extensionContext;
    // Each run gets a new extension context, so permissions granted in one evaluation do not carry
    // over to the next.
    extensionContext = std::make_shared<we::WebExtensionContext>(run->extension);
    for (const auto& permission : run->extension->requestedPermissions())
        extensionContext->setPermissionStatus(we::WebExtensionContext::PermissionStatus::GrantedExplicitly, permission);
    // The tab shows the copy from disk, so access to file addresses is what lets the extension
    // reach the page it is judged on.
    if (auto pattern = we::WebExtensionMatchPattern::make("file", "*", "/*"))
        extensionContext->setPermissionStatus(we::WebExtensionContext::PermissionStatus::GrantedExplicitly, pattern);
    // The host of the capture's pageURL is granted as well, with all its paths. An address without
    // a host, such as about:blank, adds no pattern.
    const auto& page = run->context->pageComplete().pageURL;
    if (!page.scheme().empty() && page.host() && !page.host()->empty())
        if (auto pattern = we::WebExtensionMatchPattern::make(page.scheme(), *page.host(), "/*"))
            extensionContext->setPermissionStatus(we::WebExtensionContext::PermissionStatus::GrantedExplicitly, pattern);
    extensionContext->setHasAccessToPrivateData(true);
    // Set before the outcome is known, so a context whose extension fails to load counts as
    // evaluated too.
    run->context->hasBeenEvaluated = true;
    loadExtension(run);
}

}  // namespace

namespace {
// Empty by default, which means the real evaluation runs.
EvaluateFunction& evaluateStandIn() {
    static EvaluateFunction stand;
    return stand;
}
}  // namespace

void setEvaluateForTesting(EvaluateFunction stand) { evaluateStandIn() = std::move(stand); }

void evaluate(we::WebExtensionPtr extension, EvaluationContextPtr context, std::optional<outside::Data> beforeScreenshot,
              std::function<void(outside::Result<EvaluationResult>)> completion) {
    if (evaluateStandIn()) return evaluateStandIn()(std::move(extension), std::move(context), std::move(beforeScreenshot), std::move(completion));
    auto run = std::make_shared<Evaluation>();
    run->extension = std::move(extension);
    run->context = std::move(context);
    run->completion = std::move(completion);
    // A screenshot passed in saves a capture. Otherwise one is taken now, before the extension is
    // loaded, since a later one could already show its changes.
    if (beforeScreenshot) {
        run->result.beforeScreenshot = std::move(*beforeScreenshot);
        return grantAndLoad(run);
    }
    captureScreenshot(run->context->tab()->webView(), [run](outside::Result<outside::Data> png) {
        if (!png) return run->completion(png.error());
        run->result.beforeScreenshot = std::move(*png);
        grantAndLoad(run);
    });
}

// MARK: Content scripts on file pages

namespace {

// The extension folders whose manifest was lent the file pages as a host, each with whether the
// manifest had "host_permissions" before.
std::mutex& lentFileHostsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, bool>& lentFileHosts() {
    static std::map<std::string, bool> folders;
    return folders;
}

}  // namespace

// Adds the file pattern to a manifest's content scripts, or takes it out, and treats host
// permissions alike for extensions that ask for "activeTab". The edits are made on a copy of the
// parsed manifest and written back in one go, so an error while reading, parsing or encoding
// leaves the file as it was.
outside::Status addFileURLMatchToContentScripts(bool add, const std::filesystem::path& directory) {
    const auto path = directory / "manifest.json";
    auto bytes = outside::readFile(path, kMaximumManifestBytes);
    if (!bytes) return bytes.error();
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) return parsed.error();
    const auto* topLevel = parsed->asDictionary();
    // A manifest that is valid JSON but not an object is left unwritten and reported as success.
    if (!topLevel) return outside::Status::success();
    auto manifest = *topLevel;
    if (auto found = manifest.find("content_scripts"); found != manifest.end() && found->second.asArray()) {
        auto entries = *found->second.asArray();
        // One entry that is not an object leaves the whole content_scripts array untouched, which
        // also makes the unchecked dereference below valid.
        bool allObjects = true;
        for (const auto& entry : entries) allObjects = allObjects && entry.asDictionary();
        if (allObjects) {
            for (auto& entry : entries) {
                auto object = *entry.asDictionary();
                // The matches are rebuilt without the file pattern, which is then appended if
                // wanted, so repeated calls do not pile up duplicates. A web pattern followed by
                // the file pattern stays as it is with add, and keeps just the web pattern without
                // it.
                outside::Value::Array matches;
                // Only an array of strings is kept; any other value counts as no matches.
                if (auto existing = object.find("matches"); existing != object.end() && existing->second.asArray()) {
                    const auto& given = *existing->second.asArray();
                    if (std::all_of(given.begin(), given.end(), [](const outside::Value& v) { return v.asString() != nullptr; }))
                        for (const auto& match : given)
                            if (*match.asString() != "file:///*") matches.push_back(match);
                }
                if (add) matches.push_back(outside::Value(std::string("file:///*")));
                object["matches"] = outside::Value(std::move(matches));
                entry = outside::Value(std::move(object));
            }
            manifest["content_scripts"] = outside::Value(std::move(entries));
        }
    }
    // A click on the button lends an "activeTab" extension the page in the tab; the engine lends
    // nothing to a click handed to the worker, so the file pages stand in for the captured one.
    bool asksForActiveTab = false;
    if (auto found = manifest.find("permissions"); found != manifest.end() && found->second.asArray())
        for (const auto& permission : *found->second.asArray())
            asksForActiveTab = asksForActiveTab || (permission.asString() && *permission.asString() == "activeTab");
    // Only a pattern lent here is taken back: one the extension declared itself stays when the
    // flag goes off. The folders lent to are kept in this process from on to off, with whether
    // their manifest had host permissions at all, so that off gives back the manifest as it was.
    auto hosts = manifest.find("host_permissions");
    // A "host_permissions" value that is not an array is left alone.
    if (asksForActiveTab && (hosts == manifest.end() || hosts->second.asArray())) {
        const auto isFilePages = [](const outside::Value& pattern) { return pattern.asString() && *pattern.asString() == "file:///*"; };
        outside::Value::Array patterns;
        if (hosts != manifest.end()) patterns = *hosts->second.asArray();
        const bool present = std::any_of(patterns.begin(), patterns.end(), isFilePages);
        // The absolute, normalized path is the key, so "ext/./a" and "ext/a" name the same folder
        // when the flag goes off. Symbolic links are not resolved.
        const auto folder = std::filesystem::absolute(directory).lexically_normal().string();
        std::lock_guard lock(lentFileHostsMutex());
        auto& lent = lentFileHosts();
        // A pattern that is already present is neither added nor recorded. Turning the flag on
        // twice therefore keeps the record of the first time.
        if (add && !present) {
            lent.emplace(folder, hosts != manifest.end());
            patterns.push_back(outside::Value(std::string("file:///*")));
            manifest["host_permissions"] = outside::Value(std::move(patterns));
        } else if (auto found = lent.find(folder); !add && found != lent.end()) {
            // Copied out before the erase, which invalidates found.
            const bool hadHosts = found->second;
            lent.erase(found);
            std::erase_if(patterns, isFilePages);
            // Without host permissions at first, turning on records false and adds one pattern;
            // turning off empties the list and drops the key. An array that was empty at first is
            // recorded as true and stays as an empty array.
            if (patterns.empty() && !hadHosts)
                manifest.erase("host_permissions");
            else
                manifest["host_permissions"] = outside::Value(std::move(patterns));
        }
    }
    auto text = outside::json::encode(outside::Value(std::move(manifest)), true, true);
    if (!text) return text.error();
    // The file is written even when no entry changed; replacing it atomically keeps a reader from
    // seeing half a manifest.
    return outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace KRTVimbleExtensionEvaluator
