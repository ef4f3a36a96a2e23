// A named service in this process standing in for the agent or the browser's launch agent: it
// accepts every connection, records each message (selector and arguments) and answers it at
// once with `answer`, or keeps the reply for the test to give when `answer` is none.
//
// Messages arrive on connection queues: every member is read and written under the lock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Invocation.h"
#include "Outside/IPC/Listener.h"

namespace keystileviews::testing {

class RecordingService : public outside::ipc::ListenerDelegate {
public:
    struct Message {
        std::string selector;
        outside::Value::Array arguments;
    };

    static std::shared_ptr<RecordingService> start(std::string serviceName, std::shared_ptr<const outside::ipc::Interface> interface,
                                                   std::optional<outside::Value::Array> answer) {
        auto service = std::shared_ptr<RecordingService>(new RecordingService(std::move(interface), std::move(answer)));
        auto listener = outside::ipc::Listener::startForService(std::move(serviceName), service);
        EXPECT_TRUE(listener.ok()) << (listener ? "" : listener.error().debugDescription());
        if (listener) service->listener_ = *listener;
        return service;
    }
    ~RecordingService() override {
        if (listener_) listener_->invalidate();
        // A kept reply holds its connection, which holds the recorder.
        std::lock_guard lock(recorder_->mutex);
        recorder_->replies.clear();
    }

    std::vector<Message> messages() {
        std::lock_guard lock(recorder_->mutex);
        return recorder_->messages;
    }
    std::size_t count() {
        std::lock_guard lock(recorder_->mutex);
        return recorder_->messages.size();
    }
    // Gives the kept reply of message `index`.
    void answer(std::size_t index, outside::Value::Array reply) {
        outside::ipc::ReplyBlock block;
        {
            std::lock_guard lock(recorder_->mutex);
            block = recorder_->replies.at(index);
        }
        block(std::move(reply));
    }

    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        connection->setExportedInterface(interface_);
        connection->setExportedObject(recorder_);
        connection->resume();
        return true;
    }

private:
    struct Recorder : outside::ipc::ExportedObject {
        std::mutex mutex;
        std::vector<Message> messages;
        std::vector<outside::ipc::ReplyBlock> replies;
        std::optional<outside::Value::Array> answer;
        void invoke(outside::ipc::Invocation& invocation) override {
            std::optional<outside::Value::Array> now;
            {
                std::lock_guard lock(mutex);
                messages.push_back({invocation.selector, invocation.arguments});
                replies.push_back(invocation.reply);
                now = answer;
            }
            if (now && invocation.reply) invocation.reply(*now);
        }
    };

    RecordingService(std::shared_ptr<const outside::ipc::Interface> interface, std::optional<outside::Value::Array> answer)
        : interface_(std::move(interface)), recorder_(std::make_shared<Recorder>()) {
        recorder_->answer = std::move(answer);
    }

    std::shared_ptr<const outside::ipc::Interface> interface_;
    std::shared_ptr<Recorder> recorder_;
    outside::ipc::Listener::Ptr listener_;
};

}  // namespace keystileviews::testing
