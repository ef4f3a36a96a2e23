#include "Panemoor/Extensions/KRTLumoraExtensionStateObserver.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

KRTLumoraExtensionStateObserver::KRTLumoraExtensionStateObserver(std::weak_ptr<KRTExtensionStateWebView> webView,
                                                                 std::weak_ptr<KRTExtensionsController> extensionsController)
    : webView_(std::move(webView)), extensionsController_(std::move(extensionsController)) {}

KRTLumoraExtensionStateObserver::~KRTLumoraExtensionStateObserver() { stopObservingExtensionStateChanges(); }

void KRTLumoraExtensionStateObserver::startObservingExtensionStateChanges() {
    stopObservingExtensionStateChanges();
    for (std::string_view name :
         {KRTExtensionWasAddedNotification, KRTExtensionWasRemovedNotification, KRTExtensionEnabledStateDidChangeNotification})
        subscriptions_.push_back(outside::NotificationCenter::defaultCenter().addObserver(
            std::string(name), nullptr, nullptr, [this](const outside::Notification& n) { _handle(n.name, n.object); }));
    if (auto controller = extensionsController_.lock()) _sendEnabled(controller->enabledExtensions(), /*evenWhenEmpty=*/false);
}

void KRTLumoraExtensionStateObserver::stopObservingExtensionStateChanges() { subscriptions_.clear(); }

void KRTLumoraExtensionStateObserver::_handle(const std::string& name, const void* object) {
    auto controller = extensionsController_.lock();
    if (!controller || webView_.expired()) {
        stopObservingExtensionStateChanges();
        return;
    }
    if (name == KRTExtensionWasRemovedNotification) {
        // The controller unloads and forgets an extension before it tells of its removal, so
        // asking it whether the extension is still enabled (or known at all) would never let
        // the web view hear that a removed extension is gone. What the web view was told is
        // what it must now forget: the host sent for the extension while it was enabled.
        _sendDisabled(object);
        return;
    }
    // Only extensions the controller knows by their unique identifier (a blocked one it does not).
    auto extension = controller->extensionForNotificationObject(object);
    if (!extension || !controller->extensionWithUUID(KRTExtensionsController::uniqueIdentifierForExtension(extension))) return;
    const bool enabled = controller->extensionIsEnabled(extension);
    if (name == KRTExtensionWasAddedNotification) {
        if (enabled) _sendEnabled({extension}, /*evenWhenEmpty=*/true);
    } else if (enabled) {
        _sendEnabled({extension}, /*evenWhenEmpty=*/true);
    } else {
        _sendDisabled(object);
    }
}

void KRTLumoraExtensionStateObserver::_sendEnabled(const std::vector<ExtensionPtr>& extensions, bool evenWhenEmpty) {
    auto controller = extensionsController_.lock();
    auto webView = webView_.lock();
    if (!controller || !webView) return;
    std::map<std::string, std::string> hostsToNames;
    for (const auto& extension : extensions) {
        auto data = controller->extensionDataForExtension(extension);
        // The host the extension is served under; one the controller has not served yet has none.
        auto base = data && data->lumoraExtensionBaseURI() ? outside::URL::parse(*data->lumoraExtensionBaseURI()) : std::nullopt;
        if (!base || !base->hostAsWritten() || base->hostAsWritten()->empty()) continue;
        const auto host = *base->hostAsWritten();
        reportedHosts_[extension.get()] = host;
        if (auto name = data->displayName()) hostsToNames[host] = *name;
    }
    if (!hostsToNames.empty() || evenWhenEmpty) webView->extensionsWereEnabled(hostsToNames);
}

void KRTLumoraExtensionStateObserver::_sendDisabled(const void* object) {
    auto reported = reportedHosts_.find(object);
    if (reported == reportedHosts_.end()) return;
    const std::set<std::string> hosts{reported->second};
    reportedHosts_.erase(reported);
    if (auto webView = webView_.lock()) webView->extensionsWereDisabled(hosts);
}
