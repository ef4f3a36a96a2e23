/*
 * Lets an agent end a password change run, or turns the attempt down and sends it back to work
 * with a message. A finish call is parsed into arguments, moved to the main queue and stepped
 * through a chain of asynchronous handlers; each can pass on an error, ask for a retry or let the
 * next step run. If no step objects, the result is recorded and the agent is told the run is
 * complete. The handlers are built from the controller, whose shared element text state holds most
 * of the retry budgets and the flags for what the agent has already filled in. The order of the
 * steps matters, because an earlier retry keeps later handlers from running and from spending
 * their budgets.
 */
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentFinishTool.h"

#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentInternals.h"

using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Hashed;
namespace dispatch = outside::dispatch;
using Controller = KRTPageInteractionAgentController;
using FinishTool = Controller::FinishTool;
using FailureReason = Controller::FailureReason;
using RetryContext = FinishTool::RetryContext;

namespace {

// Time given to the page after sign-in before its text is read again to look for a change password
// form.
constexpr auto kChangePasswordFormRetryDelay = std::chrono::seconds(5);

// This text and the next stop inside an open backtick. The reconsideration handler appends the
// tool name, the closing backtick and the rest of the sentence, so an edit here must keep that
// ending.
const char* const kReconsiderChangePasswordForm =
    "You ended the session with `unableToFindChangePasswordForm` but never signed in. Reconsider the failure reason: use "
    "`invalidCredentials` if the website explicitly said the login credentials were wrong (quote that text in "
    "`failureReasonEvidence`), `botDetectionOrCaptcha` if you were blocked by a CAPTCHA or human verification challenge, "
    "`unableToSignInWithOneTimeCode` if a one-time code was required but unavailable, or `unableToFindSignInForm` if no sign-in "
    "form was found. Call `";
const char* const kReconsiderOneTimeCode =
    "You ended the session with `unableToSignInWithOneTimeCode` but never attempted to fill a one-time code. Reconsider the failure "
    "reason: use `invalidCredentials` if the website explicitly said the login credentials were wrong (quote that text in "
    "`failureReasonEvidence`), `botDetectionOrCaptcha` if you were blocked by a CAPTCHA or human verification challenge, or "
    "`unableToFindSignInForm` if no sign-in form was found. Call `";

// Builds the log text for a call. Absent optionals print as bare nil while present evidence is
// quoted, so evidence whose text is "nil" still looks different from no evidence.
std::string describe(const FinishTool::Arguments& arguments) {
    std::string text = "FinishTool.Arguments(summary: \"" + arguments.summary + "\"";
    text += ", failureReason: ";
    text += arguments.failureReason ? std::string(Controller::rawValue(*arguments.failureReason)) : "nil";
    text += ", failureReasonEvidence: ";
    text += arguments.failureReasonEvidence ? "\"" + *arguments.failureReasonEvidence + "\"" : "nil";
    return text + ")";
}

// Builds the record the agent reads. Keys without a value are left out rather than sent empty:
// answer(true) gives only complete = true, while a sign-in retry gives complete = false plus
// message, with no viewportElements.
outside::lm::ToolOutput answer(bool complete, std::optional<std::string> viewportElements = {}, std::optional<std::string> message = {}) {
    Value::Dictionary record{{"complete", Value(complete)}};
    if (viewportElements) record["viewportElements"] = Value(*viewportElements);
    if (message) record["message"] = Value(*message);
    return KRTToolOutputConvertible::toToolOutput(std::move(record));
}

// One finish call, stepping through the handlers in order.
struct Call : std::enable_shared_from_this<Call> {
    // Shared with the tool, so a call still waiting for an answer keeps its handlers alive even if
    // the tool is destroyed.
    std::shared_ptr<const FinishTool::Handlers> handlers;
    FinishTool::Arguments arguments;
    // Every path through the steps ends in one call of this, provided each handler answers once. A
    // new branch must either answer here or hand over to another step.
    ToolCompletion completion;

    // Answers without calling completionHandler, so no result is recorded and the run can go on.
    // The what text goes only to the log; the agent sees message and, if given, the page elements.
    void retry(const char* what, std::optional<std::string> viewportElements, std::string message) {
        KRTLog::intelligence().debug("\U0001f504 Retrying ({})", {outside::log::Pub(std::string(what))});
        completion(answer(false, std::move(viewportElements), std::move(message)));
    }
    // Records the result first and answers second, so the controller already has the outcome when
    // the agent learns that the run is complete.
    void complete(Controller::Result result) {
        handlers->completionHandler(result);
        completion(answer(true));
    }

    // Splits on the failure reason: none means the agent claims success and faces a single check,
    // while a reason enters the longer failure chain. The object must be owned by a shared_ptr,
    // since shared_from_this fails otherwise, and the copy in each callback keeps the call alive
    // between steps.
    void start() {
        auto me = shared_from_this();
        if (!arguments.failureReason) {
            handlers->prepareForSuccessRetryHandler([me](outside::Result<std::optional<RetryContext>> context) {
                if (!context) return me->completion(context.error());
                if (*context) return me->retry("claimed success without filling new password", (*context)->viewportElements, (*context)->message);
                me->complete(Controller::Result::success());
            });
            return;
        }
        auto reason = *arguments.failureReason;
        handlers->prepareForSignInRetryHandler(reason, [me, reason](outside::Result<std::optional<std::string>> message) {
            // The answer has two layers. An outer error ends the call with that error and records
            // no result; an empty inner optional means no retry is wanted. Hence the double
            // dereference to reach the text.
            if (!message) return me->completion(message.error());
            if (*message) return me->retry("did not attempt to sign in", std::nullopt, **message);
            me->reconsider(reason);
        });
    }

    // Second and third failure steps. The reported reason is questioned before a one-time code
    // retry is considered, so a call that gets a reconsideration message leaves the code request
    // budget untouched.
    void reconsider(FailureReason reason) {
        auto me = shared_from_this();
        handlers->prepareForFailureReasonReconsiderationHandler(reason, [me, reason](outside::Result<std::optional<std::string>> message) {
            if (!message) return me->completion(message.error());
            if (*message) return me->retry("asking agent to reconsider failure reason", std::nullopt, **message);
            me->handlers->prepareForOneTimeCodeRequestRetryHandler(reason, [me, reason](outside::Result<std::optional<RetryContext>> context) {
                if (!context) return me->completion(context.error());
                if (*context) return me->retry("never requested a one-time code", (*context)->viewportElements, (*context)->message);
                // Only reasons accepted by this test pass through the retries that follow a
                // sign-in; the others go directly to the final verdict.
                if (Controller::canRetryAfterSigningIn(reason)) return me->afterSigningIn(reason);
                me->end(reason);
            });
        });
    }

    // Tries the cheaper remedy first: another look at the current page. Only when that yields no
    // message is the page navigated again, and in that case the handler supplies just the new page
    // text while the message is the fixed one from renavigationMessage().
    void afterSigningIn(FailureReason reason) {
        auto me = shared_from_this();
        handlers->prepareForChangePasswordFormRetryHandler([me, reason](outside::Result<std::optional<std::string>> message) {
            if (!message) return me->completion(message.error());
            if (*message) return me->retry("signed in but could not find change password form", std::nullopt, **message);
            me->handlers->prepareForRetryAfterSigningIn([me, reason](outside::Result<std::optional<std::string>> elements) {
                if (!elements) return me->completion(elements.error());
                if (*elements)
                    return me->retry("signed in but could not find change password form \u2014 re-navigating", **elements,
                                     FinishTool::renavigationMessage());
                me->end(reason);
            });
        });
    }

    // Last step, where the reported reason is judged along with its evidence. An accepted verdict
    // ends the run with the agent's reason, a fallback ends it with the reason carried by the
    // verdict, and a retry sends the verdict's message back to the agent.
    void end(FailureReason reason) {
        auto me = shared_from_this();
        handlers->prepareToEndWithFailureReasonHandler(reason, arguments.failureReasonEvidence,
                                                       [me, reason](outside::Result<Controller::FailureReasonVerdict> verdict) {
            if (!verdict) return me->completion(verdict.error());
            switch (verdict->kind()) {
            case Controller::FailureReasonVerdict::Kind::accepted: return me->complete(Controller::Result::failure(reason));
            case Controller::FailureReasonVerdict::Kind::fallback: return me->complete(Controller::Result::failure(verdict->reason()));
            case Controller::FailureReasonVerdict::Kind::retry: return me->retry("supervisor rejected failure reason", std::nullopt, verdict->message());
            }
        });
    }
};

}  // namespace

GenerationSchema KRTPageInteractionAgentFinishToolArguments::generationSchema() {
    // Built once, on the first call, and reused. The field names must match the keys read in
    // fromGeneratedContent().
    static const GenerationSchema schema(
        "FinishToolArguments", "",
        {SchemaField::required("summary",
                               "A succint (1-2 sentence) summary of the steps taken during this password change attempt, including failure "
                               "reasons.",
                               SchemaType::string()),
         SchemaField::optional("failureReason",
                               "The specific reason the password change failed. Omit this field if the password was successfully changed.",
                               outside::lm::GenerableTraits<FailureReason>::schemaType()),
         SchemaField::optional("failureReasonEvidence",
                               "A text sample, quoted VERBATIM from the page, that supports the specified failureReason. REQUIRED for "
                               "`invalidCredentials` and `accountLocked`.",
                               SchemaType::string())});
    return schema;
}

// Only the summary is mandatory, and failing to read it returns the error. The two other fields
// stay empty when the content yields no value, and an empty failureReason is what start() takes as
// a claim of success.
outside::Result<KRTPageInteractionAgentFinishToolArguments> KRTPageInteractionAgentFinishToolArguments::fromGeneratedContent(
    const GeneratedContent& content) {
    auto summary = content.required<std::string>("summary");
    if (!summary) return std::move(summary).error();
    KRTPageInteractionAgentFinishToolArguments arguments{std::move(*summary), std::nullopt, std::nullopt};
    if (auto reason = content.optional<FailureReason>("failureReason")) arguments.failureReason = *reason;
    if (auto evidence = content.optional<std::string>("failureReasonEvidence")) arguments.failureReasonEvidence = *evidence;
    return arguments;
}

// The handlers move into one shared constant set, so each call copies a pointer instead of the
// closures.
FinishTool::KRTPageInteractionAgentFinishTool(std::string usageDescription, Handlers handlers)
    : usageDescription_(std::move(usageDescription)), handlers_(std::make_shared<const Handlers>(std::move(handlers))) {}

std::string FinishTool::renavigationMessage() {
    return "IMPORTANT: the page has been navigated to the password change URL. Look VERY CAREFULLY for anything that probably leads to "
           "a password change form on this page; it could be hiding in plain sight. Use alternate approaches you have not tried yet. DO "
           "NOT call `" +
           std::string(kName) + "` immediately.";
}

// Logs before the arguments are moved into the call; describing them afterwards would read
// moved-from strings. The queued closure owns the call until start() has handed shared copies to
// the handlers' callbacks.
void FinishTool::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, describe(arguments));
    auto call = std::make_shared<Call>();
    call->handlers = handlers_;
    call->arguments = std::move(arguments);
    // The handlers touch the controller: their work and the answer run on the main queue.
    call->completion = [completion](outside::Result<outside::lm::ToolOutput> output) { completion(std::move(output)); };
    dispatch::Queue::main()->async([call] { call->start(); });
}

// The controller's handlers. Each holds the controller weakly: once it is gone no retry
// applies, and the ending handler accepts the reason as reported.
namespace {

using ControllerPtr = Controller::Impl::ControllerPtr;
using WeakController = Controller::Impl::WeakController;

}  // namespace

// Reads the page text once it has settled and stores it in the shared state before calling done,
// so code run from done sees state that matches the text it receives. The callback holds the
// controller strongly until extraction ends; on an error the state is left as it was.
void Controller::Impl::refreshElementText(const ControllerPtr& self, outside::webengine::WebView& webView,
                                          std::function<void(outside::Result<std::string>)> done) {
    self->extractSettledElementText(webView, [self, done](outside::Result<KRTElementTextResult> text) {
        if (!text) return done(text.error());
        self->elementTextState()->update(*text, std::nullopt, self->originatorName());
        done(text->content());
    });
}

// Wires the controller to the tool. An empty answer from a retry handler means "carry on", so a
// missing controller, web view or delegate lets the finish attempt proceed instead of blocking it.
std::shared_ptr<outside::lm::Tool> Controller::Impl::makeFinishTool(const ControllerPtr& controller) {
    WeakController weak = controller;
    FinishTool::Handlers h;
    h.completionHandler = [weak](Result result) {
        // If the controller is gone the result is dropped, yet the agent still gets its complete
        // answer from Call::complete().
        if (auto self = weak.lock()) recordFinishResult(self, result);
    };

    h.prepareForSuccessRetryHandler = [weak](FinishTool::ContextAnswer done) {
        auto self = weak.lock();
        auto webView = self ? self->webView_.lock() : nullptr;
        auto delegate = self ? self->retryDelegate() : nullptr;
        if (!webView || !delegate) return done(std::optional<RetryContext>());
        if (self->remainingSuccessRetryCount_ == 0) return done(std::optional<RetryContext>());
        // Spent before the outcome is known, so this budget counts checked success claims rather
        // than retries given. With a count of 1, the first claim brings it to 0 and the next one
        // is let through by the test above, which also keeps the count from going below zero.
        --self->remainingSuccessRetryCount_;
        // Both signs are needed to accept the claim without a page read: the new password was
        // filled automatically and the delegate reports filled login credentials. If either is
        // missing, the delegate is asked for a message.
        if (self->elementTextState_->didAutoFillNewPassword && delegate->hasFilledLoginCredentials()) return done(std::optional<RetryContext>());
        refreshElementText(self, *webView, [weak, done](outside::Result<std::string> elements) {
            if (!elements) return done(elements.error());
            // The controller is locked again because it may have gone away while the page was
            // being read; the same pattern follows the other asynchronous waits below.
            auto self = weak.lock();
            auto delegate = self ? self->retryDelegate() : nullptr;
            if (!delegate) return done(std::optional<RetryContext>());
            // The elements are copied into the callback because the result that holds them ends
            // with this closure, while the delegate may answer later.
            delegate->messageForFinishToolRetryAfterSuccess(*elements, [elements = *elements, done](std::optional<std::string> message) {
                if (!message) return done(std::optional<RetryContext>());
                done(std::optional(RetryContext{elements, *message}));
            });
        });
    };

    h.prepareForSignInRetryHandler = [weak](FailureReason reason, FinishTool::TextAnswer done) {
        auto self = weak.lock();
        auto webView = self ? self->webView_.lock() : nullptr;
        // A non-null webView implies a non-null self, which the dereferences below rely on.
        if (!webView || !Controller::canRetrySignIn(reason)) return done(std::optional<std::string>());
        const auto& state = *self->elementTextState_;
        const char* skip = nullptr;
        // Any one of these conditions rules out the retry, and only the first match is logged. A
        // filled password or one-time code counts as a sign-in attempt, so a message about not
        // having tried would not apply.
        if (state.didAutoFillCurrentPassword) skip = "\u26d4\ufe0f Skipping sign-in retry \u2014 agent already filled current password";
        else if (state.didAutoFillOneTimeCode) skip = "\u26d4\ufe0f Skipping sign-in retry \u2014 agent already filled one-time code";
        else if (state.remainingSignInRetries == 0) skip = "\u26d4\ufe0f Skipping sign-in retry \u2014 no more attempts left";
        else if (self->hasBegunJudgingFailureReasons_) skip = "\u26d4\ufe0f Skipping sign-in retry \u2014 already began judging failure reasons";
        if (skip) {
            KRTLog::intelligence().notice(skip);
            return done(std::optional<std::string>());
        }
        refreshElementText(self, *webView, [weak, done](outside::Result<std::string> elements) {
            if (!elements) return done(elements.error());
            auto self = weak.lock();
            auto delegate = self ? self->retryDelegate() : nullptr;
            if (!delegate) return done(std::optional<std::string>());
            // The run's state is held here: a retry given after the controller went away still spends its budget.
            delegate->messageForFinishToolRetryAfterUnableToSignIn(*elements, [state = self->elementTextState_, done](std::optional<std::string> message) {
                // Only a message that is really given costs an attempt; when the delegate
                // declines, the budget stays whole for a later call.
                if (message) --state->remainingSignInRetries;
                done(message);
            });
        });
    };

    h.prepareForFailureReasonReconsiderationHandler = [weak](FailureReason reason, FinishTool::TextAnswer done) {
        auto self = weak.lock();
        if (!self) return done(std::optional<std::string>());
        auto& state = *self->elementTextState_;
        if (state.remainingFailureReasonReconsiderations == 0) {
            KRTLog::intelligence().notice("\u26d4\ufe0f Skipping failure reason reconsideration \u2014 no more attempts left");
            return done(std::optional<std::string>());
        }
        // Text is chosen only when the reported reason conflicts with what the run has recorded.
        // For example, unableToFindChangePasswordForm with no current password filled gets the
        // first text, and a budget of 1 drops to 0; if the agent repeats that reason, this handler
        // no longer objects. Other reasons pass without using the budget.
        const char* text = nullptr;
        if (reason == FailureReason::unableToFindChangePasswordForm) {
            if (!state.didAutoFillCurrentPassword) text = kReconsiderChangePasswordForm;
        } else if (reason == FailureReason::unableToSignInWithOneTimeCode) {
            // Either a filled code or having entered the one-time code phase supports the reported
            // reason, so one of them is enough to let it stand.
            if (!state.didAutoFillOneTimeCode && !state.didEnterOneTimeCodePhase) text = kReconsiderOneTimeCode;
        }
        if (!text) return done(std::optional<std::string>());
        --state.remainingFailureReasonReconsiderations;
        done(std::optional(std::string(text) + std::string(FinishTool::kName) + "` again with the correct `failureReason`."));
    };

    h.prepareForOneTimeCodeRequestRetryHandler = [weak](FailureReason reason, FinishTool::ContextAnswer done) {
        auto self = weak.lock();
        auto webView = self ? self->webView_.lock() : nullptr;
        auto delegate = self ? self->retryDelegate() : nullptr;
        // Order matters here: the delegate is tested for null before it is asked whether a retry
        // is possible. Reasons other than a failed one-time code sign-in leave at this point
        // without a page read.
        if (!webView || reason != FailureReason::unableToSignInWithOneTimeCode || !delegate ||
            !delegate->canRetryAfterNeverRequestingOneTimeCode())
            return done(std::optional<RetryContext>());
        if (self->elementTextState_->remainingOneTimeCodeRequestRetries == 0) {
            KRTLog::intelligence().notice("\u26d4\ufe0f Skipping one-time code request retry \u2014 no more attempts left");
            return done(std::optional<RetryContext>());
        }
        refreshElementText(self, *webView, [weak, done](outside::Result<std::string> elements) {
            if (!elements) return done(elements.error());
            auto self = weak.lock();
            auto delegate = self ? self->retryDelegate() : nullptr;
            if (!delegate) return done(std::optional<RetryContext>());
            delegate->messageForFinishToolRetryAfterNeverRequestingOneTimeCode(
                *elements, [state = self->elementTextState_, elements = *elements, done](std::optional<std::string> message) {
                    if (!message) return done(std::optional<RetryContext>());
                    --state->remainingOneTimeCodeRequestRetries;
                    done(std::optional(RetryContext{elements, *message}));
                });
        });
    };

    h.prepareForChangePasswordFormRetryHandler = [weak](FinishTool::TextAnswer done) {
        auto self = weak.lock();
        auto webView = self ? self->webView_.lock() : nullptr;
        if (!webView) return done(std::optional<std::string>());
        if (self->elementTextState_->remainingChangePasswordFormRetries == 0) {
            KRTLog::intelligence().notice("\u26d4\ufe0f Skipping change-password-form retry \u2014 no more attempts left");
            return done(std::optional<std::string>());
        }
        // Once judging of failure reasons has begun, this retry is off even if attempts remain, so
        // the call moves on without the wait.
        if (self->hasBegunJudgingFailureReasons_) {
            KRTLog::intelligence().notice("\u26d4\ufe0f Skipping change-password-form retry \u2014 already began judging failure reasons");
            return done(std::optional<std::string>());
        }
        // Cancelling the run ends the wait with the cancellation error.
        sleepUnlessCancelled(self->runCancellation_, kChangePasswordFormRetryDelay, [weak, done](bool elapsed) {
            if (!elapsed) return done(KRTTaskCancellation::error());
            // The run may have lost its controller or web view during the wait, so both are looked
            // up afresh before the page is read.
            auto self = weak.lock();
            auto webView = self ? self->webView_.lock() : nullptr;
            if (!webView) return done(std::optional<std::string>());
            refreshElementText(self, *webView, [weak, done](outside::Result<std::string> elements) {
                if (!elements) return done(elements.error());
                auto self = weak.lock();
                auto delegate = self ? self->retryDelegate() : nullptr;
                if (!delegate) return done(std::optional<std::string>());
                // The recently clicked signatures go along with the fresh page text, so the
                // delegate can take into account what the agent already tried when it writes the
                // message.
                delegate->messageForFinishToolRetryAfterCannotFindChangePasswordForm(
                    *elements, self->elementTextState_->recentlyClickedSignatures,
                    [state = self->elementTextState_, done](std::optional<std::string> message) {
                        if (message) --state->remainingChangePasswordFormRetries;
                        done(message);
                    });
            });
        });
    };

    h.prepareForRetryAfterSigningIn = [weak](FinishTool::TextAnswer done) {
        auto self = weak.lock();
        if (!self) return done(std::optional<std::string>());
        auto webView = self->webView_.lock();
        auto delegate = self->retryDelegate();
        const char* skip = nullptr;
        if (!webView) skip = "\u26d4\ufe0f Skipping retry \u2014 webView is nil";
        else if (!delegate) skip = "\u26d4\ufe0f Skipping retry \u2014 retryDelegate is nil";
        else if (self->hasBegunJudgingFailureReasons_) skip = "\u26d4\ufe0f Skipping retry \u2014 already began judging failure reasons";
        if (skip) {
            KRTLog::intelligence().notice(skip);
            return done(std::optional<std::string>());
        }
        if (!delegate->canRetryNavigation()) return done(std::optional<std::string>());
        // Navigation has to start before the extraction below, which is meant to read the page
        // being navigated to and not the one the agent gave up on.
        delegate->startNavigationToURLForRetry();
        std::weak_ptr<outside::webengine::WebView> weakView = webView;
        // Extraction is called directly instead of through refreshElementText(), because that
        // would store the text before its URL could be checked. A result without a URL must leave
        // the shared state unchanged.
        self->extractSettledElementText(*webView, [weak, weakView, done](outside::Result<KRTElementTextResult> text) {
            if (!text) return done(text.error());
            auto self = weak.lock();
            if (!self) return done(std::optional<std::string>());
            if (!text->url()) {
                // The committed URL is looked up just for the log, where it is written hashed; the
                // web view is held weakly, so it may be gone and "nil" is logged instead.
                auto view = weakView.lock();
                std::string committed = "nil";
                if (view) {
                    if (auto url = lumora_committedURL(*view)) committed = url->absoluteString();
                }
                KRTLog::intelligence().notice("\u26d4\ufe0f Skipping retry \u2014 text result had nil URL; committedURL: {}", {Hashed(committed)});
                return done(std::optional<std::string>());
            }
            // The newly loaded page gets one form retry of its own, whatever was left before. If
            // the budget had dropped to 0 on the old page, it is 1 again, so a later finish call
            // can go through the wait and the second look once more.
            self->elementTextState_->remainingChangePasswordFormRetries = 1;
            self->elementTextState_->update(*text, std::nullopt, self->originatorName());
            done(std::optional(text->content()));
        });
    };

    h.prepareToEndWithFailureReasonHandler = [weak](FailureReason reason, std::optional<std::string> evidence,
                                                    FinishTool::Answer<FailureReasonVerdict> done) {
        auto self = weak.lock();
        if (!self) return done(FailureReasonVerdict::accepted());
        // Hands over the evidence and the answer callback; the verdict given to done decides in
        // Call::end() whether the run ends or the agent continues.
        self->judgeFailureReason(reason, std::move(evidence), std::move(done));
    };

    return std::make_shared<FinishTool>("Call this tool when you have finished or cannot complete the password change.", std::move(h));
}
