// A call of a method of an exported object, as the exported object receives it: the selector,
// the arguments (values; securely coded objects arrive as keyed archives that the method
// decodes with the classes its interface allows) and the reply block when the method has one.
//
// A ReplyBlock answers once. When the last copy is dropped without answering, the caller is
// told (an error in place of the reply), so a forgetful service never leaves a client waiting.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/IPC/Interface.h"

namespace outside::ipc {

class Connection;

class ReplyBlock {
public:
    ReplyBlock() = default;
    ReplyBlock(std::shared_ptr<Connection> connection, std::uint64_t serial);

    explicit operator bool() const { return state_ != nullptr; }
    // Sends the reply arguments. Later calls do nothing.
    void operator()(Value::Array arguments) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string selector;
    Value::Array arguments;
    ReplyBlock reply;  // empty when the method has no reply block
    std::shared_ptr<Connection> connection;
    const Interface::Method* method = nullptr;  // from the exported interface

    const std::vector<std::string>& allowedClasses(std::size_t argumentIndex) const {
        static const std::vector<std::string> none;
        return method && argumentIndex < method->argumentClasses.size() ? method->argumentClasses[argumentIndex] : none;
    }
};

}  // namespace outside::ipc
