// The agent's exchange service as an exporter meets it, scripted, in this process: it listens
// at the agent's service name in the test's service directory (an
// outside::testing::LocalServiceDirectory the test holds), answers each request for an export with an operation of its own, and keeps what the
// export hands over. An export manager made anywhere in the program reaches it through its own
// proxy, as it reaches the agent. Its answers come on the connection's queue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListener.h"
#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"

namespace outside::testing {

class ScriptedExportService final : public outside::ipc::ListenerDelegate, public std::enable_shared_from_this<ScriptedExportService> {
public:
    static std::shared_ptr<ScriptedExportService> start(std::string endpoint = "hzcx.scripted") {
        std::shared_ptr<ScriptedExportService> service(new ScriptedExportService(std::move(endpoint)));
        auto listener = outside::ipc::Listener::startForService(std::string(HZAgentCredentialExchangeServiceName), service);
        if (listener) service->listener_ = *listener;
        return service;
    }
    ~ScriptedExportService() override {
        if (listener_) listener_->invalidate();
    }
    bool listening() const { return listener_ != nullptr; }

    // Closes every new connection at once, as an agent that cannot serve would. (A test stops
    // the service this way rather than by not listening: with nobody listening the
    // installation's registry would start the real agent.)
    void refuseConnections(bool refuse) { with([&] { refuseConnections_ = refuse; }); }
    // What the next requests and hand-overs are answered with (none: success).
    void refuseRequests(std::optional<outside::Error> error) { with([&] { requestRefusal_ = std::move(error); }); }
    void refuseHandOvers(std::optional<outside::Error> error) { with([&] { handOverRefusal_ = std::move(error); }); }
    // The bytes each hand-over brought, in order.
    std::vector<outside::Data> handedOver() const {
        std::lock_guard lock(mutex_);
        return handedOver_;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        namespace selector = HZAgentCredentialExchangeSelector;
        bool refuse = false;
        with([&] { refuse = refuseConnections_; });
        if (refuse) return false;
        auto methods = std::make_shared<outside::ipc::MethodTable>();
        std::weak_ptr<ScriptedExportService> weak = weak_from_this();
        methods->on(std::string(selector::requestExportForCredentialProvider), [weak](outside::ipc::Invocation& invocation) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<outside::Error> refusal;
            self->with([&] {
                ++self->requests_;
                refusal = self->requestRefusal_;
            });
            if (refusal) return invocation.reply({outside::Value(), outside::Value(std::make_shared<const outside::Error>(*refusal))});
            invocation.reply({outside::Value(self->endpoint_), outside::Value()});
        });
        methods->on(std::string(selector::continueExportWithCredentials), [weak](outside::ipc::Invocation& invocation) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<outside::Error> refusal;
            self->with([&] {
                if (const auto* bytes = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asData()) self->handedOver_.push_back(*bytes);
                refusal = self->handOverRefusal_;
            });
            if (refusal) return invocation.reply({outside::Value(std::make_shared<const outside::Error>(*refusal))});
            invocation.reply({outside::Value()});
        });
        connection->setExportedInterface(_HZAgentCredentialExchangeExporterInterface());
        connection->setExportedObject(methods);
        return true;
    }

private:
    explicit ScriptedExportService(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    template <class F>
    void with(F f) const {
        std::lock_guard lock(mutex_);
        f();
    }

    const std::string endpoint_;
    outside::ipc::Listener::Ptr listener_;
    mutable std::mutex mutex_;
    std::optional<outside::Error> requestRefusal_, handOverRefusal_;
    std::vector<outside::Data> handedOver_;
    int requests_ = 0;
    bool refuseConnections_ = false;
};

}  // namespace outside::testing
