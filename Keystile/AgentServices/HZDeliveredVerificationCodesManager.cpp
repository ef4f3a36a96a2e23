#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"

#include <atomic>
#include <mutex>

#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"

using outside::Value;
using VerificationError = HZDeliveredVerificationCodesManager::VerificationError;
namespace sel = HZVerificationCodesSelector;

namespace {

std::optional<outside::Error> replyError(const Value::Array& reply) {
    if (reply.empty()) return std::nullopt;
    if (auto error = reply.front().asError()) return *error;
    return std::nullopt;
}

// One connection to the agent's service (`HZAgentDeliveredVerificationCodesConnection`). It
// forwards the two service methods; once the connection ended it answers every call with
// `failed`.
class HZAgentDeliveredVerificationCodesConnection : public std::enable_shared_from_this<HZAgentDeliveredVerificationCodesConnection> {
public:
    virtual ~HZAgentDeliveredVerificationCodesConnection() { invalidate(); }

    void start() {
        auto connection = outside::ipc::Connection::makeForService(std::string(HZAgentVerificationCodesServiceName));
        remoteInterface_ = HZAgentVerificationCodesServiceProtocol();
        connection->setRemoteObjectInterface(remoteInterface_);
        exportInto(*connection);
        std::weak_ptr<HZAgentDeliveredVerificationCodesConnection> weak = weak_from_this();
        connection->setInterruptionHandler([weak] {
            if (auto self = weak.lock()) self->connectionDidEnd(VerificationError(VerificationError::failed, "The connection was interrupted."));
        });
        connection->setInvalidationHandler([weak] {
            if (auto self = weak.lock()) self->connectionDidEnd(std::nullopt);
        });
        {
            std::lock_guard guard(connectionLock_);
            connection_ = connection;
        }
        connection->resume();
    }

    void registerForOneTimeCodesStream(const HZOneTimeCodesStreamOptions& options, std::function<void(outside::Status)> completion) {
        auto archived = outside::ipc::archiveArgument(options);
        if (!archived) return completion(archived.error());
        forward(std::string(sel::registerForOneTimeCodesStream), {std::move(*archived)}, std::move(completion));
    }

    void consume(outside::Data rawCode, bool fromUserInteraction, std::function<void(outside::Status)> completion) {
        forward(std::string(sel::consumeRawCode), {Value(std::move(rawCode)), Value(fromUserInteraction)}, std::move(completion));
    }

    void invalidate() {
        outside::ipc::Connection::Ptr connection;
        {
            std::lock_guard guard(connectionLock_);
            connection = std::exchange(connection_, nullptr);
        }
        if (connection) connection->invalidate();
    }

protected:
    virtual void exportInto(outside::ipc::Connection&) {}
    virtual void connectionDidEnd(std::optional<outside::Error>) {
        std::lock_guard guard(connectionLock_);
        connection_.reset();
    }

    std::mutex connectionLock_;
    outside::ipc::Connection::Ptr connection_;

private:
    // A proxy of the remote interface answers every method of the service protocol.
    static bool conformsToServiceProtocol(const outside::ipc::Interface& remote) {
        for (auto selector : {sel::registerForOneTimeCodesStream, sel::consumeRawCode})
            if (!remote.method(selector)) return false;
        return true;
    }

    std::shared_ptr<const outside::ipc::Interface> remoteInterface_;

    void forward(std::string selector, Value::Array arguments, std::function<void(outside::Status)> completion) {
        outside::ipc::RemoteProxy proxy;
        std::optional<outside::Error> error;
        {
            std::lock_guard guard(connectionLock_);
            if (!connection_) {
                error = VerificationError(VerificationError::failed, "The connection to the service agent was lost.").error();
            } else if (!conformsToServiceProtocol(*remoteInterface_)) {
                error = VerificationError(VerificationError::failed, "The remote object proxy doesn't conform to the expected protocol.").error();
            } else {
                proxy = connection_->remoteObjectProxyWithErrorHandler([completion](const outside::Error& e) { completion(e); });
            }
        }
        if (error) return completion(*error);
        proxy.call(std::move(selector), std::move(arguments), [completion](Value::Array reply) {
            if (auto error = replyError(reply)) return completion(*error);
            completion({});
        });
    }
};

// A connection that is also the app's end of one stream of codes
// (`HZAgentDeliveredVerificationCodesAsyncSequence`): the agent pushes codes into it and the
// app reads them from the stream.
class HZAgentDeliveredVerificationCodesAsyncSequence final : public HZAgentDeliveredVerificationCodesConnection {
public:
    static std::pair<std::shared_ptr<HZAgentDeliveredVerificationCodesAsyncSequence>, HZDeliveredVerificationCodesManager::Codes> make() {
        auto made = HZDeliveredVerificationCodesManager::Codes::make();
        auto continuation = made.second;
        auto self = std::shared_ptr<HZAgentDeliveredVerificationCodesAsyncSequence>(new HZAgentDeliveredVerificationCodesAsyncSequence(continuation));
        self->start();
        std::weak_ptr<HZAgentDeliveredVerificationCodesAsyncSequence> weak = self;
        continuation.onTermination([weak] {
            if (auto self = weak.lock()) self->invalidate();
        });
        return {self, std::move(made.first)};
    }
    ~HZAgentDeliveredVerificationCodesAsyncSequence() override { continuation_.finish(); }

private:
    explicit HZAgentDeliveredVerificationCodesAsyncSequence(HZDeliveredVerificationCodesManager::Codes::Continuation continuation)
        : continuation_(std::move(continuation)) {}

    void exportInto(outside::ipc::Connection& connection) override {
        connection.setExportedInterface(HZAgentDeliveredVerificationCodesClientProtocol());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // The connection holds the stream while it is valid; the stream holds the connection.
        auto self = std::static_pointer_cast<HZAgentDeliveredVerificationCodesAsyncSequence>(shared_from_this());
        // Ending the stream invalidates the connection, so the reply that ends it goes out
        // first; pushes that come after it are dropped.
        table->on(std::string(sel::receiveRawCode), [self](outside::ipc::Invocation& i) {
            const auto* bytes = i.arguments.empty() ? nullptr : i.arguments.front().asData();
            outside::dispatch::Queue::global()->async([self, reply = i.reply, raw = bytes ? *bytes : outside::Data()] {
                if (self->ending_) return reply({Value()});
                auto code = HZVerificationCode::decode(raw);
                if (code) {
                    self->continuation_.yield(std::move(*code));
                    return reply({Value()});
                }
                self->ending_ = true;
                reply({Value()});
                self->continuation_.finish(code.error());
            });
        });
        table->on(std::string(sel::receivePing), [](outside::ipc::Invocation& i) { i.reply({Value()}); });
        table->on(std::string(sel::performDisconnect), [self](outside::ipc::Invocation& i) {
            outside::dispatch::Queue::global()->async([self, reply = i.reply] {
                self->ending_ = true;
                reply({Value()});
                self->continuation_.finish();
            });
        });
        connection.setExportedObject(table);
    }

    void connectionDidEnd(std::optional<outside::Error> error) override {
        HZAgentDeliveredVerificationCodesConnection::connectionDidEnd(std::nullopt);
        continuation_.finish(std::move(error));
    }

    HZDeliveredVerificationCodesManager::Codes::Continuation continuation_;
    // Set by the push that ends the stream.
    std::atomic<bool> ending_{false};
};

}  // namespace

namespace {

// Makes a stream object, registers it with the options and hands it out once the agent took it.
void registerStream(const HZOneTimeCodesStreamOptions& options, HZDeliveredVerificationCodesManager::CodesCompletion completion) {
    using Codes = HZDeliveredVerificationCodesManager::Codes;
    auto made = HZAgentDeliveredVerificationCodesAsyncSequence::make();
    auto stream = made.first;
    auto shared = std::make_shared<Codes>(std::move(made.second));
    stream->registerForOneTimeCodesStream(options, [stream, shared, completion](outside::Status status) {
        if (!status) {
            // Nothing was streamed: let go of the stream and its connection.
            stream->invalidate();
            return completion(status.error());
        }
        completion(std::move(*shared));
    });
}

}  // namespace

void HZDeliveredVerificationCodesManager::oneTimeCodes(double preferredDuration, const JWXPresentationAnchorRef&, CodesCompletion completion) {
    // The options are made on the main queue, where the caller's window lives; the window
    // itself goes no further.
    outside::dispatch::Queue::main()->async([preferredDuration, completion = std::move(completion)] {
        HZOneTimeCodesStreamOptions options;
        options.setPreferredDuration(preferredDuration);
        registerStream(options, completion);
    });
}

void HZDeliveredVerificationCodesManager::oneTimeCodes(const HZOneTimeCodesStreamOptions& options, CodesCompletion completion) {
    registerStream(options, std::move(completion));
}

void HZDeliveredVerificationCodesManager::consumeOneTimeCode(const HZVerificationCode& code, Completion completion) {
    consumeOneTimeCode(code, false, std::move(completion));
}

void HZDeliveredVerificationCodesManager::consumeOneTimeCode(const HZVerificationCode& code, bool fromUserInteraction, Completion completion) {
    auto raw = code.encoded();
    if (!raw) return completion(raw.error());
    auto connection = std::make_shared<HZAgentDeliveredVerificationCodesConnection>();
    connection->start();
    connection->consume(std::move(*raw), fromUserInteraction, [connection, completion](outside::Status status) {
        connection->invalidate();
        completion(std::move(status));
    });
}
