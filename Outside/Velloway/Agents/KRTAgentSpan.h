// Spans of an agent run: a named stretch of work (a settle wait, a supervisor check) that an
// agent's owner times and ends with an outcome record. A pending span starts its clock when it
// is made; complete() gives the finished span, which the owner adds to the agent's metrics.
//
// Plain values; any thread. Times are read from the dispatch clock, so tests drive them.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

// The outcome record of a span: encodable, with one line for the log. Its encoded form is a keyed
// record whose members the metrics' encoder writes in the record's order.
class KRTAgentSpanOutcome {
public:
    using Record = std::vector<std::pair<std::string, outside::Value>>;
    virtual ~KRTAgentSpanOutcome() = default;
    virtual Record encoded() const = 0;
    virtual std::string spanLogDescription() const = 0;
};

class KRTAgentSpan {
public:
    class Kind {
    public:
        explicit Kind(std::string rawValue) : rawValue_(std::move(rawValue)) {}
        const std::string& rawValue() const { return rawValue_; }
        bool operator==(const Kind&) const = default;

    private:
        std::string rawValue_;
    };

    class Pending {
    public:
        Pending(Kind kind, std::optional<std::int64_t> turnIndex = {}, std::optional<std::string> toolCallID = {},
                std::optional<std::int64_t> attempt = {});
        const Kind& kind() const { return kind_; }
        // The time since the span began.
        outside::dispatch::Duration elapsed() const;
        KRTAgentSpan complete(const KRTAgentSpanOutcome& outcome) const;

    private:
        friend class KRTAgentSpan;
        Kind kind_;
        std::optional<std::int64_t> turnIndex_;
        std::optional<std::string> toolCallID_;
        std::optional<std::int64_t> attempt_;
        outside::dispatch::TimePoint start_;
    };

    // A pending span for one outcome type, as a recorder's beginSpan(kind, outcome) gives it: it
    // completes only with an `Outcome`.
    template <std::derived_from<KRTAgentSpanOutcome> Outcome>
    class PendingFor : public Pending {
    public:
        explicit PendingFor(Pending pending) : Pending(std::move(pending)) {}
        KRTAgentSpan complete(const Outcome& outcome) const { return Pending::complete(outcome); }
    };

    const Kind& kind() const { return kind_; }
    const std::optional<std::int64_t>& turnIndex() const { return turnIndex_; }
    const std::optional<std::string>& toolCallID() const { return toolCallID_; }
    const std::optional<std::int64_t>& attempt() const { return attempt_; }
    outside::dispatch::Duration duration() const { return duration_; }
    const KRTAgentSpanOutcome::Record& outcome() const { return outcome_; }
    const std::string& outcomeDescription() const { return outcomeDescription_; }

    // "1.250s", "12ms": a duration as the log shows it.
    static std::string description(outside::dispatch::Duration duration);

    // The span as a value (its outcome a dictionary, so in key order); the metrics' encoder
    // writes the outcome's members in their own order.
    outside::Value toValue() const;
    bool operator==(const KRTAgentSpan&) const = default;

private:
    KRTAgentSpan(const Pending& pending, outside::dispatch::Duration duration, KRTAgentSpanOutcome::Record outcome, std::string outcomeDescription);
    Kind kind_;
    std::optional<std::int64_t> turnIndex_;
    std::optional<std::string> toolCallID_;
    std::optional<std::int64_t> attempt_;
    outside::dispatch::Duration duration_{0};
    KRTAgentSpanOutcome::Record outcome_;
    std::string outcomeDescription_;
};

// What begins spans and keeps the completed ones. addSpanToMetrics() takes what produces the
// span: a recorder that keeps nothing does not call it.
class KRTAgentSpanRecorder {
public:
    virtual ~KRTAgentSpanRecorder() = default;
    // Begins a span of `kind` whose outcome is an `Outcome`, named by its type:
    // beginSpan(kind, std::type_identity<SettleWaitOutcome>{}). A C++ virtual function cannot be
    // a template, so recorders override the untyped step below, which every typed call goes
    // through; a recorder that overrides it brings this form back with
    // `using KRTAgentSpanRecorder::beginSpan;`.
    template <std::derived_from<KRTAgentSpanOutcome> Outcome>
    KRTAgentSpan::PendingFor<Outcome> beginSpan(const KRTAgentSpan::Kind& kind, std::type_identity<Outcome>) {
        return KRTAgentSpan::PendingFor<Outcome>(beginSpan(kind));
    }
    virtual KRTAgentSpan::Pending beginSpan(const KRTAgentSpan::Kind& kind) = 0;
    virtual void addSpanToMetrics(const std::function<KRTAgentSpan()>& span) = 0;
};
