#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

#include <atomic>

#include "Outside/Marrowin/Support/KRTLog.h"

namespace KRTAgentTools {

void logToolInvoked(std::string_view toolName, const std::string& argumentsDescription) {
    KRTLog::intelligence().debug("Tool invoked: {}; {}", {outside::log::Pub(toolName), outside::log::Priv(argumentsDescription)});
}

void logToolInvoked(std::string_view toolName, std::initializer_list<std::pair<std::string_view, outside::log::Arg>> fields) {
    // Each field is rendered on its own, with its own privacy, so a line takes any number of
    // them; the joined text is then already redacted as the log would write it.
    std::string rendered;
    for (const auto& [key, value] : fields) rendered += outside::log::render("; " + std::string(key) + "={}", {value});
    KRTLog::intelligence().debug("Tool invoked: {}{}", {outside::log::Pub(toolName), outside::log::Pub(std::move(rendered))});
}

void InvocationTurns::take(outside::lm::ToolCompletion completion, std::function<void(outside::lm::ToolCompletion)> work) {
    auto turn = [self = shared_from_this(), completion = std::move(completion), work = std::move(work)](std::uint64_t number) mutable {
        // Ends the turn once: at the answer, or when every copy of the completion is gone
        // unanswered (the work dropped it; the next turn then starts on a queue of its own, not
        // inside whatever let go of the completion).
        struct Ending {
            std::weak_ptr<InvocationTurns> turns;
            std::uint64_t number;
            std::atomic<bool> ended{false};
            void end() {
                if (ended.exchange(true)) return;
                if (auto strong = turns.lock()) strong->handOn(number);
            }
            ~Ending() {
                if (ended.exchange(true)) return;
                outside::dispatch::Queue::global()->async([turns = turns, number = number] {
                    if (auto strong = turns.lock()) strong->handOn(number);
                });
            }
        };
        auto ending = std::make_shared<Ending>();
        ending->turns = self;
        ending->number = number;
        std::weak_ptr<Ending> late = ending;
        outside::dispatch::Queue::global()->after(self->patience_, [late] {
            if (auto strong = late.lock()) strong->end();
        });
        work([ending, completion = std::move(completion)](auto output) {
            completion(std::move(output));
            ending->end();
        });
    };
    {
        std::lock_guard held(lock_);
        if (taken_) {
            waiting_.push_back(std::move(turn));
            return;
        }
        taken_ = true;
    }
    start(std::move(turn));
}

void InvocationTurns::start(std::function<void(std::uint64_t)> turn) {
    std::uint64_t number;
    {
        std::lock_guard held(lock_);
        number = ++current_;
    }
    turn(number);
}

void InvocationTurns::handOn(std::uint64_t turn) {
    std::function<void(std::uint64_t)> next;
    {
        std::lock_guard held(lock_);
        if (turn != current_) return;  // that turn has already been handed on
        if (waiting_.empty()) {
            taken_ = false;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    start(std::move(next));
}

}  // namespace KRTAgentTools
