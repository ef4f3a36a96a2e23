// The extension process's record of the contexts of the requests it serves, by request
// identifier, so that a piece that learns only the identifier (the view service asked by the
// host to show a request's view) can find the request's context. Contexts are kept weakly: a
// context whose request ended and whose owner let it go is not found any more.
//
// Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace outside::desktop {

class ExtensionContextVendor {
public:
    static ExtensionContextVendor& shared() {
        static auto* vendor = new ExtensionContextVendor();
        return *vendor;
    }

    void vend(const std::string& requestIdentifier, std::weak_ptr<void> context) {
        std::lock_guard lock(mutex_);
        contexts_[requestIdentifier] = std::move(context);
    }
    void withdraw(const std::string& requestIdentifier) {
        std::lock_guard lock(mutex_);
        contexts_.erase(requestIdentifier);
    }
    template <typename Context>
    std::shared_ptr<Context> contextForRequestIdentifier(const std::string& requestIdentifier) const {
        std::lock_guard lock(mutex_);
        auto found = contexts_.find(requestIdentifier);
        return found == contexts_.end() ? nullptr : std::static_pointer_cast<Context>(found->second.lock());
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<void>> contexts_;
};

}  // namespace outside::desktop
