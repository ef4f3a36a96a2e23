#include <mutex>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"

namespace outside::nimbra {

namespace {

class ForwardingTransport final : public NimbraTransport {
public:
    void setTarget(std::shared_ptr<NimbraTransport> target) {
        std::lock_guard guard(lock_);
        target_ = std::move(target);
    }
    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        auto target = current();
        if (!target) return QSMakeError(QSErrorCode::NetworkUnavailable, "The process has no record server");
        return target->send(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        auto target = current();
        return target ? target->startPushes(std::move(handler)) : nullptr;
    }

private:
    std::shared_ptr<NimbraTransport> current() {
        std::lock_guard guard(lock_);
        return target_;
    }
    std::mutex lock_;
    std::shared_ptr<NimbraTransport> target_;
};

const std::shared_ptr<ForwardingTransport>& forwarding() {
    static const auto transport = std::make_shared<ForwardingTransport>();
    return transport;
}

}  // namespace

std::shared_ptr<NimbraTransport> processTransport() { return forwarding(); }

void setProcessTransport(std::shared_ptr<NimbraTransport> transport) { forwarding()->setTarget(std::move(transport)); }

}  // namespace outside::nimbra
