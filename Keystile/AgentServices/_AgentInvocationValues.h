// What the agent's listeners put in and read from the messages they answer: an optional error
// as a value (nothing when there is none) and an argument by position (none past the end).
#pragma once

#include <cstddef>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/Invocation.h"

namespace outside::keystile {

inline Value errorValue(const std::optional<Error>& error) { return error ? Value(*error) : Value(); }
inline const Value* argument(const ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? &i.arguments[index] : nullptr;
}

}  // namespace outside::keystile
