/*
 * Turns each request into a small copied Request and runs it on the supplier's queue, where it
 * picks a source of codes and answers once through callbacks. The decision tries a generated code,
 * then a code already delivered, and otherwise waits for delivery, possibly racing that wait
 * against a question to the user. Both the wait and the question run under a time limit and hand
 * back a function that stops them early. Overlapping requests share the supplier's state: the page
 * of the last question, and the asking function, which is cleared when the user lets a question
 * time out. That state has no lock, so everything that touches it has to stay on the supplier's
 * queue.
 */
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeOneTimeCodeSupplier.h"

#include <array>
#include <cstdio>
#include <utility>
#include <variant>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/URLPageAddressExtras.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeRunState.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

const outside::log::Handle& supplierLog() { return KRTLog::automaticPasswordChange(); }
outside::dispatch::QueuePtr supplierQueue() { return outside::dispatch::Queue::main(); }

// Formats seconds for the log: 12.34 with precision 1 gives "12.3", and 30 with precision 6 gives
// "30.000000". Output longer than 63 characters would be cut by the buffer size, not overflow it.
std::string supplierFixed(double value, int precision) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    return buffer;
}

// The order must match the Source enum, because the enum value is used as the index in one
// direction and the index is cast to the enum in the other. "manuallyEntered" sits at index 3, as
// does its enum case. A new case needs its text at the same position here and a larger array size.
constexpr std::array<std::string_view, 6> kSourceRawValues = {"alreadyDelivered", "delivered", "staleDelivered",
                                                              "manuallyEntered", "generatedFromSeed", "none"};
// Tied by position to the Resolution enum in the same way: "cancelled" is index 2 in both.
constexpr std::array<std::string_view, 4> kResolutionRawValues = {"answered", "unanswered", "cancelled", "unknown"};

// Linear search that casts the index of the match to the enum, so the table must list the cases in
// declaration order from 0. Text that differs in any way, including case, gives no value.
template <class Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<std::string_view, N>& rawValues, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (rawValues[i] == raw) return static_cast<Enum>(i);
    return std::nullopt;
}

// The function-local static is built on first use, and later calls return a reference to the same
// object.
const KRTAgentSpan::Kind& oneTimeCodeSpanKind() {
    static const KRTAgentSpan::Kind kind("oneTimeCode");
    return kind;
}
const KRTAgentSpan::Kind& manualEntrySpanKind() {
    static const KRTAgentSpan::Kind kind("oneTimeCodeManualEntry");
    return kind;
}

// A code the system delivered, or one the user typed.
struct ResolvedOneTimeCode {
    // A pointer here is non-null, since the code that fills it turns a null code into an empty
    // optional first. The alternative also tells decide what to do next: a delivered code must
    // still be consumed, a typed one has nothing to consume.
    std::variant<XJAutoFillOneTimeCodePtr, std::string> value;
};
using ResolvedOneTimeCodeCompletion = std::function<void(std::optional<ResolvedOneTimeCode>)>;
using SupplierCodeCompletion = std::function<void(XJAutoFillOneTimeCodePtr)>;

// Runs a completion at most once, and tells whether it ran.
template <class... Args>
struct SupplierOnce {
    std::function<void(Args...)> completion;
    // Read directly by the callbacks below, which skip logs and span records when a stop has
    // already answered.
    bool done = false;
    void operator()(Args... args) {
        if (done) return;
        // Set before the call, so a completion that leads back here, as a stop function can, finds
        // it set and returns.
        done = true;
        // Moved to a local so that what the completion captured is released when the call returns,
        // not when the last holder of this object goes away. Those captures can lead back to the
        // race in waitOrAsk, which would otherwise stay in a reference cycle.
        auto c = std::move(completion);
        c(std::move(args)...);
    }
};

using Source = OneTimeCodeOutcome::Source;
using Resolution = OneTimeCodeManualEntryOutcome::Resolution;

}  // namespace

// A value outside the table makes at() throw instead of reading past its end.
std::string_view OneTimeCodeOutcome::rawValue(Source source) { return kSourceRawValues.at(static_cast<std::size_t>(source)); }
std::optional<OneTimeCodeOutcome::Source> OneTimeCodeOutcome::sourceFromRawValue(std::string_view raw) {
    return fromRawValue<Source>(kSourceRawValues, raw);
}
KRTAgentSpanOutcome::Record OneTimeCodeOutcome::encoded() const { return {{"source", outside::Value(std::string(rawValue(source_)))}}; }
std::string OneTimeCodeOutcome::spanLogDescription() const { return std::string(rawValue(source_)); }

std::string_view OneTimeCodeManualEntryOutcome::rawValue(Resolution resolution) {
    return kResolutionRawValues.at(static_cast<std::size_t>(resolution));
}
std::optional<OneTimeCodeManualEntryOutcome::Resolution> OneTimeCodeManualEntryOutcome::resolutionFromRawValue(std::string_view raw) {
    return fromRawValue<Resolution>(kResolutionRawValues, raw);
}
KRTAgentSpanOutcome::Record OneTimeCodeManualEntryOutcome::encoded() const {
    return {{"resolution", outside::Value(std::string(rawValue(resolution_)))}, {"budgetMs", outside::Value(budgetMs_)}};
}
std::string OneTimeCodeManualEntryOutcome::spanLogDescription() const {
    // For example, a question answered under a 60 second budget reads "answered of 60000ms". The
    // number is the time allowed, not the time used.
    return std::string(rawValue(resolution_)) + " of " + std::to_string(budgetMs_) + "ms";
}

struct KRTAutomaticPasswordChangeOneTimeCodeSupplier::Request {
    // A strong reference: each callback that copies the request keeps the supplier alive until it
    // is released.
    std::shared_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier> supplier;
    outside::URL url;
    std::int64_t classification = 0;

    // The first usable delivered code later than `earliest`.
    XJAutoFillOneTimeCodePtr findDeliveredCode(const std::optional<outside::Date>& earliest) const {
        const auto& provider = supplier->provider_;
        if (!provider) return nullptr;
        // The provider's order decides: the first match is returned, not the newest one. Null
        // entries and codes with a non-empty money amount are passed over.
        for (const auto& code : provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({url}, classification)) {
            if (!code) continue;
            if (code->displayMoneyAmount() && !code->displayMoneyAmount()->empty()) continue;
            // Strictly later, so a code stamped exactly at `earliest` is rejected. The stale wait
            // in decide relies on this: it passes the old code's own timestamp and so cannot get
            // the same code back. Without a date, the first usable code is taken.
            if (!earliest || code->timestamp() > *earliest) return code;
        }
        return nullptr;
    }

    // Needs a provider. Callers meet this because the codes they pass came from it.
    void consume(const XJAutoFillOneTimeCodePtr& code) const { supplier->provider_->consumeOneTimeCode(code, true); }

    // Needs a generator, so callers check for one first. The clock is read at the moment of
    // answering, so a fallback after a long wait gives the code for that moment and not for the
    // start of the request.
    std::optional<std::string> generatedCode() const {
        return supplier->snapshottedGenerator_->codeForDate(outside::dispatch::wallNow());
    }

    // Waits up to `limit` seconds for a delivered code; the returned function stops
    // waiting (answering nothing, without a log).
    KRTCancelWork waitForDeliveredCode(std::optional<outside::Date> earliest, double limit, SupplierCodeCompletion completion) const {
        const auto& provider = supplier->provider_;
        if (!provider) {
            completion(nullptr);
            return {};
        }
        // Opened before the first look, so there is no gap between looking and listening in which
        // a new code could go unnoticed.
        auto changes = std::make_shared<outside::plinthor::AsyncSequence<std::monostate>>(provider->deliveredCodesDidChange());
        // With a code at hand, the completion runs before this method returns and the caller gets
        // an empty stop function. Callers must therefore be ready for an answer before they have
        // stored the result, as waitOrAsk is.
        if (auto code = findDeliveredCode(earliest)) {
            changes->cancel();
            completion(std::move(code));
            return {};
        }
        provider->requestContentRefresh();
        // Shared by the timeout's callback and the returned stop function, so whichever comes
        // first gives the one answer.
        auto once = std::make_shared<SupplierOnce<XJAutoFillOneTimeCodePtr>>(SupplierOnce<XJAutoFillOneTimeCodePtr>{std::move(completion)});
        // How a stop ends the wait itself: the time limit then holds nothing of the supplier.
        auto endWait = std::make_shared<std::function<void(outside::Result<XJAutoFillOneTimeCodePtr>)>>();
        auto self = *this;
        performWithTimeout<XJAutoFillOneTimeCodePtr>(
            limit, supplierQueue(),
            [self, changes, earliest, endWait](std::function<void(outside::Result<XJAutoFillOneTimeCodePtr>)> done) -> KRTCancelWork {
                *endWait = done;
                auto look = std::make_shared<std::function<void()>>();
                // The loop refers to itself weakly, because a strong reference inside its own
                // closure would keep it alive forever. The function returned at the end of this
                // block holds the lasting strong one.
                std::weak_ptr<std::function<void()>> weakLook = look;
                *look = [self, changes, earliest, done, weakLook] {
                    // Each call takes one change, looks again, and asks for the next change only
                    // if no usable code was found. A change may concern a code that is too old or
                    // carries an amount, so a change alone does not end the wait.
                    changes->next([self, earliest, done, weakLook](std::monostate) {
                        if (auto code = self.findDeliveredCode(earliest)) return done(std::move(code));
                        if (auto again = weakLook.lock()) (*again)();
                    });
                };
                (*look)();
                // Holding `look` here is what keeps the loop able to continue: once this function
                // is released, the weak reference fails to lock and no further change is
                // requested.
                return [changes, look] { changes->cancel(); };
            },
            [once, changes](outside::Result<XJAutoFillOneTimeCodePtr> result) {
                changes->cancel();
                // After a stop, the answer has already been given, so the error that ends the wait
                // must not be logged as a failure.
                if (once->done) return;
                if (result) return (*once)(std::move(result).value());
                if (KRTTimeoutError::is(result.error())) supplierLog().notice("The OS did not supply a one-time code in time");
                else supplierLog().error("Asking the OS for a one-time code failed unexpectedly: {}", {outside::log::Pub(loggerDescription(result.error()))});
                (*once)(nullptr);
            });
        // The order matters: the null answer goes first, which marks `once` as done, and only then
        // is the wait ended with an error, which the callback above ignores. Exchanging `endWait`
        // with null means a second stop finds nothing to end and the stored callback is let go.
        return [once, changes, endWait] {
            changes->cancel();
            (*once)(nullptr);
            if (auto end = std::exchange(*endWait, nullptr))
                end(outside::Error(std::string(KRTAutomaticPasswordChangeOneTimeCodeSupplier::cancellationErrorDomain), 1));
        };
    }

    // Puts the question to the user; the returned function withdraws it.
    KRTCancelWork askUser(double budget, std::function<void(outside::Result<std::optional<std::string>>)> completion) const {
        // With nobody to ask, the answer is a success without a code, not an error.
        if (!supplier->askUserForOneTimeCode) {
            completion(std::optional<std::string>());
            return {};
        }
        // Noted before the question is put, so an overlapping or later request for this page finds
        // it and only waits for delivery, however this question ends.
        supplier->pageOfLastAskForOneTimeCode_ = lumora_removingUserPasswordQueryAndFragment(url);
        std::optional<KRTAgentSpan::PendingFor<OneTimeCodeManualEntryOutcome>> span;
        if (auto recorder = supplier->spanRecorder.lock()) span = recorder->beginSpan(manualEntrySpanKind(), std::type_identity<OneTimeCodeManualEntryOutcome>{});
        // The cast drops any fraction of a millisecond: a budget of 45.5 seconds is recorded as
        // 45500.
        const auto budgetMs = static_cast<std::int64_t>(budget * 1000);
        auto once = std::make_shared<SupplierOnce<outside::Result<std::optional<std::string>>>>(
            SupplierOnce<outside::Result<std::optional<std::string>>>{std::move(completion)});
        auto weakSupplier = std::weak_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier>(supplier);
        // Records how the question ended. It does nothing if no span was begun, or if the supplier
        // or its recorder has gone by then.
        auto finish = [weakSupplier, span, budgetMs](Resolution resolution) {
            auto s = weakSupplier.lock();
            if (!s || !span) return;
            if (auto recorder = s->spanRecorder.lock()) recorder->addSpanToMetrics([&] { return span->complete(OneTimeCodeManualEntryOutcome(resolution, budgetMs)); });
        };
        // A copy, so clearing the supplier's own function on a timeout does not destroy the one
        // this question is using.
        auto ask = supplier->askUserForOneTimeCode;
        // Shared because it is filled only when the question is put, while the stop function
        // returned below needs to reach it later.
        auto withdraw = std::make_shared<KRTCancelWork>();
        performWithTimeout<std::string>(
            budget, supplierQueue(),
            [ask, withdraw](std::function<void(outside::Result<std::string>)> done) -> KRTCancelWork {
                *withdraw = ask(std::move(done));
                return *withdraw;
            },
            [once, finish, weakSupplier](outside::Result<std::string> result) {
                // The question was withdrawn and its end already recorded, so a late result is
                // dropped.
                if (once->done) return;
                if (result) {
                    finish(Resolution::answered);
                    return (*once)(std::optional<std::string>(std::move(result).value()));
                }
                if (KRTTimeoutError::is(result.error())) {
                    supplierLog().notice("The user did not supply a one-time code in time");
                    finish(Resolution::unanswered);
                    // A user who let one question run out is not asked again by later requests, on
                    // this page or another, until the function is set anew. They take the path in
                    // waitOrAsk that only waits for delivery.
                    if (auto s = weakSupplier.lock()) s->askUserForOneTimeCode = nullptr;
                    return (*once)(std::optional<std::string>());
                }
                // Cancellation can come from this supplier's own withdrawal or from the password
                // change as a whole. Both are recorded as cancelled and passed on as errors,
                // without an error log.
                if (result.error().domain == KRTAutomaticPasswordChangeOneTimeCodeSupplier::cancellationErrorDomain ||
                    isAutomaticPasswordChangeCancellation(result.error())) {
                    finish(Resolution::cancelled);
                    return (*once)(std::move(result).error());
                }
                supplierLog().error("Asking the user for a one-time code failed unexpectedly: {}", {outside::log::Pub(loggerDescription(result.error()))});
                finish(Resolution::unknown);
                (*once)(std::move(result).error());
            });
        return [once, finish, withdraw] {
            // Once the question has ended, withdrawing it does nothing, so callers may keep and
            // call this function late.
            if (once->done) return;
            if (*withdraw) (*withdraw)();
            finish(Resolution::cancelled);
            (*once)(outside::Error(std::string(KRTAutomaticPasswordChangeOneTimeCodeSupplier::cancellationErrorDomain), 1));
        };
    }

    // No code yet: waits for one, or races the wait against the question to the user.
    void waitOrAsk(ResolvedOneTimeCodeCompletion completion) const {
        const auto page = lumora_removingUserPasswordQueryAndFragment(url);
        // Both sides are reduced in the same way before the comparison, so a page that differs
        // only in its query or fragment counts as already asked. Only the latest page is
        // remembered: after questions on page A and then page B, page A can be asked about again.
        const bool askedOnThisPage = supplier->pageOfLastAskForOneTimeCode_ && *supplier->pageOfLastAskForOneTimeCode_ == page;
        auto delivered = [completion](XJAutoFillOneTimeCodePtr code) {
            completion(code ? std::optional<ResolvedOneTimeCode>(ResolvedOneTimeCode{std::move(code)}) : std::nullopt);
        };
        if (askedOnThisPage) {
            supplierLog().info("Already asked the user for a code on this page; waiting up to {} seconds for delivery instead",
                       {Pub(supplierFixed(supplier->deliveryTimeout, 6))});
            // The stop function is not kept, so this wait ends with a code, its time limit or a
            // failure.
            waitForDeliveredCode(supplier->earliestDate_, supplier->deliveryTimeout, delivered);
            return;
        }
        // Without a way to ask, the whole delivery timeout is spent waiting, not the shorter split
        // used for the race below.
        if (!supplier->askUserForOneTimeCode) {
            supplierLog().info("Waiting up to {} seconds for one-time code delivery...", {Pub(supplierFixed(supplier->deliveryTimeout, 6))});
            waitForDeliveredCode(supplier->earliestDate_, supplier->deliveryTimeout, delivered);
            return;
        }
        supplierLog().info("Waiting up to {} seconds for one-time code delivery, then asking the user for up to {} more...",
                   {Pub(supplierFixed(supplier->automaticDeliveryTimeout, 6)), Pub(supplierFixed(supplier->manualEntryTimeout, 6))});

        // Two children race; the first that gives something wins and the other is stopped.
        struct Race {
            ResolvedOneTimeCodeCompletion completion;
            // Counts the children that have not reported yet. One that ends without a code lowers
            // it and leaves the race open for the other.
            int pending = 2;
            bool settled = false;
            KRTCancelWork stopDelivery;
            KRTCancelWork stopUser;
            bool userSleepCancelled = false;
        };
        auto race = std::make_shared<Race>();
        race->completion = std::move(completion);
        // The children hold the race until it is settled; settling drops what holds them.
        auto childDone = [race](std::optional<ResolvedOneTimeCode> resolved, bool fromDelivery) {
            if (race->settled) return;
            --race->pending;
            // An empty result settles the race only when it is the last one. If delivery gives up
            // first, pending goes from 2 to 1 and the user's answer still counts; if the user then
            // gives nothing, it reaches 0 and the request is answered without a code.
            if (!resolved && race->pending > 0) return;
            // Must be set before the loser is stopped: its stop function reports back here at once
            // with an empty result, and this flag turns that report away.
            race->settled = true;
            race->userSleepCancelled = true;
            // The stop functions hold callbacks that hold the race, so leaving them inside it
            // would form a cycle. Moving them and the completion into locals releases them when
            // this call ends.
            auto stopUser = std::move(race->stopUser);
            auto stopDelivery = std::move(race->stopDelivery);
            auto completion = std::move(race->completion);
            if (resolved) {
                auto& stop = fromDelivery ? stopUser : stopDelivery;
                if (stop) stop();
            }
            completion(std::move(resolved));
        };
        auto self = *this;
        // Delivery keeps running while the user is being asked, so its limit is the sum of both
        // phases. With limits of 20 and 60 seconds, for example, the user is asked at second 20
        // and a delivered code can still win until second 80.
        race->stopDelivery = waitForDeliveredCode(supplier->earliestDate_, supplier->automaticDeliveryTimeout + supplier->manualEntryTimeout,
                                                  [childDone](XJAutoFillOneTimeCodePtr code) {
                                                      childDone(code ? std::optional<ResolvedOneTimeCode>(ResolvedOneTimeCode{std::move(code)}) : std::nullopt, true);
                                                  });
        // The wait can answer before it returns, and then its stop function is stored after
        // settling has already cleared the fields. Clearing it again avoids keeping the race
        // alive, and the user is not asked.
        if (race->settled) {
            race->stopDelivery = nullptr;
            return;
        }
        const auto sleep = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(supplier->automaticDeliveryTimeout));
        supplierQueue()->after(sleep, [self, race, childDone] {
            // The delayed block is not removed from the queue when delivery wins early. It still
            // runs at its time and has to find out here that no question is needed.
            if (race->settled || race->userSleepCancelled) return;
            supplierLog().notice("No one-time code arrived on its own; asking the user");
            auto stopUser = self.askUser(self.supplier->manualEntryTimeout, [childDone](outside::Result<std::optional<std::string>> answer) {
                // An error and a success without a code are treated alike: this child has nothing
                // to give, and the race may go on.
                if (answer && answer.value()) return childDone(ResolvedOneTimeCode{std::move(*answer.value())}, false);
                childDone(std::nullopt, false);
            });
            // If the question was answered before askUser returned, the race may be over, and
            // storing the stop function then would bring back the cycle that settling broke.
            if (!race->settled) race->stopUser = std::move(stopUser);
        });
    }

    // The decision; answers the code and the outcome source.
    void decide(bool expectsGeneratedCode, std::function<void(std::optional<std::string>, Source)> answer) const {
        const bool hasSeed = supplier->snapshottedGenerator_.has_value();
        // A seed is used at once when the field expects a generated code or when there is no
        // provider to wait for. Otherwise it is kept back as the fallback after waiting.
        if (hasSeed && (expectsGeneratedCode || !supplier->provider_)) {
            supplierLog().info("Using TOTP code from snapshotted seed");
            return answer(generatedCode(), Source::generatedFromSeed);
        }
        if (!supplier->provider_) return answer(std::nullopt, Source::none);
        if (auto existing = findDeliveredCode(supplier->earliestDate_)) {
            const auto& threshold = supplier->staleThresholdDate;
            // A code stamped exactly at the threshold counts as current. With a threshold of
            // 12:00:10, a code from 12:00:04 is stale and the log says 6.0 seconds.
            if (threshold && existing->timestamp() < *threshold) {
                supplierLog().info("Existing one-time code (source: {}) was received {} seconds before the last click; waiting longer for a new code",
                           {Pub(existing->source()), Pub(supplierFixed(threshold->secondsSince(existing->timestamp()), 1))});
                auto self = *this;
                // The old code's timestamp becomes the new lower bound, so only a later code ends
                // this wait early. The user is not asked on this path.
                waitForDeliveredCode(existing->timestamp(), supplier->staleWaitTimeout, [self, existing, answer](XJAutoFillOneTimeCodePtr newer) {
                    if (newer) {
                        self.consume(newer);
                        return answer(newer->code(), Source::delivered);
                    }
                    // The old code is consumed only now, when no newer one came. If a newer one
                    // does come, that one alone is consumed.
                    self.consume(existing);
                    answer(existing->code(), Source::staleDelivered);
                });
                return;
            }
            supplierLog().info("Using existing delivered one-time code (source: {})", {Pub(existing->source())});
            consume(existing);
            return answer(existing->code(), Source::alreadyDelivered);
        }
        auto self = *this;
        waitOrAsk([self, answer](std::optional<ResolvedOneTimeCode> resolved) {
            if (resolved) {
                if (auto* typed = std::get_if<std::string>(&resolved->value)) {
                    supplierLog().info("Received manual one-time code from the user");
                    return answer(*typed, Source::manuallyEntered);
                }
                const auto& code = std::get<XJAutoFillOneTimeCodePtr>(resolved->value);
                supplierLog().info("Received one-time code after waiting");
                self.consume(code);
                return answer(code->code(), Source::delivered);
            }
            // Reached when neither delivery nor the user gave a code. The field did not ask for a
            // generated code, but one is still answered if the account has a seed.
            if (self.supplier->snapshottedGenerator_) {
                supplierLog().info("No one-time code was delivered; falling back to TOTP code from snapshotted seed");
                return answer(self.generatedCode(), Source::generatedFromSeed);
            }
            supplierLog().notice("Timed out waiting for one-time code");
            answer(std::nullopt, Source::none);
        });
    }
};

std::shared_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier> KRTAutomaticPasswordChangeOneTimeCodeSupplier::make(std::optional<KRTAutoFillAccountInfo> accountInfo,
                                         std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
                                         std::optional<outside::Date> earliestDate) {
    // Calls new directly because the constructor is private and std::make_shared could not reach
    // it. The shared owner is required: requests call shared_from_this.
    return std::shared_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier>(new KRTAutomaticPasswordChangeOneTimeCodeSupplier(std::move(accountInfo), std::move(provider), std::move(earliestDate)));
}

KRTAutomaticPasswordChangeOneTimeCodeSupplier::KRTAutomaticPasswordChangeOneTimeCodeSupplier(std::optional<KRTAutoFillAccountInfo> accountInfo,
                                                         std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
                                                         std::optional<outside::Date> earliestDate)
    : deliveryTimeout(KRTAutomaticPasswordChangeTimeBudget::oneTimeCodeDeliveryTimeout()),
      automaticDeliveryTimeout(KRTAutomaticPasswordChangeTimeBudget::automaticOneTimeCodeDeliveryTimeout()),
      manualEntryTimeout(KRTAutomaticPasswordChangeTimeBudget::manualOneTimeCodeEntryTimeout()),
      staleWaitTimeout(KRTAutomaticPasswordChangeTimeBudget::oneTimeCodeStaleWaitTimeout()),
      provider_(std::move(provider)),
      earliestDate_(std::move(earliestDate)) {
    // No account, no key and an empty key all leave the generator unset, which the decision reads
    // as having no seed.
    if (accountInfo && accountInfo->snapshottedTOTPBase32EncodedKey && !accountInfo->snapshottedTOTPBase32EncodedKey->empty())
        snapshottedGenerator_ = KRTTOTPGenerator::initWithBase32EncodedKey(*accountInfo->snapshottedTOTPBase32EncodedKey);
}

void KRTAutomaticPasswordChangeOneTimeCodeSupplier::oneTimeCodeForFieldWithMetadata(const KRTFormControlMetadata& metadata, const outside::URL& url, bool expectsGeneratedCode,
                                               std::function<void(std::optional<std::string>, bool)> completion) {
    // Copies what is needed from the arguments, since the references may no longer be valid when
    // the queued block runs.
    Request request{shared_from_this(), url, metadata.oneTimeCodeFieldClassification};
    supplierQueue()->async([request, expectsGeneratedCode, completion = std::move(completion)]() mutable {
        std::optional<KRTAgentSpan::PendingFor<OneTimeCodeOutcome>> span;
        // The span starts when the queued work begins, and only if a recorder is still alive. The
        // request goes on without one otherwise.
        if (auto recorder = request.supplier->spanRecorder.lock()) span = recorder->beginSpan(oneTimeCodeSpanKind(), std::type_identity<OneTimeCodeOutcome>{});
        request.decide(expectsGeneratedCode, [request, span, completion = std::move(completion)](std::optional<std::string> code,
                                                                                               Source source) {
            if (span)
                if (auto recorder = request.supplier->spanRecorder.lock())
                    recorder->addSpanToMetrics([&] { return span->complete(OneTimeCodeOutcome(source)); });
            // The flag is true both for a seed used at once and for one used as the fallback. An
            // empty code comes with false when no source gave anything.
            completion(std::move(code), source == Source::generatedFromSeed);
        });
    });
}
