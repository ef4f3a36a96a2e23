#include "Outside/Nimbra/Client/LumoraPushConnection.h"

#include "Outside/Dispatch/Queue.h"

struct NimbraPushConnection::Shared {
    std::mutex mutex;
    MessageHandler handler;
};

std::string NimbraPushConnection::topicForContainer(const QSContainer& container) {
    return container.pushTopic();
}

NimbraPushConnection::NimbraPushConnection(std::vector<std::shared_ptr<QSContainer>> containers) : shared_(std::make_shared<Shared>()) {
    for (auto& container : containers) {
        if (container) containers_.emplace(topicForContainer(*container), std::move(container));
    }
}

NimbraPushConnection::~NimbraPushConnection() {
    std::lock_guard lock(mutex_);
    receiving_.clear();
}

void NimbraPushConnection::setMessageHandler(MessageHandler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

void NimbraPushConnection::setTopics(std::vector<std::string> enabledTopics, std::vector<std::string> ignoredTopics) {
    std::lock_guard lock(mutex_);
    for (const auto& topic : ignoredTopics) receiving_.erase(topic);
    std::map<std::string, std::unique_ptr<outside::nimbra::PushRegistration>> kept;
    for (const auto& topic : enabledTopics) {
        auto container = containers_.find(topic);
        if (container == containers_.end()) continue;
        if (auto running = receiving_.find(topic); running != receiving_.end()) {
            kept.emplace(topic, std::move(running->second));
            continue;
        }
        std::weak_ptr<Shared> weak = shared_;
        kept.emplace(topic, container->second->startReceivingPushes([weak, topic](const std::string&, const std::string& subscriptionID) {
            outside::dispatch::Queue::main()->async([weak, topic, subscriptionID] {
                auto shared = weak.lock();
                if (!shared) return;
                MessageHandler handler;
                {
                    std::lock_guard lock(shared->mutex);
                    handler = shared->handler;
                }
                if (handler) handler(topic, {{"subscriptionID", outside::Value(subscriptionID)}});
            });
        }));
    }
    // Topics in neither list stop too: the lists replace the earlier ones.
    receiving_ = std::move(kept);
}

std::vector<std::string> NimbraPushConnection::receivingTopics() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> topics;
    for (const auto& [topic, registration] : receiving_) topics.push_back(topic);
    return topics;
}
