// Runs a generated extension on an offline copy of a page and reports what it did: screenshots
// of the tab before the extension is loaded, two seconds after loading it and one second after
// its toolbar action (handed to its background worker with the tab, or its popup presented),
// with the runtime errors the engine recorded for it (its worker's, its pages' and its scripts').
//
// The copy is shown in an offscreen web view of a simulated browser (one window, one tab) in a
// throwaway profile of its own. Every load of that view is blocked except file, data and about
// addresses, so the extension sees the captured page and nothing else. The extension runs in
// the engine's extension world with the permissions it asks for and the captured page's site;
// nothing it or the model wrote is evaluated in the browser's own world.
//
// The asynchronous operations are called on the main queue and complete there; the others run
// on the caller's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluatorBrowser.h"

class KRTVimbleExtensionsVisualFeedbackAgentController;

namespace KRTVimbleExtensionEvaluator {

inline constexpr std::string_view kEvaluationErrorDomain = "KRTVimbleExtensionEvaluator.EvaluationError";
enum class EvaluationError : std::int64_t { noActiveTab, screenshotFailed, spiUnavailable, networkBlockingUnavailable };
std::string localizedDescription(EvaluationError error);
outside::Error makeError(EvaluationError error);
// The case of an error of the domain above; none for any other error.
std::optional<EvaluationError> evaluationError(const outside::Error& error);

// The engine facility that lets an extension's content scripts run on file pages.
inline constexpr std::string_view kFileURLAccessPropertyName = "outside::webengine::WebExtensionContext.hasAccessToFileURLs";

inline constexpr std::string_view kNetworkBlockingRuleListIdentifier = "KRTVimbleExtensionEvaluator-BlockNonLocal";
// The encoded rule list: block everything, then let file, data and about addresses through.
std::string_view networkBlockingRuleListSource();

struct EvaluationResult {
    outside::Data beforeScreenshot;
    outside::Data afterLoadScreenshot;
    outside::Data afterClickScreenshot;
    std::vector<outside::Error> errors;
};

class EvaluationContext {
public:
    EvaluationContext(KRTVimbleExtensionsPageComplete pageComplete, KRTVimbleExtensionEvaluatorControllerPtr controller,
                      std::shared_ptr<KRTVimbleExtensionEvaluatorDelegate> delegate, KRTVimbleExtensionEvaluatorWindowPtr window,
                      KRTVimbleExtensionEvaluatorTabPtr tab);
    ~EvaluationContext();
    EvaluationContext(const EvaluationContext&) = delete;
    EvaluationContext& operator=(const EvaluationContext&) = delete;

    // The captured page: a folder holding "index.html" and its resources, where it came from,
    // its title and the size it was shown at.
    const KRTVimbleExtensionsPageComplete& pageComplete() const { return pageComplete_; }
    const KRTVimbleExtensionEvaluatorControllerPtr& controller() const { return controller_; }
    const std::shared_ptr<KRTVimbleExtensionEvaluatorDelegate>& delegate() const { return delegate_; }
    const KRTVimbleExtensionEvaluatorWindowPtr& window() const { return window_; }
    const KRTVimbleExtensionEvaluatorTabPtr& tab() const { return tab_; }

    std::optional<EvaluationResult> cachedEvaluationResult;
    std::optional<outside::Data> cachedBeforeScreenshot;
    // The one visual feedback agent used with this context, if any; its conversation ends
    // (finish()) when the context goes, so never while a check on it is running.
    std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> visualFeedbackAgent;
    // The visual checks' metrics, one per check in the order they ended. Added on the main
    // queue as verdicts arrive; read from any thread (the agents' metrics()).
    void addVisualFeedbackAgentMetrics(KRTAgentControllerMetrics metrics);
    std::vector<KRTAgentControllerMetrics> visualFeedbackAgentMetrics() const;
    std::optional<std::string> screenshotDirectory;
    bool hasBeenEvaluated = false;

    // Removes the captured page's folder and the screenshot folder, clears the caches. Never fails.
    void cleanUp();
    // Takes one extension out of the engine; a failure is ignored. The completion (optional)
    // runs on the main queue once the engine answered.
    void unloadExtensionContext(const outside::webengine::WebExtensionContextPtr& extensionContext, std::function<void()> completion = {});

private:
    KRTVimbleExtensionsPageComplete pageComplete_;
    KRTVimbleExtensionEvaluatorControllerPtr controller_;
    std::shared_ptr<KRTVimbleExtensionEvaluatorDelegate> delegate_;
    KRTVimbleExtensionEvaluatorWindowPtr window_;
    KRTVimbleExtensionEvaluatorTabPtr tab_;
    mutable std::mutex visualFeedbackAgentMetricsMutex_;
    std::vector<KRTAgentControllerMetrics> visualFeedbackAgentMetrics_;
};
using EvaluationContextPtr = std::shared_ptr<EvaluationContext>;

// Main queue: shows the captured page at `url` in `webView` with the probes' page-string filter
// in place. The engine gives a document the script message handlers registered when it loads,
// so the "probeFilter" handler is registered first: every load of the copy goes through here,
// so that a page access run, which registers the handler again when it starts and removes it
// when it ends, finds the page able to reach it. `completion` runs once the load ended, or
// after five seconds at most.
void loadCapturedPage(const outside::webengine::WebViewPtr& webView, const std::string& url, std::function<void()> completion);
// Builds the simulated browser around the captured page and loads it.
void makeContext(KRTVimbleExtensionsPageComplete pageComplete, std::function<void(outside::Result<EvaluationContextPtr>)> completion);
// Captures the page `webView` shows (into `temporaryDirectory`, this user's runtime directory
// when empty), makes its context with a new visual feedback agent on `model` (the configured
// model when none is given) and takes the before screenshot (left out when it fails). A failure
// is logged and answered; the capture's files are removed then.
void prepareContext(outside::webengine::WebViewPtr webView, std::function<void(outside::Result<EvaluationContextPtr>)> completion,
                    std::filesystem::path temporaryDirectory = {}, std::optional<KRTAgentControllerModel> model = std::nullopt);
// Loads the extension into the context's tab, takes the three screenshots and reads its errors.
// `beforeScreenshot` none: one is taken first.
void evaluate(outside::webengine::WebExtensionPtr extension, EvaluationContextPtr context, std::optional<outside::Data> beforeScreenshot,
              std::function<void(outside::Result<EvaluationResult>)> completion);
// A PNG of the web view; `screenshotFailed` when the engine gives no PNG.
void captureScreenshot(const outside::webengine::WebViewPtr& webView, std::function<void(outside::Result<outside::Data>)> completion);
// Adds the blocking rule list (compiled once per process) to the view's content controller.
void installNetworkBlocking(const outside::webengine::WebViewPtr& webView, std::function<void(outside::Status)> completion);
// Compiles the blocking rule list; a failure is logged and gives none.
void compileNetworkBlockingRuleList(std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)> completion);

// Makes the content scripts of the extension in `directory` run (flag on) or stop running on
// local file pages, by rewriting its "manifest.json"; an extension asking for "activeTab" also
// gets the file pages as a host permission, standing in for the page a click on its button
// would lend it, and loses them again with the flag off, unless it declared them itself. A
// manifest whose top level is not an object is left alone.
outside::Status addFileURLMatchToContentScripts(bool add, const std::filesystem::path& directory);

// For tests: the blocking rule list's source and whether the process-wide compilation ran.
void setNetworkBlockingRuleListSourceForTesting(std::optional<std::string> source);
void resetNetworkBlockingRuleListForTesting();
// For tests of the evaluator's users: `evaluate` answers through `stand` while one is set.
using EvaluateFunction = std::function<void(outside::webengine::WebExtensionPtr, EvaluationContextPtr, std::optional<outside::Data>,
                                            std::function<void(outside::Result<EvaluationResult>)>)>;
void setEvaluateForTesting(EvaluateFunction stand);

}  // namespace KRTVimbleExtensionEvaluator
