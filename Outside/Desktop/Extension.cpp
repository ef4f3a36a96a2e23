/*
 * Implements an extension object whose record is fixed and whose changing state sits behind one
 * mutex. Elections are not stored here: they are read and written through the registry, which is
 * held weakly. The end of a request goes through deliverOrKeep, which either runs the matching
 * callback at once or keeps the delivery until setRequestCallbacks replays it. Callbacks and
 * handlers are copied or swapped out under the mutex and called after it is released, so they may
 * call back into the extension.
 */
#include "Outside/Desktop/Extension.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"

namespace outside::desktop {

std::shared_ptr<Extension> Extension::webExtensionFolder(const std::filesystem::path& folder, std::string identifier, std::string name,
                                                       std::string_view kind) {
    BundleRecord record;
    record.kind = BundleRecordKind::ApplicationExtension;
    record.bundleIdentifier = std::move(identifier);
    record.localizedName = std::move(name);
    record.bundleURL = folder;
    record.extensionPointIdentifier = std::string(kWebExtensionPointIdentifier);
    record.attributes[std::string(kind)] = true;
    record.attributes[std::string(kWebExtensionResourcesAttribute)] = folder.string();
    // With an empty registry pointer, userElection gives 0 and setUserElection fails for such an
    // extension.
    return std::make_shared<Extension>(std::move(record), std::nullopt, std::weak_ptr<ExtensionRegistry>());
}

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
    // The locked pointer keeps the registry alive for the length of the call; once the registry is
    // gone the election reads as 0, the same as never asked.
    auto registry = registry_.lock();
    return registry ? registry->applications()->extensionElection(record_.bundleIdentifier) : 0;
}

Status Extension::setUserElection(std::int64_t election) {
    auto registry = registry_.lock();
    if (!registry) return Error::withDescription("com.zantic.outside.Desktop", 1, "The extension registry is gone");
    return registry->setUserElection(*this, election);
}

void Extension::setRequestCallbacks(RequestCallbacks callbacks) {
    std::vector<std::function<void(const RequestCallbacks&)>> pending;
    {
        std::lock_guard lock(state_->mutex);
        // Copied, not moved, because the replay below still needs the callbacks.
        state_->callbacks = callbacks;
        // Installing the callbacks and taking the kept ends happen under one lock, so an end
        // reported meanwhile is either in this batch or already sees the new callbacks.
        pending.swap(state_->undelivered);
    }
    // Runs oldest first, in the order the ends were reported.
    for (const auto& deliver : pending) deliver(callbacks);
}

Extension::RequestCallbacks Extension::callbacks() const {
    std::lock_guard lock(state_->mutex);
    return state_->callbacks;
}

namespace {
// When 16 ends are waiting, a seventeenth pushes out the oldest, which bounds the memory used
// while nobody listens.
constexpr std::size_t kMaximumUndeliveredEnds = 16;
}

void Extension::deliverOrKeep(bool (*takesIt)(const RequestCallbacks&), std::function<void(const RequestCallbacks&)> deliver) const {
    RequestCallbacks callbacks;
    {
        std::lock_guard lock(state_->mutex);
        // The question is asked for the one kind of end at hand: with only a completed callback
        // installed, a cancellation is still kept.
        if (!takesIt(state_->callbacks)) {
            auto& undelivered = state_->undelivered;
            if (undelivered.size() == kMaximumUndeliveredEnds) undelivered.erase(undelivered.begin());
            undelivered.push_back(std::move(deliver));
            return;
        }
        callbacks = state_->callbacks;
    }
    deliver(callbacks);
}

void Extension::requestCompleted(const std::string& requestIdentifier, const Value::Array& items) const {
    // The identifier and items are captured by value, since a kept delivery can run long after
    // this call has returned.
    deliverOrKeep([](const RequestCallbacks& c) { return bool(c.completed); },
                  [requestIdentifier, items](const RequestCallbacks& c) {
                      // Tested again because setRequestCallbacks replays kept deliveries without
                      // asking takesIt.
                      if (c.completed) c.completed(requestIdentifier, items);
                  });
}

void Extension::requestCancelled(const std::string& requestIdentifier, const Error& error) const {
    deliverOrKeep([](const RequestCallbacks& c) { return bool(c.cancelled); },
                  [requestIdentifier, error](const RequestCallbacks& c) {
                      if (c.cancelled) c.cancelled(requestIdentifier, error);
                  });
}

void Extension::requestInterrupted(const std::string& requestIdentifier) const {
    std::function<void(const std::string&)> interruption;
    {
        std::lock_guard lock(state_->mutex);
        interruption = state_->requestInterruption;
    }
    // Unlike the callbacks, the block gets no replay: an interruption reported before it is set
    // never reaches it.
    if (interruption) interruption(requestIdentifier);
    deliverOrKeep([](const RequestCallbacks& c) { return bool(c.interrupted); },
                  [requestIdentifier](const RequestCallbacks& c) {
                      if (c.interrupted) c.interrupted(requestIdentifier);
                  });
}

void Extension::cancelExtensionRequest(const std::string& requestIdentifier) const {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(state_->mutex);
        handler = state_->cancelRequest;
    }
    // Without a handler the request to cancel is dropped, not kept for a later one.
    if (handler) handler(requestIdentifier);
}

void Extension::setCancelRequestHandler(std::function<void(const std::string& requestIdentifier)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->cancelRequest = std::move(handler);
}

void Extension::setRequestInterruptionBlock(std::function<void(const std::string& requestIdentifier)> block) {
    std::lock_guard lock(state_->mutex);
    state_->requestInterruption = std::move(block);
}

// The type is erased, so the caller must cast back to the type that was attached under this key.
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
        // One entry per key: attaching again replaces the object, and attaching null makes the key
        // read as absent.
        if (k == key) {
            existing = std::move(object);
            return;
        }
    }
    state_->attached.emplace_back(std::string(key), std::move(object));
}

}  // namespace outside::desktop
