// The engine's running instance of a web extension: its base URL and unique identifier, and the
// permissions and host patterns granted or denied to it, each until a date. Loaded into a
// store's browser by `WebExtensionController`.
//
// Not thread-safe: the owner (the extensions controller) uses it on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Outside/WebEngine/WebExtensionCommand.h"

namespace outside::webengine {

class EngineBackend;
class WebExtensionAction;
class WebExtensionTab;

class WebExtensionContext {
public:
    enum class PermissionStatus : int {
        DeniedExplicitly = -3,
        DeniedImplicitly = -2,
        RequestedImplicitly = -1,
        Unknown = 0,
        RequestedExplicitly = 1,
        GrantedImplicitly = 2,
        GrantedExplicitly = 3,
    };
    using PatternMap = std::map<std::string, std::pair<WebExtensionMatchPatternPtr, Date>>;

    // What changed is posted on the process's notification centre with the context as sender,
    // synchronously on the thread that made the change. The permission notifications carry
    // what changed under `PermissionsKey` (the permission names) or `MatchPatternsKey` (the
    // patterns' strings); the errors notification carries nothing.
    static constexpr std::string_view PermissionsWereGrantedNotification = "WebExtensionContextPermissionsWereGranted";
    static constexpr std::string_view PermissionsWereDeniedNotification = "WebExtensionContextPermissionsWereDenied";
    static constexpr std::string_view GrantedPermissionsWereRemovedNotification = "WebExtensionContextGrantedPermissionsWereRemoved";
    static constexpr std::string_view DeniedPermissionsWereRemovedNotification = "WebExtensionContextDeniedPermissionsWereRemoved";
    static constexpr std::string_view PermissionMatchPatternsWereGrantedNotification = "WebExtensionContextPermissionMatchPatternsWereGranted";
    static constexpr std::string_view PermissionMatchPatternsWereDeniedNotification = "WebExtensionContextPermissionMatchPatternsWereDenied";
    static constexpr std::string_view GrantedPermissionMatchPatternsWereRemovedNotification =
        "WebExtensionContextGrantedPermissionMatchPatternsWereRemoved";
    static constexpr std::string_view DeniedPermissionMatchPatternsWereRemovedNotification =
        "WebExtensionContextDeniedPermissionMatchPatternsWereRemoved";
    static constexpr std::string_view ErrorsDidUpdateNotification = "WebExtensionContextErrorsDidUpdate";
    static constexpr std::string_view PermissionsKey = "permissions";
    static constexpr std::string_view MatchPatternsKey = "matchPatterns";

    // The date that means "no expiry" (the year 4001, which every date format can write).
    static constexpr Date distantFuture() { return Date{63113904000.0}; }

    explicit WebExtensionContext(WebExtensionPtr extension) : extension_(std::move(extension)) {}

    const WebExtensionPtr& webExtension() const { return extension_; }
    const std::optional<URL>& baseURL() const { return baseURL_; }
    void setBaseURL(URL url) { baseURL_ = std::move(url); }
    const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }
    void setUniqueIdentifier(std::string identifier) { uniqueIdentifier_ = std::move(identifier); }
    bool hasAccessToPrivateData() const { return privateAccess_; }
    void setHasAccessToPrivateData(bool allowed) { privateAccess_ = allowed; }
    const std::string& inspectionName() const { return inspectionName_; }
    void setInspectionName(std::string name) { inspectionName_ = std::move(name); }

    // What the embedder attached to the context, for its own lookups; the engine never reads it.
    const std::shared_ptr<void>& embedderData() const { return embedderData_; }
    void setEmbedderData(std::shared_ptr<void> data) { embedderData_ = std::move(data); }

    // The engine's identifier while loaded into a browser.
    const std::optional<std::string>& loadedIdentifier() const { return loadedIdentifier_; }
    void setLoadedIdentifier(std::optional<std::string> identifier) { loadedIdentifier_ = std::move(identifier); }
    // The engine whose browser the extension is loaded into (held weakly), told by whoever
    // loads it; the default action is performed there.
    void setLoadedEngine(std::weak_ptr<EngineBackend> engine) { loadedEngine_ = std::move(engine); }

    // Performs the extension's toolbar action as a click on its button does. For a tab, in the
    // page it shows, which becomes its window's front tab; for no tab, the default action, in
    // the browser the extension is loaded into, with whichever tab is in front there. True when
    // the background's listeners got the click (none for an extension whose action shows a
    // popup or that has no background running); an error while the extension is not loaded or
    // for a tab that shows no page. The completion runs on the main queue.
    void performActionForTab(const std::shared_ptr<WebExtensionTab>& tab, std::function<void(Result<bool>)> completion);

    // What is wrong with the extension: its package's errors, then why its last load into a
    // browser failed, if it did. Recording a load failure, or clearing one, posts
    // `ErrorsDidUpdateNotification`.
    std::vector<Error> errors() const;
    void setLoadError(std::optional<Error> error);

    // Granted and denied permissions with their expiry dates (expired entries are dropped
    // when read).
    std::map<std::string, Date> grantedPermissions() const;
    std::map<std::string, Date> deniedPermissions() const;
    void setGrantedPermissions(std::map<std::string, Date> map) { granted_ = std::move(map); }
    void setDeniedPermissions(std::map<std::string, Date> map) { denied_ = std::move(map); }
    PatternMap grantedPermissionMatchPatterns() const;
    PatternMap deniedPermissionMatchPatterns() const;
    void setGrantedPermissionMatchPatterns(PatternMap map) { grantedPatterns_ = std::move(map); }
    void setDeniedPermissionMatchPatterns(PatternMap map) { deniedPatterns_ = std::move(map); }

    // Explicit statuses record a grant or a denial until `expiry`; Unknown clears both.
    void setPermissionStatus(PermissionStatus status, const std::string& permission, std::optional<Date> expiry = std::nullopt);
    void setPermissionStatus(PermissionStatus status, const WebExtensionMatchPatternPtr& pattern,
                             std::optional<Date> expiry = std::nullopt);
    PermissionStatus permissionStatus(const std::string& permission) const;
    PermissionStatus permissionStatus(const URL& url) const;

    std::set<std::string> currentPermissions() const;
    std::vector<WebExtensionMatchPatternPtr> currentPermissionMatchPatterns() const;
    bool hasPermission(const std::string& permission) const;
    bool hasAccessToURL(const URL& url) const;
    bool hasAccessToAllURLs() const;
    bool hasAccessToAllHosts() const;
    // The page its background content runs as, under the base URL: the manifest's background
    // page, its service worker's script, or the page the engine makes for background scripts
    // ("_generated_background_page.html"); none without background content or a base URL.
    std::optional<URL> backgroundContentURL() const;
    // The engine runs an extension's background content itself, in its own process, from the
    // moment the extension loads (and wakes a service worker for its events): it holds no web
    // view of it for the browser. Loading it is then done once the context is loaded; an error
    // while it is not.
    void loadBackgroundContent(const std::function<void(std::optional<Error>)>& completion) const;

    // Whether the extension's content scripts or style sheets are meant for the page at `url`.
    bool hasInjectedContentForURL(const URL& url) const;
    // Per tab: a user gesture there (the extension's button, its shortcut) lends an extension
    // that has "activeTab" the page the tab showed then (its scheme and host) and "tabs" in
    // that tab, until the gesture is cleared (the tab went elsewhere or closed). An explicit
    // denial of the page still wins.
    void userGesturePerformed(const std::shared_ptr<WebExtensionTab>& tab, std::optional<URL> pageURL);
    bool hasActiveUserGesture(const std::shared_ptr<WebExtensionTab>& tab) const;
    void clearUserGesture(const std::shared_ptr<WebExtensionTab>& tab);
    bool hasPermission(const std::string& permission, const std::shared_ptr<WebExtensionTab>& tab) const;
    PermissionStatus permissionStatus(const URL& url, const std::shared_ptr<WebExtensionTab>& tab) const;
    bool hasAccessToURL(const URL& url, const std::shared_ptr<WebExtensionTab>& tab) const;
    bool requestedOptionalAccessToAllHosts() const { return requestedOptionalAllHosts_; }
    void setRequestedOptionalAccessToAllHosts(bool requested) { requestedOptionalAllHosts_ = requested; }

    // The extension's keyboard commands, in the manifest's order of names, made from the
    // manifest on first use; the browser may change each one's shortcut.
    const std::vector<WebExtensionCommandPtr>& commands();
    // Every command gets the manifest's shortcut again (the same command objects).
    void resetCommands();

    // The toolbar action shown in `tab`: the tab's own once the extension changed it there,
    // else the default action (also for no tab). Made from the manifest on first use.
    std::shared_ptr<WebExtensionAction> actionForTab(const std::shared_ptr<WebExtensionTab>& tab);
    // The tab's own action, made from the default one when it has none yet.
    std::shared_ptr<WebExtensionAction> tabActionForTab(const std::shared_ptr<WebExtensionTab>& tab);

private:
    Date now() const;
    void notify(std::string_view name, const std::set<std::string>& permissions, const std::vector<WebExtensionMatchPatternPtr>& patterns);

    WebExtensionPtr extension_;
    std::optional<URL> baseURL_;
    std::string uniqueIdentifier_;
    std::string inspectionName_;
    bool privateAccess_ = false;
    bool requestedOptionalAllHosts_ = false;
    std::optional<std::string> loadedIdentifier_;
    std::weak_ptr<EngineBackend> loadedEngine_;
    std::shared_ptr<void> embedderData_;
    std::optional<std::vector<WebExtensionCommandPtr>> commands_;
    std::map<std::string, Date> granted_;
    std::map<std::string, Date> denied_;
    PatternMap grantedPatterns_;
    PatternMap deniedPatterns_;
    std::optional<Error> loadError_;
    std::shared_ptr<WebExtensionAction> defaultAction_;
    std::map<std::weak_ptr<WebExtensionTab>, std::shared_ptr<WebExtensionAction>, std::owner_less<>> tabActions_;
    // Tabs with an active user gesture → the page shown at the gesture, if any.
    std::map<std::weak_ptr<WebExtensionTab>, std::optional<URL>, std::owner_less<>> userGestures_;
};

using WebExtensionContextPtr = std::shared_ptr<WebExtensionContext>;

}  // namespace outside::webengine
