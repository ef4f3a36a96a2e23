#include "Outside/Nimbra/Client/LumoraPushConnection.h"


struct NimbraPushConnection::Shared {
    std::mutex mutex;
    std::weak_ptr<LumoraPushConnectionDelegate> delegate;
    NimbraPushConnection* connection = nullptr;
};

std::string NimbraPushConnection::topicForContainer(const QSContainer& container) {
    return container.pushTopic();
}

NimbraPushConnection::NimbraPushConnection(std::vector<std::shared_ptr<QSContainer>> containers, Parameters parameters)
    : portName_(std::move(parameters.portName)),
      queue_(parameters.queue ? std::move(parameters.queue) : outside::dispatch::Queue::main()),
      shared_(std::make_shared<Shared>()) {
    shared_->connection = this;
    for (auto& container : containers) {
        if (container) containers_.emplace(topicForContainer(*container), std::move(container));
    }
}

NimbraPushConnection::~NimbraPushConnection() {
    {
        std::lock_guard lock(mutex_);
        receiving_.clear();
    }
    // A message already on its way finds no connection to report from.
    std::lock_guard lock(shared_->mutex);
    shared_->connection = nullptr;
}

void NimbraPushConnection::setDelegate(std::weak_ptr<LumoraPushConnectionDelegate> delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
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
        kept.emplace(topic, container->second->startReceivingPushes([weak, topic, queue = queue_](const std::string&, const std::string& subscriptionID) {
            queue->async([weak, topic, subscriptionID] {
                auto shared = weak.lock();
                if (!shared) return;
                std::shared_ptr<LumoraPushConnectionDelegate> delegate;
                NimbraPushConnection* connection = nullptr;
                {
                    std::lock_guard lock(shared->mutex);
                    delegate = shared->delegate.lock();
                    connection = shared->connection;
                }
                if (delegate && connection) {
                    delegate->connectionDidReceiveIncomingMessage(*connection, {topic, {{"subscriptionID", outside::Value(subscriptionID)}}});
                }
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
