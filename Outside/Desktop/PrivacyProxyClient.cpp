#include "Outside/Desktop/PrivacyProxyClient.h"

#include <mutex>

namespace outside::desktop {

namespace {

// Stands where the platform's client cannot be bound: every request fails, on its queue.
class UnavailablePrivacyProxyClient final : public PrivacyProxyClient {
public:
    void setUserTier(std::uint64_t, dispatch::QueuePtr queue, Completion completion) override {
        queue->async([completion = std::move(completion)] { completion(unavailable()); });
    }
    void setTrafficState(std::uint64_t, std::uint64_t, dispatch::QueuePtr queue, Completion completion) override {
        queue->async([completion = std::move(completion)] { completion(unavailable()); });
    }
    void getUserTier(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override { fail(queue, std::move(answer)); }
    void getTrafficState(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override { fail(queue, std::move(answer)); }
    bool offersAccountType() const override { return false; }
    void getAccountType(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override { fail(queue, std::move(answer)); }
    void getServiceStatus(dispatch::QueuePtr queue, Answer<std::optional<PrivacyProxyServiceStatus>> answer) override {
        queue->async([answer = std::move(answer)] { answer(std::nullopt, unavailable()); });
    }

private:
    static Error unavailable() {
        return Error::withDescription(kPrivacyProxyClientErrorDomain, 1, "The privacy proxy client is not available on this system.");
    }
    static void fail(const dispatch::QueuePtr& queue, Answer<std::uint64_t> answer) {
        queue->async([answer = std::move(answer)] { answer(0, unavailable()); });
    }
};

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::shared_ptr<PrivacyProxyClient>()>& installedFactory() {
    static std::function<std::shared_ptr<PrivacyProxyClient>()> factory;
    return factory;
}

}  // namespace

std::shared_ptr<PrivacyProxyClient> makePrivacyProxyClient() {
    std::function<std::shared_ptr<PrivacyProxyClient>()> factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = installedFactory();
    }
    if (factory)
        if (auto client = factory()) return client;
    return std::make_shared<UnavailablePrivacyProxyClient>();
}

void setPrivacyProxyClientFactory(std::function<std::shared_ptr<PrivacyProxyClient>()> factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

}  // namespace outside::desktop
