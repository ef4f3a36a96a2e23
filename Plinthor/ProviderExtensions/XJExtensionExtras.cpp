#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"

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

// Requests that ended before a handler was added for them, with whether they were
// interrupted: the handler added afterwards runs at once (a few kept at most).
using EarlyEnds = std::map<std::string, bool>;
constexpr std::string_view kEarlyEndsKey = "com.zantic.Plinthor.earlyEnds";
constexpr std::size_t kMaximumEarlyEnds = 16;

// Called under handlersLock().
std::shared_ptr<EarlyEnds> earlyEndsOf(const Extension& extension, bool create) {
    auto ends = std::static_pointer_cast<EarlyEnds>(extension.attachedObject(kEarlyEndsKey));
    if (!ends && create) {
        ends = std::make_shared<EarlyEnds>();
        const_cast<Extension&>(extension).attachObject(kEarlyEndsKey, ends);
    }
    return ends;
}

// Takes the request's handler out of the table and runs it, so that it runs at most once.
void callHandler(const Extension& extension, const std::string& requestIdentifier, bool interrupted) {
    FinishHandler handler;
    {
        std::lock_guard lock(handlersLock());
        auto table = std::static_pointer_cast<FinishHandlers>(extension.attachedObject(kFinishHandlersKey));
        auto it = table ? table->find(requestIdentifier) : FinishHandlers::iterator();
        if (!table || it == table->end()) {
            auto ends = earlyEndsOf(extension, true);
            if (ends->size() >= kMaximumEarlyEnds) ends->erase(ends->begin());
            (*ends)[requestIdentifier] = interrupted;
            return;
        }
        handler = std::move(it->second);
        table->erase(it);
    }
    if (handler) handler(interrupted);
}

// The minimum SDK major version from which an extension must declare password support, by the
// platform it was built for.
std::optional<long> minimumSDKForPasswordDeclaration(std::int64_t platform) {
    static constexpr std::array<std::pair<std::int64_t, long>, 6> table{{{1, 15}, {2, 18}, {6, 18}, {7, 18}, {11, 2}, {12, 2}}};
    for (const auto& [p, v] : table) {
        if (p == platform) return v;
    }
    return std::nullopt;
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
    // A request that ended already (its program gone before anyone listened) runs its handler
    // at once; an end that comes before the extension's callbacks are in is kept by the
    // extension until they are.
    std::unique_lock lock(handlersLock());
    if (auto ends = earlyEndsOf(*extension, false)) {
        if (auto it = ends->find(requestIdentifier); it != ends->end()) {
            const bool interrupted = it->second;
            ends->erase(it);
            lock.unlock();
            handler(interrupted);
            return;
        }
    }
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
    // Installed outside the lock: an end kept while none were installed is heard now, and
    // its handler takes the lock.
    lock.unlock();
    extension->setRequestCallbacks(std::move(callbacks));
}

bool _xj_credentialProviderExtensionNeedsToDeclareVorerodiDupport(const Extension& extension,
                                                                   const outside::desktop::ApplicationRegistry& applications) {
    auto record = applications.recordForBundleIdentifier(extension.identifier(), true);
    if (!record) {
        // The registry says only that it has no record; the identifier is what there is to tell.
        outside::plinthor::credentialsLog().error("Failed to get application extension record: {}",
                                                  {outside::log::Pub(extension.identifier())});
        return false;
    }
    auto minimum = minimumSDKForPasswordDeclaration(record->platform);
    if (!minimum) return false;
    const auto major = record->sdkVersion.substr(0, record->sdkVersion.find('.'));
    if (major.empty()) return false;
    // The leading decimal number, as C reads it (0 when there is none).
    return std::strtol(major.c_str(), nullptr, 10) >= *minimum;
}
