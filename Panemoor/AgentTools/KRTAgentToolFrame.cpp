#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace KRTAgentTools {

void logToolInvoked(std::string_view toolName, const std::string& argumentsDescription) {
    Velloway::intelligenceLog().debug("Tool invoked: {}; {}", {outside::log::Pub(toolName), outside::log::Priv(argumentsDescription)});
}

void logToolInvoked(std::string_view toolName, std::initializer_list<std::pair<std::string_view, outside::log::Arg>> fields) {
    // Each field is rendered on its own, with its own privacy, so a line takes any number of
    // them; the joined text is then already redacted as the log would write it.
    std::string rendered;
    for (const auto& [key, value] : fields) rendered += outside::log::render("; " + std::string(key) + "={}", {value});
    Velloway::intelligenceLog().debug("Tool invoked: {}{}", {outside::log::Pub(toolName), outside::log::Pub(std::move(rendered))});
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
