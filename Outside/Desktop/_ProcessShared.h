// The process's one instance of a stand-in service, made on first use and replaceable by tests.
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>

namespace outside::desktop {

template <class Service>
class ProcessShared {
public:
    std::shared_ptr<Service> get() {
        std::lock_guard lock(mutex_);
        if (!service_) service_ = std::make_shared<Service>();
        return service_;
    }
    // Null: a new instance on the next get().
    void set(std::shared_ptr<Service> service) {
        std::lock_guard lock(mutex_);
        service_ = std::move(service);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Service> service_;
};

}  // namespace outside::desktop
