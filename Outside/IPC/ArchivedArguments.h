// Securely coded objects as arguments and reply arguments of typed calls. The sender archives
// an object with KeyedArchiver (it travels as a data value); the receiver unarchives it with
// the classes the interface allows in that position, so a peer cannot make it build objects
// of any other class.
//
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Interface.h"
#include "Outside/IPC/Invocation.h"

namespace outside::ipc {

inline Result<Value> archiveArgument(const SecureCoding& object) {
    auto data = KeyedArchiver::archivedData(object);
    if (!data) return data.error();
    return Value(std::move(*data));
}

template <typename T>
Result<std::shared_ptr<T>> unarchiveValue(const Value& value, const std::vector<std::string>& classes) {
    const Data* data = value.asData();
    if (!data) return makeError(ErrorCode::ReplyInvalid, "Argument is not an archive");
    if (classes.empty()) return makeError(ErrorCode::ReplyInvalid, "No classes are allowed in this position");
    AllowedClasses allowed(classes.begin(), classes.end());
    return KeyedUnarchiver::unarchivedObjectOfClasses<T>(*data, allowed);
}

// Argument `index` of an incoming call, with the classes of the exported interface.
template <typename T>
Result<std::shared_ptr<T>> unarchiveArgument(const Invocation& invocation, std::size_t index) {
    if (index >= invocation.arguments.size()) return makeError(ErrorCode::ReplyInvalid, "No such argument");
    return unarchiveValue<T>(invocation.arguments[index], invocation.allowedClasses(index));
}

// Reply argument `index` of `selector`, with the reply classes of the remote interface.
template <typename T>
Result<std::shared_ptr<T>> unarchiveReplyArgument(const Interface& interface, std::string_view selector,
                                                  const Value::Array& reply, std::size_t index) {
    if (index >= reply.size()) return makeError(ErrorCode::ReplyInvalid, "No such reply argument");
    return unarchiveValue<T>(reply[index], interface.classes(selector, index, /*ofReply=*/true));
}

}  // namespace outside::ipc
