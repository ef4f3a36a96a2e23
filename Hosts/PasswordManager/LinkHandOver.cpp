#include "Hosts/PasswordManager/LinkHandOver.h"

#include <cstdio>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Message.h"

namespace outside::passwordmanager {

bool handLinksToRunningApp(const std::vector<std::string>& urls, const std::string& service) {
    if (urls.empty() || urls.size() > kMaxHandedOverLinks) return false;
    Value::Array links;
    for (const auto& url : urls) {
        if (url.size() > kMaxHandedOverLinkBytes) return false;
        links.emplace_back(url);
    }
    auto connection = ipc::Connection::makeForRunningService(service);
    connection->resume();
    Value::Dictionary message;
    message["urls"] = Value(std::move(links));
    const auto answer = connection->sendMessageWithReplySync(Value(std::move(message)), kHandOverAnswerWait);
    connection->invalidate();
    if (!answer.ok()) return false;
    const Value* taken = answer.value().find("taken");
    return taken && taken->asInt64() && *taken->asInt64() == static_cast<std::int64_t>(urls.size());
}

std::shared_ptr<LinkReceiver> LinkReceiver::start(std::function<void(const std::string&)> open, const std::string& service) {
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
    if (listener_) listener_->invalidate();
}

bool LinkReceiver::shouldAcceptNewConnection(ipc::Listener&, const ipc::Connection::Ptr& connection) {
    connection->setMessageHandler([weak = weak_from_this()](const ipc::Message& message) {
        const Value* urls = message.body().find("urls");
        const Value::Array* links = urls ? urls->asArray() : nullptr;
        std::vector<std::string> taken;
        if (links && links->size() <= kMaxHandedOverLinks)
            for (const Value& link : *links)
                if (const std::string* text = link.asString(); text && text->size() <= kMaxHandedOverLinkBytes) taken.push_back(*text);
        if (!taken.empty())
            dispatch::Queue::main()->async([weak, taken] {
                if (auto self = weak.lock())
                    for (const auto& url : taken) self->open_(url);
            });
        if (message.expectsReply()) {
            Value::Dictionary reply;
            reply["taken"] = Value(static_cast<std::int64_t>(taken.size()));
            (void)message.reply(Value(std::move(reply)));
        }
    });
    connection->resume();
    return true;
}

}  // namespace outside::passwordmanager
