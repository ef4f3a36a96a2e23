/*
 * Carries links and import tokens from a later start to the running process, with the sender and
 * the receiver in one place. The sender checks the limits, packs both lists into one message and
 * waits for a count. The receiver applies the same limits again, queues what passed for the main
 * queue and replies with how many that was. The hand-over succeeds only if that count equals what
 * was sent, so both sides must agree on limits and keys.
 */
#include "Hosts/PasswordManager/LinkHandOver.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Message.h"

namespace outside::passwordmanager {

bool handLinksToRunningApp(const std::vector<std::string>& urls, const std::string& service) {
    return handToRunningApp(urls, {}, service);
}

bool handToRunningApp(const std::vector<std::string>& urls, const std::vector<UUID>& importTokens, const std::string& service) {
    // With nothing to hand over, the caller hears false without any connection being made, and so
    // carries on as an ordinary start.
    if (urls.empty() && importTokens.empty()) return false;
    // The limit holds for each list by itself: 64 links with 64 tokens pass, 65 of either do not.
    if (urls.size() > kMaxHandedOverLinks || importTokens.size() > kMaxHandedOverLinks) return false;
    Value::Array links;
    for (const auto& url : urls) {
        // Lengths are checked before connecting, so one link that is too long means none are sent.
        if (url.size() > kMaxHandedOverLinkBytes) return false;
        links.emplace_back(url);
    }
    Value::Array tokens;
    for (const auto& token : importTokens) tokens.emplace_back(Data(token.bytes().begin(), token.bytes().end()));
    auto connection = ipc::Connection::makeForRunningService(service);
    connection->resume();
    Value::Dictionary message;
    if (!links.empty()) message["urls"] = Value(std::move(links));
    if (!tokens.empty()) message["importTokens"] = Value(std::move(tokens));
    // Blocks the calling thread until the reply comes or the wait runs out.
    const auto answer = connection->sendMessageWithReplySync(Value(std::move(message)), kHandOverAnswerWait);
    connection->invalidate();
    if (!answer.ok()) return false;
    const Value* taken = answer.value().find("taken");
    // Two links and one token need a count of 3; a lower count, a missing one or one that is not
    // an integer gives false.
    return taken && taken->asInt64() && *taken->asInt64() == static_cast<std::int64_t>(urls.size() + importTokens.size());
}

std::shared_ptr<LinkReceiver> LinkReceiver::start(std::function<void(const std::string&)> open, const std::string& service) {
    // The private constructor rules out `make_shared`. The receiver must be owned by a shared
    // pointer before a connection arrives, or `weak_from_this` would yield an empty pointer.
    std::shared_ptr<LinkReceiver> receiver(new LinkReceiver(std::move(open)));
    auto listener = ipc::Listener::startForService(service, receiver);
    if (!listener.ok()) {
        std::fprintf(stderr, "lumora-password-manager: links opened later cannot reach this window: %s\n",
                     listener.error().localizedDescription().c_str());
        return nullptr;
    }
    receiver->listener_ = listener.value();
    return receiver;
}

LinkReceiver::~LinkReceiver() {
    // Null when listening failed in `start`, which drops the receiver before a listener is stored.
    if (listener_) listener_->invalidate();
}

bool LinkReceiver::shouldAcceptNewConnection(ipc::Listener&, const ipc::Connection::Ptr& connection) {
    // A weak pointer, so that an open connection does not keep the receiver alive.
    connection->setMessageHandler([weak = weak_from_this()](const ipc::Message& message) {
        const Value* urls = message.body().find("urls");
        const Value::Array* links = urls ? urls->asArray() : nullptr;
        std::vector<std::string> taken;
        // A list over the limit is ignored whole, while in an accepted list only unfit entries
        // drop out: three links with one too long leave two.
        if (links && links->size() <= kMaxHandedOverLinks)
            for (const Value& link : *links)
                if (const std::string* text = link.asString(); text && text->size() <= kMaxHandedOverLinkBytes) taken.push_back(*text);
        std::vector<UUID> tokens;
        const Value* imports = message.body().find("importTokens");
        const Value::Array* offered = imports ? imports->asArray() : nullptr;
        auto self = weak.lock();
        // Tokens are collected only when a handler is set; the queued block relies on this when it
        // calls `acceptImport_` without a check.
        if (self && self->acceptImport_ && offered && offered->size() <= kMaxHandedOverLinks)
            for (const Value& token : *offered)
                if (const Data* bytes = token.asData(); bytes && bytes->size() == 16) {
                    // Holds a UUID's 16 bytes; the size check above keeps the copy within it.
                    UUID::Bytes raw{};
                    std::copy(bytes->begin(), bytes->end(), raw.begin());
                    tokens.emplace_back(raw);
                }
        if (!taken.empty() || !tokens.empty())
            dispatch::Queue::main()->async([weak, taken, tokens] {
                // Locked again because the receiver may be released between queuing and running;
                // the entries are then dropped.
                auto self = weak.lock();
                if (!self) return;
                for (const auto& url : taken) self->open_(url);
                for (const auto& token : tokens) self->acceptImport_(token);
            });
        if (message.expectsReply()) {
            Value::Dictionary reply;
            // Counts what passed the checks, and is sent without waiting for the queued block to
            // run.
            reply["taken"] = Value(static_cast<std::int64_t>(taken.size() + tokens.size()));
            (void)message.reply(Value(std::move(reply)));
        }
    });
    connection->resume();
    return true;
}

}  // namespace outside::passwordmanager
