// A device's push connection, held by whoever receives its pushes (the browser's launch agent,
// or a sync controller that holds one of its own): the topics it wants delivered (enabled) and
// those it does not (ignored), and the messages of enabled topics, delivered to its delegate.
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
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"

class LumoraPushConnection;

// A message of an enabled topic: its topic and its payload.
struct LumoraPushMessage {
    std::string topic;
    outside::Value::Dictionary userInfo;
};

// What the holder of a push connection hears from it, on the connection's delivery queue.
class LumoraPushConnectionDelegate {
public:
    virtual ~LumoraPushConnectionDelegate() = default;
    // The device's public token for the push service, when the service gives one.
    virtual void connectionDidReceivePublicToken(LumoraPushConnection& connection, const outside::Data& token) = 0;
    virtual void connectionDidReceiveIncomingMessage(LumoraPushConnection& connection, const LumoraPushMessage& message) = 0;
};

class LumoraPushConnection {
public:
    virtual ~LumoraPushConnection() = default;
    // Replaces the topic lists of an earlier call.
    virtual void setTopics(std::vector<std::string> enabledTopics, std::vector<std::string> ignoredTopics) = 0;
    // Who hears the connection's reports; set before the first setTopics.
    virtual void setDelegate(std::weak_ptr<LumoraPushConnectionDelegate> delegate) = 0;
};

class NimbraPushConnection : public LumoraPushConnection {
public:
    // The push topic of `container`.
    static std::string topicForContainer(const QSContainer& container);

    // The record server's pushes come in one environment only, so a connection names none.
    // It is known by `portName` (empty: by none) and delivers its reports on `queue` (the main
    // queue when null).
    struct Parameters {
        std::string portName;
        outside::dispatch::QueuePtr queue;
    };
    explicit NimbraPushConnection(std::vector<std::shared_ptr<QSContainer>> containers, Parameters parameters = {});
    ~NimbraPushConnection() override;

    void setTopics(std::vector<std::string> enabledTopics, std::vector<std::string> ignoredTopics) override;
    void setDelegate(std::weak_ptr<LumoraPushConnectionDelegate> delegate) override;

    const std::string& portName() const { return portName_; }
    const outside::dispatch::QueuePtr& queue() const { return queue_; }
    std::vector<std::string> receivingTopics() const;

private:
    struct Shared;
    const std::string portName_;
    const outside::dispatch::QueuePtr queue_;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<QSContainer>> containers_;
    // One poll per enabled topic that has a container.
    std::map<std::string, std::unique_ptr<outside::nimbra::PushRegistration>> receiving_;
};
