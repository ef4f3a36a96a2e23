// The visual check of a generated extension: a model is shown three screenshots of the captured
// page (before the extension loads, after it loaded, after one click on its action) with the
// page's domain and the person's request, is told which of them are byte-for-byte identical,
// and answers a structured verdict (VisualFeedbackResult).
//
// One conversation per agent until finish(): the first turn carries the domain, the request and
// all three screenshots; later turns only the two new after screenshots. Page text never goes
// into the prompt (the screenshots are images), and nothing the model answers is run anywhere:
// the verdict is only read as its three fields. A guardrail refusal becomes a failed verdict
// with no summary; a rate limit (no verdict on the page) and every other failure is an error.
//
// The owner calls evaluate() for one check at a time and never finish() while one runs.
// Completions run on the environment's queue (a global queue by default).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"

enum class VisualFeedbackReason {
    appliedOnLoad,
    appliedOnClick,
    toggledOnClick,
    noVisibleChangeExpected,
    noVisibleChange,
    partiallyApplied,
    contentIllegible,
    layoutBroken,
};

template <>
struct outside::lm::GenerableCases<VisualFeedbackReason> {
    static constexpr std::array cases = {
        std::pair{VisualFeedbackReason::appliedOnLoad, std::string_view("appliedOnLoad")},
        std::pair{VisualFeedbackReason::appliedOnClick, std::string_view("appliedOnClick")},
        std::pair{VisualFeedbackReason::toggledOnClick, std::string_view("toggledOnClick")},
        std::pair{VisualFeedbackReason::noVisibleChangeExpected, std::string_view("noVisibleChangeExpected")},
        std::pair{VisualFeedbackReason::noVisibleChange, std::string_view("noVisibleChange")},
        std::pair{VisualFeedbackReason::partiallyApplied, std::string_view("partiallyApplied")},
        std::pair{VisualFeedbackReason::contentIllegible, std::string_view("contentIllegible")},
        std::pair{VisualFeedbackReason::layoutBroken, std::string_view("layoutBroken")},
    };
};

// The raw value (the case's name), and the case of a raw value (none for any other text).
std::string_view rawValue(VisualFeedbackReason reason);
std::optional<VisualFeedbackReason> visualFeedbackReasonFromRawValue(std::string_view raw);

struct VisualFeedbackResult {
    std::string summary;
    bool passed = false;
    VisualFeedbackReason reason = VisualFeedbackReason::noVisibleChange;

    bool operator==(const VisualFeedbackResult&) const = default;

    // Built once and shared. `summary` and `reason` may be left out by the model.
    static outside::lm::GenerationSchema generationSchema();
    // A missing summary is empty; `passed` is required; a missing or unknown reason is logged
    // and gives passed with appliedOnLoad, whatever `passed` said.
    static outside::Result<VisualFeedbackResult> fromGeneratedContent(const outside::lm::GeneratedContent& content);
};

class KRTVimbleExtensionsVisualFeedbackAgentController {
public:
    struct Error {
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsVisualFeedbackAgentController.Error";
        enum class Kind { evaluationFailed = 1 };
        std::string message;
        // The message is the error's localized description.
        outside::Error toError() const;
    };

    struct Environment {
        KRTAgentControllerModel model = KRTAgentControllerModel::vimbleExtensions();
        outside::dispatch::QueuePtr queue = nullptr;
    };

    // One piece of a turn's prompt: a text, or a PNG screenshot with the identifier it is known
    // by in the conversation (equal screenshots share one).
    struct PromptComponent {
        std::string text;
        outside::Value::SharedData png;
        std::string imageIdentifier;
        bool isImage() const { return png != nullptr; }
    };

    KRTVimbleExtensionsVisualFeedbackAgentController();
    explicit KRTVimbleExtensionsVisualFeedbackAgentController(Environment environment);
    ~KRTVimbleExtensionsVisualFeedbackAgentController();
    KRTVimbleExtensionsVisualFeedbackAgentController(const KRTVimbleExtensionsVisualFeedbackAgentController&) = delete;
    KRTVimbleExtensionsVisualFeedbackAgentController& operator=(const KRTVimbleExtensionsVisualFeedbackAgentController&) = delete;

    // `domain`: the captured page's host, or "local html page". The screenshots are PNG bytes.
    void evaluate(std::string userPrompt, std::string domain, outside::Data beforeScreenshot, outside::Data afterLoadScreenshot,
                  outside::Data afterClickScreenshot, std::function<void(outside::Result<VisualFeedbackResult>)> completion);
    // Ends the conversation, keeping its metrics; nothing without one.
    void finish();

    // The running conversation's metrics, else those kept by the last finish().
    std::optional<KRTAgentControllerMetrics> metrics() const;
    bool hasSentInitialTurn() const;

    static KRTAgentInstructionsPtr instructions();

    // The turn's prompt: the full first turn, or only the new after screenshots.
    static std::vector<PromptComponent> makePrompt(bool initialTurn, const std::string& userPrompt, const std::string& domain,
                                                   const outside::Value::SharedData& before, const outside::Value::SharedData& afterLoad,
                                                   const outside::Value::SharedData& afterClick);
    // "after-load-"/"after-click-" + this: a signed decimal digest of the bytes.
    static std::string screenshotDigest(const outside::Data& png);

private:
    struct State;
    std::shared_ptr<State> state_;
};
