#include <memory>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"

namespace outside::nimbra {
namespace {

class InProcessRegistration final : public PushRegistration {
public:
    InProcessRegistration(std::shared_ptr<NimbraServer> server, std::uint64_t id) : server_(std::move(server)), id_(id) {}
    ~InProcessRegistration() override { cancel(); }
    void cancel() override {
        if (id_) server_->removePushListener(id_);
        id_ = 0;
    }

private:
    std::shared_ptr<NimbraServer> server_;
    std::uint64_t id_;
};

class InProcessTransport final : public NimbraTransport {
public:
    InProcessTransport(std::shared_ptr<NimbraServer> server, std::string token) : server_(std::move(server)), token_(std::move(token)) {}

    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        return server_->handle(operation, body, RequestContext{token_, identityGeneration}).body;
    }

    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return std::make_unique<InProcessRegistration>(server_, server_->addPushListener(token_, std::move(handler)));
    }

private:
    std::shared_ptr<NimbraServer> server_;
    std::string token_;
};

}  // namespace

std::shared_ptr<NimbraTransport> makeInProcessTransport(std::shared_ptr<NimbraServer> server, std::string deviceToken) {
    return std::make_shared<InProcessTransport>(std::move(server), std::move(deviceToken));
}

}  // namespace outside::nimbra
