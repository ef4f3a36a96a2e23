#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace KRTAgentTools {

void logToolInvoked(std::string_view toolName, const std::string& argumentsDescription) {
    Velloway::intelligenceLog().debug("Tool invoked: {}; {}", {outside::log::Pub(toolName), outside::log::Priv(argumentsDescription)});
}

void logToolInvoked(std::string_view toolName, std::initializer_list<std::pair<std::string_view, outside::log::Arg>> fields) {
    std::string format = "Tool invoked: {}";
    std::vector<outside::log::Arg> args{outside::log::Pub(toolName)};
    for (const auto& [key, value] : fields) {
        format += "; " + std::string(key) + "={}";
        args.push_back(value);
    }
    const auto& log = Velloway::intelligenceLog();
    switch (args.size()) {
    case 1: return log.debug(format, {args[0]});
    case 2: return log.debug(format, {args[0], args[1]});
    case 3: return log.debug(format, {args[0], args[1], args[2]});
    default: return log.debug(format, {args[0], args[1], args[2], args[3]});  // at most three fields are named
    }
}

void InvocationTurns::take(outside::lm::ToolCompletion completion, std::function<void(outside::lm::ToolCompletion)> work) {
    outside::lm::ToolCompletion answered = [self = shared_from_this(), completion = std::move(completion)](auto output) {
        completion(std::move(output));
        self->handOn();
    };
    auto turn = [work = std::move(work), answered = std::move(answered)]() mutable { work(std::move(answered)); };
    {
        std::lock_guard held(lock_);
        if (taken_) {
            waiting_.push_back(std::move(turn));
            return;
        }
        taken_ = true;
    }
    turn();
}

void InvocationTurns::handOn() {
    std::function<void()> next;
    {
        std::lock_guard held(lock_);
        if (waiting_.empty()) {
            taken_ = false;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    next();
}

}  // namespace KRTAgentTools
