// What the controller's parts share inside this directory: the supervisor agent's answer and
// the operations each file of the controller adds (page text, finish tool, supervisor, metrics).
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentController.h"

// The supervisor's answer: why, then whether the proposed actions (or the quoted evidence)
// serve the user's goal.
struct KRTPageInteractionAgentRelevancy {
    std::string rationale;
    bool relevant = false;
    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<KRTPageInteractionAgentRelevancy> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const KRTPageInteractionAgentRelevancy&) const = default;
};

struct KRTPageInteractionAgentSupervisor {
    explicit KRTPageInteractionAgentSupervisor(KRTAgentController<KRTPageInteractionAgentRelevancy>::Configuration configuration) : agent(std::move(configuration)) {}
    KRTAgentController<KRTPageInteractionAgentRelevancy> agent;
};

struct KRTPageInteractionAgentControllerImpl {
    using Controller = KRTPageInteractionAgentController;
    using Result = Controller::Result;
    using FailureReason = Controller::FailureReason;
    using FailureReasonVerdict = Controller::FailureReasonVerdict;
    using Interaction = Controller::Interaction;
    using Phase = Controller::Phase;
    using ConfirmationResult = Controller::ConfirmationResult;

    using ControllerPtr = std::shared_ptr<KRTPageInteractionAgentController>;
    using WeakController = std::weak_ptr<KRTPageInteractionAgentController>;
    using TextCompletion = std::function<void(outside::Result<KRTElementTextResult>)>;

    // Page text of the agent: one extraction with the origin check; the same after waiting for
    // an allowed domain; and repeated while the page shows little text. The last two fail with
    // the cancellation error when the run is cancelled before the allowed-domain wait or during
    // the pause between two extractions.
    static void extractElementText(const ControllerPtr& self, outside::webengine::WebView& webView, TextCompletion completion);
    static void extractElementTextOnAllowedDomain(const ControllerPtr& self, outside::webengine::WebView& webView,
                                                  TextCompletion completion);
    static void extractSettledElementText(const ControllerPtr& self, outside::webengine::WebView& webView, TextCompletion completion);
    static void allowedSubframeInfos(const ControllerPtr& self, outside::webengine::WebView& webView,
                                     std::function<void(std::optional<std::vector<outside::webengine::FrameInfo>>)> completion);

    // The page information tool's hint: the classifier's suggestion for the page, when the
    // owner gave a stage hint and the classifier may be used.
    static void interactionHint(const ControllerPtr& self, const KRTElementTextResult& result,
                                std::function<void(std::optional<std::string>)> done);

    // Before a batch: a pause and a fresh look when the same click comes again; the
    // supervisor's relevancy check; and the settle wait after a click that follows an AutoFill.
    // Each ends with the cancellation error once `cancellation` (the calling call's, or the
    // run's, whichever is set first) is set.
    static void checkRepeatedClick(const ControllerPtr& self, const std::vector<Interaction>& interactions,
                                   const KRTTaskCancellationPtr& cancellation,
                                   std::function<void(outside::Result<std::optional<ConfirmationResult>>)> completion);
    static void checkRelevancy(const ControllerPtr& self, std::vector<Interaction> interactions, Phase phase,
                               std::vector<std::string> descriptions, const KRTTaskCancellationPtr& cancellation,
                               std::function<void(outside::Result<ConfirmationResult>)> completion);
    // The descriptions of the batch that could be made, in batch order; a cancelled description
    // fails the whole call with the cancellation error.
    static void describeInteractions(const ControllerPtr& self, const std::vector<Interaction>& interactions,
                                     outside::webengine::WebView& webView,
                                     std::function<void(outside::Result<std::vector<std::string>>)> completion);
    static void classifierIntent(const ControllerPtr& self, const std::vector<Interaction>& interactions,
                                 std::function<void(std::optional<std::string>)> completion);
    // Fails with the cancellation error, dropping its span, when `cancellation` is set during a
    // poll's pause.
    static void settleWait(const ControllerPtr& self, const std::vector<Interaction>& interactions, Phase phase,
                           const KRTTaskCancellationPtr& cancellation, std::function<void(outside::Status)> done);
    static void saveWebViewSnapshot(const ControllerPtr& self, outside::webengine::WebView& webView,
                                    std::optional<KRTAgentTools::ChangePasswordInteractionType> interactionType, std::function<void()> done);

    // Whether `error` ended work because it was cancelled: a cancellation error (the run's or a
    // tool call's), or any error once the run is cancelled.
    static bool endedByCancellation(const ControllerPtr& self, const outside::Error& error);

    // Extracts the settled page text, records it in the element text state and answers its content.
    static void refreshElementText(const ControllerPtr& self, outside::webengine::WebView& webView,
                                   std::function<void(outside::Result<std::string>)> done);

    // The finish tool of a run, bound to the controller weakly.
    static std::shared_ptr<outside::lm::Tool> makeFinishTool(const ControllerPtr& self);
    // Records the first result of a run and finishes both agents.
    static void recordFinishResult(const ControllerPtr& self, Result result);

    // The supervisor's judgment of a reported failure reason.
    static void judgeFailureReason(const ControllerPtr& self, FailureReason reason, std::optional<std::string> evidence,
                                   std::function<void(outside::Result<FailureReasonVerdict>)> completion);

    // The end of a run: metrics kept, agents released; and the outcome's log line.
    static void endRun(const ControllerPtr& self);
    static void logRunResult(const ControllerPtr& self, const Result& result);
    static void saveMetrics(const ControllerPtr& self);
};
