// A device's push connection, held by whoever receives its pushes (the browser's launch agent,
// or a sync controller that holds one of its own): the topics it wants delivered (enabled) and
// those it does not (ignored), and the messages of enabled topics, delivered on the main queue.
// A message is a hint only: it names its topic and its subscription and carries no record data.
//
// `NimbraPushConnection` receives the record server's hints for the containers it is given,
// one poll per enabled topic; a topic with no container is never delivered.
//
// Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Nimbra/Client/QSContainer.h"

class LumoraPushConnection {
public:
    using MessageHandler = std::function<void(const std::string& topic, const outside::Value::Dictionary& payload)>;
    virtual ~LumoraPushConnection() = default;
    // Replaces the topic lists of an earlier call.
    virtual void setTopics(std::vector<std::string> enabledTopics, std::vector<std::string> ignoredTopics) = 0;
    // Where messages go (on the main queue); set before the first setTopics.
    virtual void setMessageHandler(MessageHandler handler) = 0;
};

class NimbraPushConnection : public LumoraPushConnection {
public:
    // The port name the connection is known by.
    static constexpr const char* kPortName = "com.zantic.LumoraBookmarksSyncAgent.Push";
    // The push topic of `container`.
    static std::string topicForContainer(const QSContainer& container);

    explicit NimbraPushConnection(std::vector<std::shared_ptr<QSContainer>> containers);
    ~NimbraPushConnection() override;

    void setTopics(std::vector<std::string> enabledTopics, std::vector<std::string> ignoredTopics) override;
    void setMessageHandler(MessageHandler handler) override;

    std::vector<std::string> receivingTopics() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<QSContainer>> containers_;
    // One poll per enabled topic that has a container.
    std::map<std::string, std::unique_ptr<outside::nimbra::PushRegistration>> receiving_;
};
