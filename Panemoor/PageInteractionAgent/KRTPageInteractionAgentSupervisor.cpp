// The supervisor's checks: whether a reported failure reason is backed by text quoted from the
// page. Text that came from the page reaches the supervisor only inside the session's
// untrusted-content fence.
#include <string>

#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentFinishTool.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentInternals.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentSpans.h"

using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::log::Priv;
using outside::log::Pub;
using Controller = KRTPageInteractionAgentController;
using FailureReason = Controller::FailureReason;
using Verdict = Controller::FailureReasonVerdict;

namespace {

// Decides whether a failure reason reported by the agent may end the session. judgeFailureReason
// accepts at once the reasons that claim() has no wording for. For the others it checks in turn
// that a quote was given, that supervision is on and that a supervisor exists, and then puts
// judgmentPrompt to the supervisor agent. The answer becomes an accepted, retry or fallback
// verdict. Retries draw on a counter in the shared element text state, so the budget outlasts a
// single judgment. A judgment that gets as far as the supervisor also completes a span for the
// metrics.
std::string trimmedEvidence(std::string_view text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    // Whitespace alone leaves nothing to keep, and returning here keeps npos out of the arithmetic
    // below. " \n" gives an empty string, " Wrong password " gives "Wrong password".
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

std::string rawReason(FailureReason reason) { return std::string(Controller::rawValue(reason)); }

}  // namespace

// The field names are the keys fromGeneratedContent reads, so both must change together. The key
// is spelled "rational" although the member is rationale.
GenerationSchema KRTPageInteractionAgentRelevancy::generationSchema() {
    static const GenerationSchema schema(
        "Relevancy", "",
        {SchemaField::required("rational", "A brief description of why the interaction is or isn't relevant", SchemaType::string()),
         SchemaField::required("relevant", "Whether the proposed interactions are relevant to the user prompt", SchemaType::boolean())});
    return schema;
}

// Both fields are required: the first one that cannot be read fails the conversion with its own
// error, so no half-filled answer comes out.
outside::Result<KRTPageInteractionAgentRelevancy> KRTPageInteractionAgentRelevancy::fromGeneratedContent(const GeneratedContent& content) {
    auto rationale = content.required<std::string>("rational");
    if (!rationale) return std::move(rationale).error();
    auto relevant = content.required<bool>("relevant");
    if (!relevant) return std::move(relevant).error();
    return KRTPageInteractionAgentRelevancy{std::move(*rationale), *relevant};
}

std::string_view FailureReasonJudgment::rawValue(Verdict verdict) {
    switch (verdict) {
    case Verdict::accepted: return "accepted";
    case Verdict::rejected: return "rejected";
    case Verdict::inconclusive: return "inconclusive";
    case Verdict::canceled: return "canceled";
    case Verdict::failed: return "failed";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers that
    // check enum switches can point at a verdict added later.
    return {};
}

KRTAgentSpanOutcome::Record FailureReasonJudgment::encoded() const {
    return {{"verdict", Value(rawValue(verdict))}, {"failureReason", Value(failureReason)}};
}

std::string FailureReasonJudgment::spanLogDescription() const { return std::string(rawValue(verdict)) + " [" + failureReason + "]"; }

const KRTAgentSpan::Kind& FailureReasonJudgment::kind() {
    static const KRTAgentSpan::Kind kind("failureReasonJudgment");
    return kind;
}

// The wording completes two sentences, "The AGENT claims that ..." in judgmentPrompt and "stating
// that ..." in challengeFailureReason, so it must stay a clause without a capital or a full stop.
// An empty answer marks a reason that needs no evidence.
std::optional<std::string> Controller::claim(FailureReason reason) {
    switch (reason) {
    case FailureReason::accountLocked: return "the account is locked, suspended, disabled, or deactivated";
    case FailureReason::invalidCredentials: return "one or more of the account's user name, email address, or password is incorrect";
    default: return std::nullopt;
    }
}

// Each retry spends one challenge. With two left, two unsupported claims get a retry message and
// the third gets the fallback reason; the check before the decrement keeps the counter from going
// below 0.
Verdict Controller::challengeFailureReason(FailureReason reason, const std::string& message, const std::string& claim, FailureReason fallback) {
    auto& remaining = elementTextState_->remainingFailureReasonChallenges;
    if (remaining < 1) {
        Velloway::intelligenceLog().error("\u26d4\ufe0f Reporting {} instead of {}, out of challenges \u2014 {}", {Pub(rawReason(fallback)), Pub(rawReason(reason)), Priv(message)});
        return Verdict::fallback(fallback);
    }
    --remaining;
    return Verdict::retry("You ended the session with `" + rawReason(reason) + "`, but that reason was NOT accepted: " + message +
                          ".\nYou MUST NOT repeat it unless you can quote the exact text on the page stating that " + claim + ". Call `" +
                          std::string(FinishTool::kName) + "` again with the `failureReason` that best describes what ACTUALLY happened.");
}

std::string Controller::judgmentPrompt(const std::string& claim, const std::string& evidence) const {
    return "The AGENT has stopped interacting with the page and wants to end the session.\n"
           "Judge whether or not the cited text supports the agent's claim.\n"
           "The AGENT claims that " +
           claim + ", based on the following text:\n- \u201c" + KRTAgentTools::wrapInSentinel(evidence, sentinel_) + "\u201d";
}

// The early exits call completion before this function returns, so callers must be ready for an
// answer during the call.
void Controller::Impl::judgeFailureReason(const ControllerPtr& self, FailureReason reason, std::optional<std::string> evidence,
                                          std::function<void(outside::Result<FailureReasonVerdict>)> completion) {
    auto claim = Controller::claim(reason);
    if (!claim) return completion(Verdict::accepted());
    auto quoted = trimmedEvidence(evidence.value_or(""));
    if (quoted.empty())
        return completion(self->challengeFailureReason(reason, "you did not quote any text from the page in `failureReasonEvidence`", *claim,
                                                       FailureReason::websiteError));
    // Comes after the check for a quote, so a claim without evidence is challenged even when
    // supervision is off.
    if (self->disableSupervision_) {
        Velloway::intelligenceLog().debug("\u26a0\ufe0f Supervisor disabled \u2014 accepting {} as reported", {Pub(rawReason(reason))});
        return completion(Verdict::accepted());
    }
    auto supervisor = self->supervisorAgentController_;
    if (!supervisor) {
        Velloway::intelligenceLog().error("\u26d4\ufe0f Reporting {} instead of {} \u2014 no supervisor is available to corroborate it",
                    {Pub(rawReason(FailureReason::websiteError)), Pub(rawReason(reason))});
        return completion(Verdict::fallback(FailureReason::websiteError));
    }
    auto span = self->beginSpan(FailureReasonJudgment::kind(), std::type_identity<FailureReasonJudgment>{});
    // Set before the question goes out: from here on the gate refuses interactions and the finish
    // tool stops offering sign-in retries, whatever the verdict turns out to be.
    self->hasBegunJudgingFailureReasons_ = true;
    std::weak_ptr<Controller> weak = self;
    // Completes the span before handing on the result, so the caller already finds it in the
    // metrics. The weak pointer keeps a pending judgment from holding the controller alive; if the
    // controller is gone, the span is dropped but completion still runs.
    auto finish = [weak, span, reason, completion](FailureReasonJudgment::Verdict verdict, outside::Result<FailureReasonVerdict> result) {
        if (auto self = weak.lock()) self->addSpanToMetrics([&] { return span.complete(FailureReasonJudgment(verdict, rawReason(reason))); });
        completion(std::move(result));
    };
    supervisor->agent.runFirst(outside::lm::Prompt(self->judgmentPrompt(*claim, quoted)),
                               [weak, reason, claim = *claim, finish](outside::Result<std::optional<KRTPageInteractionAgentRelevancy>> answer) {
        using J = FailureReasonJudgment::Verdict;
        // Checked before the general failure, so that a cancelled run gets the cancellation error
        // and is not reported as a website error.
        if (!answer && endedByCancellation(weak.lock(), answer.error())) return finish(J::canceled, KRTTaskCancellation::error());
        if (!answer) {
            Velloway::intelligenceLog().error("Failed to judge {}: {}", {Pub(rawReason(reason)), Pub(answer.error().debugDescription())});
            return finish(J::failed, Verdict::fallback(FailureReason::websiteError));
        }
        if (!*answer) {
            Velloway::intelligenceLog().error("\u26d4\ufe0f Reporting {} instead of {} \u2014 the supervisor returned no verdict",
                        {Pub(rawReason(FailureReason::websiteError)), Pub(rawReason(reason))});
            return finish(J::inconclusive, Verdict::fallback(FailureReason::websiteError));
        }
        const auto& relevancy = **answer;
        if (relevancy.relevant) {
            Velloway::intelligenceLog().debug("\u2705 Supervisor agreed with {} ({})", {Pub(rawReason(reason)), Priv(relevancy.rationale)});
            return finish(J::accepted, Verdict::accepted());
        }
        Velloway::intelligenceLog().debug("\u26d4\ufe0f Supervisor rejected {} ({})", {Pub(rawReason(reason)), Priv(relevancy.rationale)});
        auto self = weak.lock();
        // The challenge counter is reached through the controller, so without it a rejection can
        // only become the fallback.
        if (!self) return finish(J::rejected, Verdict::fallback(FailureReason::websiteError));
        finish(J::rejected, self->challengeFailureReason(reason, "a reviewer disagreed with the text you quoted (" + relevancy.rationale + ")",
                                                         claim, FailureReason::websiteError));
    });
}
