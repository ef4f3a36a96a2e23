// What a bundle loaded into the engine's web content processes sees: the plug-in controller with
// the parameters the interface process passed in, and one browser context controller per page
// with its group identifier, its main frame and its load delegate. The engine creates a
// controller when a page is made and announces its end before it goes.
//
// The engine here runs no native code in its content processes, so these are the objects a host
// drives when it stands in for that process (and that tests drive directly).
//
// Not thread-safe: the content process's main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"

namespace outside::webengine {

// Receives the page's load events. Held weakly by its browser context controller.
class WebProcessPlugInLoadDelegate {
public:
    virtual ~WebProcessPlugInLoadDelegate() = default;
};

class WebProcessPlugInBrowserContextController {
public:
    // `groupIdentifier`: the page's own group identifier, when its configuration names one.
    WebProcessPlugInBrowserContextController(std::optional<std::string> groupIdentifier,
                                             std::string pageGroupIdentifier, FrameInfo mainFrame = {})
        : groupIdentifier_(std::move(groupIdentifier)),
          pageGroupIdentifier_(std::move(pageGroupIdentifier)),
          mainFrame_(std::move(mainFrame)) {}

    const std::optional<std::string>& groupIdentifier() const { return groupIdentifier_; }
    const std::string& pageGroupIdentifier() const { return pageGroupIdentifier_; }
    const FrameInfo& mainFrame() const { return mainFrame_; }

    std::shared_ptr<WebProcessPlugInLoadDelegate> loadDelegate() const { return loadDelegate_.lock(); }
    void setLoadDelegate(const std::shared_ptr<WebProcessPlugInLoadDelegate>& delegate) { loadDelegate_ = delegate; }

private:
    std::optional<std::string> groupIdentifier_;
    std::string pageGroupIdentifier_;
    FrameInfo mainFrame_;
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

}  // namespace outside::webengine
