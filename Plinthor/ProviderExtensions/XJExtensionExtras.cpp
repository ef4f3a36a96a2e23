#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

#include <map>
#include <memory>
#include <mutex>

using outside::desktop::Extension;

namespace {

using FinishHandler = std::function<void(bool interrupted)>;
using FinishHandlers = std::map<std::string, FinishHandler>;

constexpr std::string_view kFinishHandlersKey = "com.zantic.Plinthor.finishHandlers";

std::mutex& handlersLock() {
    static std::mutex lock;
    return lock;
}

// The extension's table, made and attached when it has none. Called under handlersLock().
std::shared_ptr<FinishHandlers> getFinishHandlersForExtension(Extension& extension, bool& created) {
    auto table = std::static_pointer_cast<FinishHandlers>(extension.attachedObject(kFinishHandlersKey));
    created = !table;
    if (!table) {
        table = std::make_shared<FinishHandlers>();
        extension.attachObject(kFinishHandlersKey, table);
    }
    return table;
}

// Takes the request's handler out of the table and runs it, so that it runs at most once.
void callHandler(const Extension& extension, const std::string& requestIdentifier, bool interrupted) {
    FinishHandler handler;
    {
        std::lock_guard lock(handlersLock());
        auto table = std::static_pointer_cast<FinishHandlers>(extension.attachedObject(kFinishHandlersKey));
        if (!table) return;
        auto it = table->find(requestIdentifier);
        if (it == table->end()) return;
        handler = std::move(it->second);
        table->erase(it);
    }
    if (handler) handler(interrupted);
}

}  // namespace

std::optional<std::string> xj_extensionAppID(const Extension& extension) {
    const auto& record = extension.record();
    if (record.bundleURL.empty() || record.kind != outside::desktop::BundleRecordKind::ApplicationExtension) return std::nullopt;
    return record.applicationIdentifier();
}

std::optional<outside::desktop::BundleRecord> xj_applicationRecordForContainingApp(const Extension& extension) {
    const auto& app = extension.containingApp();
    if (!app || app->bundleURL.empty() || app->isPlaceholder) return std::nullopt;
    return app;
}

std::optional<std::string> xj_bundleIdentifierForContainingApp(const Extension& extension) {
    if (auto app = xj_applicationRecordForContainingApp(extension)) return app->bundleIdentifier;
    return std::nullopt;
}

void _xj_addHandlerForRequestIdentifier(const outside::desktop::ExtensionPtr& extension, const std::string& requestIdentifier,
                                        std::function<void(bool interrupted)> handler) {
    if (!extension || requestIdentifier.empty() || !handler) return;
    // The callbacks go in before the lock is let go: a registration that finds the table
    // (on any thread) can count on them being there for its request's end.
    std::lock_guard lock(handlersLock());
    bool created = false;
    auto table = getFinishHandlersForExtension(*extension, created);
    (*table)[requestIdentifier] = std::move(handler);
    if (!created) return;
    std::weak_ptr<Extension> weak = extension;
    Extension::RequestCallbacks callbacks;
    callbacks.completed = [weak](const std::string& id, const outside::Value::Array&) {
        if (auto e = weak.lock()) callHandler(*e, id, false);
    };
    callbacks.cancelled = [weak](const std::string& id, const outside::Error&) {
        if (auto e = weak.lock()) callHandler(*e, id, false);
    };
    callbacks.interrupted = [weak](const std::string& id) {
        if (auto e = weak.lock()) {
            callHandler(*e, id, true);
            e->cancelExtensionRequest(id);
        }
    };
    extension->setRequestCallbacks(std::move(callbacks));
}
