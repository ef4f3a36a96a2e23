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
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URLSession.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/ScriptMessage.h"

namespace outside::webengine {

class WebProcessPlugInBrowserContextController;

// A script world of the pages a bundle sees: the page's own (normal) world, or an isolated
// world of the bundle's, each with a global object of its own in every document. Clearing a
// world's wrappers lets go of what the bundle's script contexts hold of it: a context made in
// it before answers nothing from then on.
class WebProcessPlugInScriptWorld {
public:
    static std::shared_ptr<WebProcessPlugInScriptWorld> normalWorld();
    // A new isolated world, of a name no other world of this process has.
    static std::shared_ptr<WebProcessPlugInScriptWorld> world();

    explicit WebProcessPlugInScriptWorld(std::string name) : name_(std::move(name)) {}
    // The engine's name of the world; "" for the normal world.
    const std::string& name() const { return name_; }
    bool isNormalWorld() const { return name_.empty(); }
    void clearWrappers() { wrapperGeneration_.fetch_add(1); }
    std::uint64_t wrapperGeneration() const { return wrapperGeneration_.load(); }

private:
    std::string name_;
    std::atomic<std::uint64_t> wrapperGeneration_{0};
};

// Each object is a handle of its own on the page's one normal world: clearing its wrappers
// touches only the contexts made through it.
inline std::shared_ptr<WebProcessPlugInScriptWorld> WebProcessPlugInScriptWorld::normalWorld() {
    return std::make_shared<WebProcessPlugInScriptWorld>(std::string());
}

inline std::shared_ptr<WebProcessPlugInScriptWorld> WebProcessPlugInScriptWorld::world() {
    static std::atomic<std::uint64_t> next{1};
    return std::make_shared<WebProcessPlugInScriptWorld>("LumoraWebProcessPlugInWorld" + std::to_string(next.fetch_add(1)));
}

// A script a bundle runs in a frame: the body of an async function whose parameters are the
// arguments' keys (their values passed as data, never as code), or a script of the world's
// global scope, whose declarations become globals of the world in the frame's document.
struct WebProcessPlugInScript {
    std::string worldName;  // "" the page's normal world
    std::string source;
    bool isFunctionBody = true;
    Value::Dictionary arguments;
    // The function answers an element (or null), handed back as a handle of the frame.
    bool answersElement = false;
};

struct WebProcessPlugInScriptAnswer {
    std::optional<Value> value;            // none: no result (the script threw, or nothing ran it)
    std::optional<ElementHandle> element;  // for a script that answers an element
};

using WebProcessPlugInScriptRunner = std::function<void(const WebProcessPlugInScript&, std::function<void(WebProcessPlugInScriptAnswer)>)>;

// One frame's scripts in one world: every script evaluated through it shares the world's global
// object of the frame's document. Once its world's wrappers were cleared it answers nothing.
class WebProcessPlugInScriptContext {
public:
    WebProcessPlugInScriptContext(std::shared_ptr<WebProcessPlugInScriptWorld> world, WebProcessPlugInScriptRunner runner)
        : world_(std::move(world)), generation_(world_->wrapperGeneration()), runner_(std::move(runner)) {}

    const std::shared_ptr<WebProcessPlugInScriptWorld>& world() const { return world_; }
    bool isValid() const { return runner_ && world_->wrapperGeneration() == generation_; }

    // Evaluates `source` as a script of the world's global scope; the completion gets its
    // completion value (undefined as null).
    void evaluateScript(const std::string& source, std::function<void(std::optional<Value>)> completion) const {
        run({world_->name(), source, false, {}, false}, [completion](WebProcessPlugInScriptAnswer answer) { completion(std::move(answer.value)); });
    }
    // Runs `body` as the body of an async function whose parameters are the arguments' keys.
    void callAsyncJavaScript(const std::string& body, const Value::Dictionary& arguments,
                             std::function<void(std::optional<Value>)> completion) const {
        run({world_->name(), body, true, arguments, false}, [completion](WebProcessPlugInScriptAnswer answer) { completion(std::move(answer.value)); });
    }
    // Runs `body` likewise; the completion gets the element it answered, none for anything else.
    void callAsyncJavaScriptForElement(const std::string& body, const Value::Dictionary& arguments,
                                       std::function<void(std::optional<ElementHandle>)> completion) const {
        run({world_->name(), body, true, arguments, true}, [completion](WebProcessPlugInScriptAnswer answer) { completion(std::move(answer.element)); });
    }

private:
    void run(const WebProcessPlugInScript& script, std::function<void(WebProcessPlugInScriptAnswer)> completion) const {
        if (!isValid()) return completion({});
        runner_(script, std::move(completion));
    }

    std::shared_ptr<WebProcessPlugInScriptWorld> world_;
    std::uint64_t generation_;
    WebProcessPlugInScriptRunner runner_;
};

// A frame as the content process sees it. Scripts run in the frame's document through the
// runner its host gives; without one a script has no result.
class WebProcessPlugInFrame {
public:
    using ScriptRunner = WebProcessPlugInScriptRunner;
    // The world of the bundle's own scripts run without a context.
    static constexpr std::string_view kBundleWorldName = "LumoraWebProcessPlugIn";

    explicit WebProcessPlugInFrame(FrameInfo info, ScriptRunner runner = {}) : info_(std::move(info)), runner_(std::move(runner)) {}

    const FrameInfo& info() const { return info_; }
    bool isMainFrame() const { return info_.isMainFrame; }
    // The frame's document URL as it is now.
    const std::string& url() const { return info_.url; }
    void setURL(std::string url) { info_.url = std::move(url); }

    // The frame's script context in `world`.
    std::shared_ptr<WebProcessPlugInScriptContext> jsContextForWorld(const std::shared_ptr<WebProcessPlugInScriptWorld>& world) const {
        return std::make_shared<WebProcessPlugInScriptContext>(world, runner_);
    }

    // Runs `body` as the body of an async function whose parameters are the arguments' keys,
    // in the bundle's own world.
    void callAsyncJavaScript(const std::string& body, const Value::Dictionary& arguments,
                             std::function<void(std::optional<Value>)> completion) const {
        if (!runner_) return completion(std::nullopt);
        runner_({std::string(kBundleWorldName), body, true, arguments, false},
                [completion](WebProcessPlugInScriptAnswer answer) { completion(std::move(answer.value)); });
    }

private:
    FrameInfo info_;
    ScriptRunner runner_;
};

// A request as a page's load delegate sees and may change it before it is sent.
struct WebProcessPlugInRequest {
    // As the view's load gave it for the main frame's document; developer for every other.
    using Attribution = URLRequest::Attribution;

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
