// A model for the code review agent of validate_extension_tool in tests: each review request gets
// the next verdict of a list (the last one again once the list is used up). A verdict approves,
// rejects with a reason, fails as the model would (the review could not run), or waits until the
// test answers it with `answerHeld`.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

class CodeReviewVerdictsBackend : public outside::lm::LanguageModelBackend {
public:
    struct Verdict {
        enum class Kind { approve, reject, fail, hold } kind = Kind::approve;
        std::string reason;
        // What the review's prompt must hold; a prompt without it fails the review.
        std::optional<std::string> promptContains;
    };
    static Verdict approve() { return {}; }
    static Verdict reject(std::string reason) { return {Verdict::Kind::reject, std::move(reason), std::nullopt}; }
    static Verdict fail() { return {Verdict::Kind::fail, "", std::nullopt}; }
    static Verdict hold() { return {Verdict::Kind::hold, "", std::nullopt}; }

    explicit CodeReviewVerdictsBackend(std::vector<Verdict> verdicts = {approve()}) : verdicts_(std::move(verdicts)) {}

    // The review agents' model on this backend.
    static KRTAgentControllerModel model(const std::shared_ptr<CodeReviewVerdictsBackend>& backend) {
        return KRTAgentControllerModel::custom("scripted review", outside::lm::LanguageModel::make(backend));
    }

    std::string modelName() const override { return "scripted review"; }
    outside::lm::Availability availability() const override { return outside::lm::Availability::available(); }
    std::shared_ptr<outside::lm::ModelRequestHandle> complete(outside::lm::ModelRequest request,
                                                              outside::lm::ModelTurnCompletion completion) override {
        Verdict verdict;
        {
            std::lock_guard lock(mutex_);
            verdict = verdicts_.at(std::min(reviews_, verdicts_.size() - 1));
            ++reviews_;
            if (verdict.kind == Verdict::Kind::hold) {
                held_.emplace_back(std::move(request), std::move(completion));
                return std::make_shared<Waiting>();
            }
        }
        return answer(verdict, std::move(request), std::move(completion));
    }

    std::size_t reviews() const {
        std::lock_guard lock(mutex_);
        return reviews_;
    }
    // Answers the first waiting review with `verdict`.
    void answerHeld(Verdict verdict = approve()) {
        auto first = takeHeld();
        answer(verdict, std::move(first.first), std::move(first.second));
    }

private:
    // A waiting review is answered or dropped by the test alone.
    struct Waiting : outside::lm::ModelRequestHandle {
        void cancel() override {}
    };
    std::pair<outside::lm::ModelRequest, outside::lm::ModelTurnCompletion> takeHeld() {
        std::lock_guard lock(mutex_);
        auto first = std::move(held_.front());
        held_.pop_front();
        return first;
    }
    static std::shared_ptr<outside::lm::ModelRequestHandle> answer(const Verdict& verdict, outside::lm::ModelRequest request,
                                                                  outside::lm::ModelTurnCompletion completion) {
        outside::lm::ScriptedTurn turn;
        turn.expect.promptContains = verdict.promptContains;
        if (verdict.kind == Verdict::Kind::fail) {
            turn.reply.error = outside::lm::LanguageModelErrorCode::ServerError;
        } else {
            turn.reply.content = outside::Value(outside::Value::Dictionary{{"reason", outside::Value(verdict.reason)},
                                                                           {"approved", outside::Value(verdict.kind == Verdict::Kind::approve)}});
        }
        outside::lm::Script script;
        script.turns.push_back(std::move(turn));
        return outside::lm::ScriptedBackend::make(std::move(script))->complete(std::move(request), std::move(completion));
    }

    mutable std::mutex mutex_;
    std::vector<Verdict> verdicts_;
    std::size_t reviews_ = 0;
    std::deque<std::pair<outside::lm::ModelRequest, outside::lm::ModelTurnCompletion>> held_;
};
