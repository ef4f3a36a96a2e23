// What every agent tool of this library shares: a constant name ending in "_tool", a usage
// description for the model, an argument record whose schema is built once, and an invocation
// that writes one "Tool invoked: " line to the intelligence log and answers a tool output.
// Expected failures are answered as the output's text (as a rule "Error: ..."), not thrown.
//
// A tool is an immutable object shared by the sessions it is handed to; it may be called from
// any thread, several calls at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/AgentTools/KRTAgentToolsTooling.h"

namespace KRTAgentTools {

// "Tool invoked: <name>; <arguments>" with the printed arguments private.
void logToolInvoked(std::string_view toolName, const std::string& argumentsDescription);
// "Tool invoked: <name>; key=value; ..." with each value marked as given (at most three).
void logToolInvoked(std::string_view toolName, std::initializer_list<std::pair<std::string_view, outside::log::Arg>> fields);

// One invocation at a time, for a tool whose calls share what they change (the files of the
// extension folder, the words of a capture): calls take their turns in the order they came.
// A call that never answers does not hold the others back for good: its turn ends when it
// drops its completion unanswered, or once it has held the turn for `patience` (its late answer
// still reaches its caller). Shared by a tool value and its copies; any thread.
class InvocationTurns : public std::enable_shared_from_this<InvocationTurns> {
public:
    static constexpr outside::dispatch::Duration kPatience = std::chrono::minutes(5);
    static std::shared_ptr<InvocationTurns> make(outside::dispatch::Duration patience = kPatience) {
        return std::shared_ptr<InvocationTurns>(new InvocationTurns(patience));
    }
    // Calls `work` now, or when the calls before it have answered, with the completion it
    // answers through; that answer hands the turn to the next call.
    void take(outside::lm::ToolCompletion completion, std::function<void(outside::lm::ToolCompletion)> work);

private:
    explicit InvocationTurns(outside::dispatch::Duration patience) : patience_(patience) {}
    void start(std::function<void(std::uint64_t turn)> turn);
    void handOn(std::uint64_t turn);

    const outside::dispatch::Duration patience_;
    std::mutex lock_;
    bool taken_ = false;
    std::uint64_t current_ = 0;  // the number of the turn under way
    std::deque<std::function<void(std::uint64_t)>> waiting_;
};

}  // namespace KRTAgentTools
