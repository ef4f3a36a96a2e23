// Sending a request of the list protocol on a connection and decoding what comes back in place
// of its reply: the reply dictionary, or the channel's error (an interrupted or invalid
// connection, a time-out), which decodes as no reply like any object that is not a dictionary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "Cloakwise/IPCMessage.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"

namespace Cloakwise::IPC {

// Calls `f` with the first N elements of `all`.
template <std::size_t N, typename Tuple, typename F>
decltype(auto) withFirstElements(Tuple& all, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        return std::forward<F>(f)(std::get<I>(all)...);
    }(std::make_index_sequence<N>{});
}

// Sends Request with its arguments, given in order and followed by the completion; the
// completion (a function taking an optional Reply) runs on `replyQueue` with the decoded
// Reply, or nothing when none came or it did not decode.
template <typename Request, typename Reply, typename... ArgumentsAndCompletion>
void sendWithReply(const outside::ipc::Connection::Ptr& connection, const outside::dispatch::QueuePtr& replyQueue,
                   ArgumentsAndCompletion&&... argumentsAndCompletion) {
    static_assert(sizeof...(ArgumentsAndCompletion) == Request::argumentCount + 1,
                  "the request's arguments, then the completion");
    auto all = std::forward_as_tuple(std::forward<ArgumentsAndCompletion>(argumentsAndCompletion)...);
    std::function<void(std::optional<Reply>)> completion = std::get<Request::argumentCount>(std::move(all));
    outside::Value request =
        withFirstElements<Request::argumentCount>(all, [](const auto&... args) { return serialize<Request>(args...); });
    connection->sendMessageWithReply(std::move(request), replyQueue,
                                     [completion = std::move(completion)](outside::Result<outside::Value> reply) {
                                         completion(reply ? decode<Reply>(*reply) : std::nullopt);
                                     });
}

// Sends Request with `args` and blocks the calling thread until its reply (or the channel's
// error in its place) arrives; the decoded Reply, or nothing.
template <typename Request, typename Reply, typename... A>
std::optional<Reply> sendSync(const outside::ipc::Connection::Ptr& connection, const A&... args) {
    auto reply = connection->sendMessageWithReplySync(serialize<Request>(args...));
    if (!reply) return std::nullopt;
    return decode<Reply>(*reply);
}

}  // namespace Cloakwise::IPC
