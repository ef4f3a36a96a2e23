// Keeps one web view informed of which extensions are enabled, by the hosts of their base
// URIs and their display names: when started it reports every enabled extension, then it
// follows the controller's notifications about extensions added, removed, enabled and
// disabled. It holds neither the web view nor the controller: when either is gone, the next
// notification ends the observation.
//
// Runs on the thread that posts the notifications (the controller's main queue).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Outside/Dispatch/Subscription.h"

class KRTExtensionsController;
namespace outside::desktop {
class Extension;
}

// What the observer tells a web view.
class KRTExtensionStateWebView {
public:
    virtual ~KRTExtensionStateWebView() = default;
    // Base-URI host → display name of each extension that became enabled.
    virtual void extensionsWereEnabled(const std::map<std::string, std::string>& hostsToNames) = 0;
    virtual void extensionsWereDisabled(const std::set<std::string>& hosts) = 0;
};

class KRTLumoraExtensionStateObserver {
public:
    KRTLumoraExtensionStateObserver(std::weak_ptr<KRTExtensionStateWebView> webView, std::weak_ptr<KRTExtensionsController> extensionsController);
    ~KRTLumoraExtensionStateObserver();
    KRTLumoraExtensionStateObserver(const KRTLumoraExtensionStateObserver&) = delete;
    KRTLumoraExtensionStateObserver& operator=(const KRTLumoraExtensionStateObserver&) = delete;

    void startObservingExtensionStateChanges();
    void stopObservingExtensionStateChanges();
    bool isObserving() const { return !subscriptions_.empty(); }

private:
    using ExtensionPtr = std::shared_ptr<outside::desktop::Extension>;
    void _handle(const std::string& name, const void* object);
    void _sendEnabled(const std::vector<ExtensionPtr>& extensions, bool evenWhenEmpty);
    void _sendDisabled(const void* object);

    std::weak_ptr<KRTExtensionStateWebView> webView_;
    std::weak_ptr<KRTExtensionsController> extensionsController_;
    std::vector<outside::Subscription> subscriptions_;
    // The host told to the web view for each extension it now takes as enabled, so a removal
    // can be reported after the controller has let go of the extension.
    std::map<const void*, std::string> reportedHosts_;
};
