// What a bundle loaded into the engine's web content processes sees: the plug-in controller with
// the parameters the interface process passed in, and one browser context controller per page
// with its group identifier, its main frame and its load delegate. The engine creates a
// controller when a page is made and announces its end before it goes.
//
// The engine here runs no native code in its content processes: a bundle is a shared object the
// interface process loads (ProcessPool.h), whose principal object the engine then drives for the
// pages of that pool, playing the content process. A host may also hand a plug-in object to a
// web view of its own (WebViewConfiguration::webProcessPlugIn), and tests drive these directly.
//
// Not thread-safe: the content process's main thread only (the remote object registry excepted).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"

namespace outside::webengine {

class WebProcessPlugInBrowserContextController;

// A frame as the content process sees it. Scripts run in the frame's page world through the
// runner its host gives; without one a script has no result.
class WebProcessPlugInFrame {
public:
    using ScriptRunner = std::function<void(const std::string& body, const Value::Dictionary& arguments,
                                            std::function<void(std::optional<Value>)> completion)>;

    explicit WebProcessPlugInFrame(FrameInfo info, ScriptRunner runner = {}) : info_(std::move(info)), runner_(std::move(runner)) {}

    const FrameInfo& info() const { return info_; }
    bool isMainFrame() const { return info_.isMainFrame; }
    // The frame's document URL as it is now.
    const std::string& url() const { return info_.url; }
    void setURL(std::string url) { info_.url = std::move(url); }

    // Runs `body` as the body of an async function whose parameters are the arguments' keys.
    void callAsyncJavaScript(const std::string& body, const Value::Dictionary& arguments,
                             std::function<void(std::optional<Value>)> completion) const {
        if (!runner_) return completion(std::nullopt);
        runner_(body, arguments, std::move(completion));
    }

private:
    FrameInfo info_;
    ScriptRunner runner_;
};

// A request as a page's load delegate sees and may change it before it is sent.
struct WebProcessPlugInRequest {
    enum class Attribution : int { Developer = 0, User = 1 };

    std::string url;
    std::string httpMethod = "GET";
    // False: the engine neither sends the store's cookies with it nor stores those it gets back.
    bool shouldHandleCookies = true;
    Attribution attribution = Attribution::Developer;
};

// Receives the page's load events. Held weakly by its browser context controller. Every event
// does nothing unless overridden; a request goes on unchanged.
class WebProcessPlugInLoadDelegate {
public:
    virtual ~WebProcessPlugInLoadDelegate() = default;

    // A load of `resourceIdentifier` begins in `frame`; `pageIsProvisionallyLoading` while the
    // page's main frame has not yet committed its new document.
    virtual void didInitiateLoadForResource(const std::shared_ptr<WebProcessPlugInBrowserContextController>&,
                                            const WebProcessPlugInFrame&, std::uint64_t /*resourceIdentifier*/,
                                            const WebProcessPlugInRequest&, bool /*pageIsProvisionallyLoading*/) {}
    // The request to send instead, or none to cancel the load.
    virtual std::optional<WebProcessPlugInRequest> willSendRequestForResource(
        const std::shared_ptr<WebProcessPlugInBrowserContextController>&, const WebProcessPlugInFrame&,
        std::uint64_t /*resourceIdentifier*/, WebProcessPlugInRequest request, bool /*isRedirect*/) {
        return request;
    }
    // The frame's document was parsed (its DOM content is loaded).
    virtual void didFinishDocumentLoadForFrame(const std::shared_ptr<WebProcessPlugInBrowserContextController>&,
                                               const WebProcessPlugInFrame&) {}
    // The frame's load (onload) handlers ran.
    virtual void didHandleOnloadEventsForFrame(const std::shared_ptr<WebProcessPlugInBrowserContextController>&,
                                               const WebProcessPlugInFrame&) {}
};

// The objects one side of a page exports to the other, by interface name: a web view's registry
// (the interface process's side) is the one its page's browser context controller answers from
// (the bundle's side). A proxy here is the exported object itself; asking for one under another
// type gives none. Thread-safe: the two sides run on different threads.
class RemoteObjectRegistry {
public:
    template <typename T>
    void registerExportedObject(std::string interfaceName, std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        objects_[std::move(interfaceName)] = std::move(object);
    }
    void unregisterExportedObject(const std::string& interfaceName) {
        std::lock_guard lock(mutex_);
        objects_.erase(interfaceName);
    }

    template <typename T>
    std::shared_ptr<T> remoteObjectProxyWithInterface(const std::string& interfaceName) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(interfaceName);
        if (it == objects_.end()) return nullptr;
        const auto* object = std::any_cast<std::shared_ptr<T>>(&it->second);
        return object ? *object : nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::any, std::less<>> objects_;
};

class WebProcessPlugInBrowserContextController {
public:
    // `groupIdentifier`: the page's own group identifier, when its configuration names one.
    // `remoteObjectRegistry`: the page's web view's registry; none gives the page one of its own.
    WebProcessPlugInBrowserContextController(std::optional<std::string> groupIdentifier,
                                             std::string pageGroupIdentifier, FrameInfo mainFrame = {},
                                             std::shared_ptr<RemoteObjectRegistry> remoteObjectRegistry = nullptr)
        : groupIdentifier_(std::move(groupIdentifier)),
          pageGroupIdentifier_(std::move(pageGroupIdentifier)),
          mainFrame_(std::move(mainFrame)),
          remoteObjectRegistry_(remoteObjectRegistry ? std::move(remoteObjectRegistry) : std::make_shared<RemoteObjectRegistry>()) {}

    const std::optional<std::string>& groupIdentifier() const { return groupIdentifier_; }
    const std::string& pageGroupIdentifier() const { return pageGroupIdentifier_; }
    const FrameInfo& mainFrame() const { return mainFrame_; }

    std::shared_ptr<WebProcessPlugInLoadDelegate> loadDelegate() const { return loadDelegate_.lock(); }
    void setLoadDelegate(const std::shared_ptr<WebProcessPlugInLoadDelegate>& delegate) { loadDelegate_ = delegate; }

    RemoteObjectRegistry& remoteObjectRegistry() { return *remoteObjectRegistry_; }

private:
    std::optional<std::string> groupIdentifier_;
    std::string pageGroupIdentifier_;
    FrameInfo mainFrame_;
    std::shared_ptr<RemoteObjectRegistry> remoteObjectRegistry_;
    std::weak_ptr<WebProcessPlugInLoadDelegate> loadDelegate_;
};

class WebProcessPlugInController {
public:
    explicit WebProcessPlugInController(Value::Dictionary parameters = {}) : parameters_(std::move(parameters)) {}

    // The parameters as they are now; the interface process may change them at any time.
    const Value::Dictionary& parameters() const { return parameters_; }
    void setParameter(std::string_view key, Value value) { parameters_[std::string(key)] = std::move(value); }

private:
    Value::Dictionary parameters_;
};

// The principal object of a plug-in bundle.
class WebProcessPlugIn {
public:
    virtual ~WebProcessPlugIn() = default;
    virtual void initialize(std::shared_ptr<WebProcessPlugInController> controller, const Value& initializationObject) = 0;
    virtual void didCreateBrowserContextController(
        const std::shared_ptr<WebProcessPlugInBrowserContextController>& contextController) = 0;
    virtual void willDestroyBrowserContextController(
        const std::shared_ptr<WebProcessPlugInBrowserContextController>& contextController) = 0;
};

// A bundle's entry point: a C function of this name that the shared object exports, which
// stores a new principal object into `principalObject` (a shared pointer, so the object may
// hand out shared pointers to itself). The engine initializes it before its first page.
inline constexpr const char* kWebProcessPlugInEntryPointName = "WebProcessPlugInMakePrincipalObject";
using WebProcessPlugInEntryPoint = void (*)(std::shared_ptr<WebProcessPlugIn>* principalObject);

}  // namespace outside::webengine
