// "finish_tool": how the page interaction agent ends a session, with success (no failure
// reason) or one of the failure reasons. The claim is not taken on trust: in a fixed order the
// tool asks its retry handlers whether the agent is to be sent back to work, and answers
// {"complete": false, "message": ..., "viewportElements": ...} when one applies. Only when none
// does, it ends the session through its completion handler.
//
// The handlers run on the main queue; each answers once, on the main queue. A handler error
// fails the call unchanged, and the session is then not completed by it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/LanguageModel/Tool.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentController.h"

struct KRTPageInteractionAgentFinishToolArguments {
    std::string summary;
    std::optional<KRTPageInteractionAgentController::FailureReason> failureReason;
    std::optional<std::string> failureReasonEvidence;

    static outside::lm::GenerationSchema generationSchema();
    // A failure reason or evidence that cannot be read counts as absent; only the summary is
    // required.
    static outside::Result<KRTPageInteractionAgentFinishToolArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const KRTPageInteractionAgentFinishToolArguments&) const = default;
};

class KRTPageInteractionAgentFinishTool : public outside::lm::TypedTool<KRTPageInteractionAgentFinishToolArguments> {
public:
    using Arguments = KRTPageInteractionAgentFinishToolArguments;
    static constexpr std::string_view kName = "finish_tool";
    using FailureReason = KRTPageInteractionAgentController::FailureReason;
    using FailureReasonVerdict = KRTPageInteractionAgentController::FailureReasonVerdict;

    struct RetryContext {
        std::string viewportElements;
        std::string message;
        bool operator==(const RetryContext&) const = default;
    };

    template <typename T>
    using Answer = std::function<void(outside::Result<T>)>;
    using TextAnswer = Answer<std::optional<std::string>>;
    using ContextAnswer = Answer<std::optional<RetryContext>>;

    struct Handlers {
        std::function<void(KRTPageInteractionAgentController::Result)> completionHandler;
        std::function<void(TextAnswer)> prepareForRetryAfterSigningIn;
        std::function<void(ContextAnswer)> prepareForSuccessRetryHandler;
        std::function<void(FailureReason, TextAnswer)> prepareForSignInRetryHandler;
        std::function<void(FailureReason, ContextAnswer)> prepareForOneTimeCodeRequestRetryHandler;
        std::function<void(FailureReason, TextAnswer)> prepareForFailureReasonReconsiderationHandler;
        std::function<void(TextAnswer)> prepareForChangePasswordFormRetryHandler;
        std::function<void(FailureReason, std::optional<std::string>, Answer<FailureReasonVerdict>)> prepareToEndWithFailureReasonHandler;
    };

    KRTPageInteractionAgentFinishTool(std::string usageDescription, Handlers handlers);

    std::string name() const override { return std::string(kName); }
    std::string description() const override { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // The message of the re-navigation retry.
    static std::string renavigationMessage();

private:
    std::string usageDescription_;
    std::shared_ptr<const Handlers> handlers_;
};
