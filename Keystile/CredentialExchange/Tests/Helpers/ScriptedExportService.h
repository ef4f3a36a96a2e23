// The agent's exchange service as an exporter and an importer meet it, scripted, in this
// process: it listens at the agent's service name in the test's service directory (an
// outside::testing::LocalServiceDirectory the test holds), answers each request for an export
// with an operation of its own, keeps what the export hands over, and answers each import as the
// test says. An export or import manager made anywhere in the program reaches it through its own
// proxy, as it reaches the agent. Its answers come on the connection's queue.
#pragma once

#include <functional>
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
        if (listener) service->listener = *listener;
        return service;
    }
    ~ScriptedExportService() override {
        if (listener) listener->invalidate();
    }
    bool listening() const { return listener != nullptr; }

    // Closes every new connection at once, as an agent that cannot serve would. (A test stops
    // the service this way rather than by not listening: with nobody listening the
    // installation's registry would start the real agent.)
    void refuseConnections(bool refuse) { with([&] { refuseConnections_ = refuse; }); }
    // What the next requests and hand-overs are answered with (none: success).
    void refuseRequests(std::optional<outside::Error> error) { with([&] { requestRefusal_ = std::move(error); }); }
    void refuseHandOvers(std::optional<outside::Error> error) { with([&] { handOverRefusal_ = std::move(error); }); }
    // What each import is answered with from now on: the bytes, or the agent's error. Without
    // an answer (the default) each import waits for answerHeldImport.
    void answerImports(std::optional<outside::Result<outside::Data>> answer) { with([&] { importAnswer_ = std::move(answer); }); }
    // Answers the import that came `index`-th among those still waiting then; false without one.
    bool answerHeldImport(std::size_t index, const outside::Result<outside::Data>& answer) {
        outside::ipc::ReplyBlock reply;
        with([&] {
            if (index < heldImports_.size()) reply = heldImports_[index];
        });
        if (!reply) return false;
        replyToImport(reply, answer);
        return true;
    }
    // The token texts the imports brought, in order.
    std::vector<std::string> importTokens() const {
        std::lock_guard lock(mutex_);
        return importTokens_;
    }
    std::size_t heldImports() const {
        std::lock_guard lock(mutex_);
        return heldImports_.size();
    }
    // Told of each hand-over's bytes, on the connection's queue, after they are kept.
    void onHandOver(std::function<void(const outside::Data&)> observer) { with([&] { handOverObserver_ = std::move(observer); }); }
    // The bytes each hand-over brought, in order.
    std::vector<outside::Data> handedOver() const {
        std::lock_guard lock(mutex_);
        return handedOver_;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The provider identifier each request named (empty: none), in order.
    std::vector<std::optional<std::string>> requestedProviders() const {
        std::lock_guard lock(mutex_);
        return requestedProviders_;
    }
    // The connections taken so far (a client that reconnects makes a new one).
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        namespace selector = HZAgentCredentialExchangeSelector;
        bool refuse = false;
        with([&] { refuse = refuseConnections_; });
        if (refuse) return false;
        with([&] { ++connections_; });
        auto methods = std::make_shared<outside::ipc::MethodTable>();
        std::weak_ptr<ScriptedExportService> weak = weak_from_this();
        methods->on(std::string(selector::requestExportForCredentialProvider), [weak](outside::ipc::Invocation& invocation) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<outside::Error> refusal;
            const auto* provider = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
            self->with([&] {
                ++self->requests_;
                self->requestedProviders_.push_back(provider ? std::optional<std::string>(*provider) : std::nullopt);
                refusal = self->requestRefusal_;
            });
            if (refusal) return invocation.reply({outside::Value(), outside::Value(std::make_shared<const outside::Error>(*refusal))});
            invocation.reply({outside::Value(self->endpoint_), outside::Value()});
        });
        methods->on(std::string(selector::continueExportWithCredentials), [weak](outside::ipc::Invocation& invocation) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<outside::Error> refusal;
            std::function<void(const outside::Data&)> observer;
            const auto* bytes = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asData();
            self->with([&] {
                if (bytes) self->handedOver_.push_back(*bytes);
                refusal = self->handOverRefusal_;
                observer = self->handOverObserver_;
            });
            if (refusal) return invocation.reply({outside::Value(std::make_shared<const outside::Error>(*refusal))});
            if (observer && bytes) observer(*bytes);
            invocation.reply({outside::Value()});
        });
        methods->on(std::string(selector::importCredentialsWithToken), [weak](outside::ipc::Invocation& invocation) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<outside::Result<outside::Data>> answer;
            self->with([&] {
                const auto* token = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
                self->importTokens_.push_back(token ? *token : std::string());
                answer = self->importAnswer_;
                if (!answer) self->heldImports_.push_back(invocation.reply);
            });
            if (answer) replyToImport(invocation.reply, *answer);
        });
        static const auto both = [] {
            auto made = outside::ipc::Interface::make("ScriptedExchangeServiceInterface");
            made->adopt(*_HZAgentCredentialExchangeExporterInterface());
            made->adopt(*_HZAgentCredentialExchangeImporterInterface());
            return std::shared_ptr<const outside::ipc::Interface>(made);
        }();
        connection->setExportedInterface(both);
        connection->setExportedObject(methods);
        return true;
    }

private:
    static void replyToImport(const outside::ipc::ReplyBlock& reply, const outside::Result<outside::Data>& answer) {
        if (answer) return reply({outside::Value(*answer), outside::Value()});
        reply({outside::Value(), outside::Value(std::make_shared<const outside::Error>(answer.error()))});
    }
    explicit ScriptedExportService(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    template <class F>
    void with(F f) const {
        std::lock_guard lock(mutex_);
        f();
    }

    const std::string endpoint_;
    outside::ipc::Listener::Ptr listener;
    mutable std::mutex mutex_;
    std::optional<outside::Error> requestRefusal_, handOverRefusal_;
    std::vector<outside::Data> handedOver_;
    std::function<void(const outside::Data&)> handOverObserver_;
    std::optional<outside::Result<outside::Data>> importAnswer_;
    std::vector<outside::ipc::ReplyBlock> heldImports_;
    std::vector<std::string> importTokens_;
    int requests_ = 0;
    int connections_ = 0;
    std::vector<std::optional<std::string>> requestedProviders_;
    bool refuseConnections_ = false;
};

}  // namespace outside::testing
