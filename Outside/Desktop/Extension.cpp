#include "Outside/Desktop/Extension.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"

namespace outside::desktop {

Extension::Extension(BundleRecord record, std::optional<BundleRecord> containingApp, std::weak_ptr<ExtensionRegistry> registry)
    : record_(std::move(record)), containingApp_(std::move(containingApp)), registry_(std::move(registry)) {}

std::optional<Value> Extension::infoValue(std::string_view key) const {
    if (key == kBundleDisplayNameKey) return Value(record_.localizedName);
    if (key == "CFBundleIdentifier") return Value(record_.bundleIdentifier);
    return std::nullopt;
}

std::filesystem::path Extension::containingAppURL() const {
    return containingApp_ ? containingApp_->bundleURL : std::filesystem::path{};
}

std::string Extension::containingAppLocalizedName() const {
    return containingApp_ ? containingApp_->localizedName : std::string{};
}

std::int64_t Extension::userElection() const {
    auto registry = registry_.lock();
    return registry ? registry->applications()->extensionElection(record_.bundleIdentifier) : 0;
}

Status Extension::setUserElection(std::int64_t election) {
    auto registry = registry_.lock();
    if (!registry) return Error::withDescription("com.zantic.outside.Desktop", 1, "The extension registry is gone");
    return registry->setUserElection(*this, election);
}

void Extension::setRequestCallbacks(RequestCallbacks callbacks) {
    std::lock_guard lock(state_->mutex);
    state_->callbacks = std::move(callbacks);
}

Extension::RequestCallbacks Extension::callbacks() const {
    std::lock_guard lock(state_->mutex);
    return state_->callbacks;
}

void Extension::requestCompleted(const std::string& requestIdentifier, const Value::Array& items) const {
    if (auto c = callbacks(); c.completed) c.completed(requestIdentifier, items);
}

void Extension::requestCancelled(const std::string& requestIdentifier, const Error& error) const {
    if (auto c = callbacks(); c.cancelled) c.cancelled(requestIdentifier, error);
}

void Extension::requestInterrupted(const std::string& requestIdentifier) const {
    if (auto c = callbacks(); c.interrupted) c.interrupted(requestIdentifier);
}

void Extension::cancelExtensionRequest(const std::string& requestIdentifier) const {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(state_->mutex);
        handler = state_->cancelRequest;
    }
    if (handler) handler(requestIdentifier);
}

void Extension::setCancelRequestHandler(std::function<void(const std::string& requestIdentifier)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->cancelRequest = std::move(handler);
}

std::shared_ptr<void> Extension::attachedObject(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& [k, object] : state_->attached) {
        if (k == key) return object;
    }
    return nullptr;
}

void Extension::attachObject(std::string_view key, std::shared_ptr<void> object) {
    std::lock_guard lock(state_->mutex);
    for (auto& [k, existing] : state_->attached) {
        if (k == key) {
            existing = std::move(object);
            return;
        }
    }
    state_->attached.emplace_back(std::string(key), std::move(object));
}

}  // namespace outside::desktop
