/*
 * Holds the running state of one extension and answers what it may do. Grants and denials are
 * stored with an expiry date, and the status queries read them through filtered copies, so expired
 * entries stop counting without any cleanup step. The overloads that take a tab add what a user
 * gesture lends on top of the plain queries. Commands and actions are built from the manifest on
 * first use and then kept, while clicks on the action are passed to the engine or to the tab's web
 * view.
 */
#include "Outside/WebEngine/WebExtensionContext.h"

#include <algorithm>

#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Outside/WebEngine/WebView.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::webengine {
namespace {

// Copies the entries whose date is not before `now`; one dated exactly `now` still counts. The
// source map keeps its expired entries, and an expiry by itself posts no notification.
template <typename Map>
Map withoutExpiredEntries(const Map& map, Date now, auto dateOf) {
    Map out;
    for (const auto& entry : map)
        if (!(dateOf(entry.second) < now)) out.insert(entry);
    return out;
}

}  // namespace

Date WebExtensionContext::now() const { return dispatch::wallNow(); }

std::map<std::string, Date> WebExtensionContext::grantedPermissions() const {
    return withoutExpiredEntries(granted_, now(), [](const Date& d) { return d; });
}

std::map<std::string, Date> WebExtensionContext::deniedPermissions() const {
    return withoutExpiredEntries(denied_, now(), [](const Date& d) { return d; });
}

WebExtensionContext::PatternMap WebExtensionContext::grantedPermissionMatchPatterns() const {
    return withoutExpiredEntries(grantedPatterns_, now(), [](const auto& value) { return value.second; });
}

WebExtensionContext::PatternMap WebExtensionContext::deniedPermissionMatchPatterns() const {
    return withoutExpiredEntries(deniedPatterns_, now(), [](const auto& value) { return value.second; });
}

// Empty arguments leave their key out of the details, so an observer has to check which key is
// present. The setters call this after storing the change, so an observer that queries the context
// at once sees the new grant or denial.
void WebExtensionContext::notify(std::string_view name, const std::set<std::string>& permissions,
                                 const std::vector<WebExtensionMatchPatternPtr>& patterns) {
    Value::Dictionary details;
    if (!permissions.empty()) {
        Value::Array names;
        for (const auto& permission : permissions) names.emplace_back(permission);
        details[std::string(PermissionsKey)] = Value(std::move(names));
    }
    if (!patterns.empty()) {
        Value::Array strings;
        for (const auto& pattern : patterns) strings.emplace_back(pattern->string());
        details[std::string(MatchPatternsKey)] = Value(std::move(strings));
    }
    NotificationCenter::defaultCenter().post(std::string(name), this, std::move(details));
}

// Package errors come first and the load error last; without an extension just the load error
// remains.
std::vector<Error> WebExtensionContext::errors() const {
    std::vector<Error> out = extension_ ? extension_->errors() : std::vector<Error>{};
    if (loadError_) out.push_back(*loadError_);
    return out;
}

void WebExtensionContext::setLoadError(std::optional<Error> error) {
    // Clearing when nothing is recorded is no change and posts nothing. Recording an error posts
    // even if an equal one was already there.
    if (!error && !loadError_) return;
    loadError_ = std::move(error);
    NotificationCenter::defaultCenter().post(std::string(ErrorsDidUpdateNotification), this);
}

void WebExtensionContext::setPermissionStatus(PermissionStatus status, const std::string& permission, std::optional<Date> expiry) {
    // Without an expiry the far date is stored, so every entry made here has a date to compare.
    // Granting again replaces the old date and posts again.
    const Date until = expiry.value_or(distantFuture());
    switch (status) {
    case PermissionStatus::GrantedExplicitly:
        // The opposite entry goes first, so that a name set here sits in one map only. A leftover
        // denial would outrank the new grant in permissionStatus.
        denied_.erase(permission);
        granted_[permission] = until;
        notify(PermissionsWereGrantedNotification, {permission}, {});
        break;
    case PermissionStatus::DeniedExplicitly:
        granted_.erase(permission);
        denied_[permission] = until;
        notify(PermissionsWereDeniedNotification, {permission}, {});
        break;
    case PermissionStatus::Unknown:
        // erase returns the number removed, so a notification goes out just for an entry that
        // existed. Both can be posted when the whole-map setters put the name in both maps.
        if (granted_.erase(permission)) notify(GrantedPermissionsWereRemovedNotification, {permission}, {});
        if (denied_.erase(permission)) notify(DeniedPermissionsWereRemovedNotification, {permission}, {});
        break;
    default:
        break;  // implicit and requested statuses are derived, never stored
    }
}

void WebExtensionContext::setPermissionStatus(PermissionStatus status, const WebExtensionMatchPatternPtr& pattern,
                                              std::optional<Date> expiry) {
    if (!pattern) return;
    const Date until = expiry.value_or(distantFuture());
    // Entries are keyed by the pattern's string, so two pattern objects with the same string share
    // one entry and the later one replaces the earlier.
    const std::string key = pattern->string();
    switch (status) {
    case PermissionStatus::GrantedExplicitly:
        deniedPatterns_.erase(key);
        grantedPatterns_[key] = {pattern, until};
        notify(PermissionMatchPatternsWereGrantedNotification, {}, {pattern});
        break;
    case PermissionStatus::DeniedExplicitly:
        grantedPatterns_.erase(key);
        deniedPatterns_[key] = {pattern, until};
        notify(PermissionMatchPatternsWereDeniedNotification, {}, {pattern});
        break;
    case PermissionStatus::Unknown:
        if (grantedPatterns_.erase(key)) notify(GrantedPermissionMatchPatternsWereRemovedNotification, {}, {pattern});
        if (deniedPatterns_.erase(key)) notify(DeniedPermissionMatchPatternsWereRemovedNotification, {}, {pattern});
        break;
    default:
        break;
    }
}

// Denials are checked first because the whole-map setters can leave a name in both maps. Once a
// grant has expired, the answer falls back to what the manifest asks for: a requested permission
// granted until yesterday reads RequestedExplicitly today.
WebExtensionContext::PermissionStatus WebExtensionContext::permissionStatus(const std::string& permission) const {
    if (deniedPermissions().count(permission)) return PermissionStatus::DeniedExplicitly;
    if (grantedPermissions().count(permission)) return PermissionStatus::GrantedExplicitly;
    const auto& requested = extension_->requestedPermissions();
    if (requested.count(permission)) return PermissionStatus::RequestedExplicitly;
    if (extension_->optionalPermissions().count(permission)) return PermissionStatus::RequestedImplicitly;
    return PermissionStatus::Unknown;
}

// One matching denial beats any number of matching grants, however broad or narrow the patterns
// are. A grant for all hosts with a denial for one host therefore leaves that host denied.
WebExtensionContext::PermissionStatus WebExtensionContext::permissionStatus(const URL& url) const {
    for (const auto& [key, entry] : deniedPermissionMatchPatterns())
        if (entry.first->matchesURL(url)) return PermissionStatus::DeniedExplicitly;
    for (const auto& [key, entry] : grantedPermissionMatchPatterns())
        if (entry.first->matchesURL(url)) return PermissionStatus::GrantedExplicitly;
    for (const auto& pattern : extension_->requestedPermissionMatchPatterns())
        if (pattern->matchesURL(url)) return PermissionStatus::RequestedExplicitly;
    for (const auto& pattern : extension_->optionalPermissionMatchPatterns())
        if (pattern->matchesURL(url)) return PermissionStatus::RequestedImplicitly;
    return PermissionStatus::Unknown;
}

// A newer gesture in the same tab replaces the page of the earlier one. Without a page URL the
// gesture still counts for "tabs" but opens no page.
void WebExtensionContext::userGesturePerformed(const std::shared_ptr<WebExtensionTab>& tab, std::optional<URL> pageURL) {
    if (!tab) return;
    // The keys are weak, so a closed tab leaves a dead entry behind; these are swept here. The map
    // orders by owner, which keeps expired keys comparable and the erase well defined.
    std::erase_if(userGestures_, [](const auto& entry) { return entry.first.expired(); });
    userGestures_[tab] = std::move(pageURL);
}

bool WebExtensionContext::hasActiveUserGesture(const std::shared_ptr<WebExtensionTab>& tab) const {
    return tab && userGestures_.count(tab) > 0;
}

void WebExtensionContext::clearUserGesture(const std::shared_ptr<WebExtensionTab>& tab) {
    if (tab) userGestures_.erase(tab);
}

// "tabs" is the one permission a gesture lends. "activeTab" must itself be granted, not merely
// requested, and is checked on each call, so the loan ends when that grant does.
bool WebExtensionContext::hasPermission(const std::string& permission, const std::shared_ptr<WebExtensionTab>& tab) const {
    if (hasPermission(permission)) return true;
    return permission == "tabs" && hasActiveUserGesture(tab) && hasPermission("activeTab");
}

// An explicit status is returned as it is, so a gesture never lifts a denial. Other statuses rise
// to GrantedImplicitly when the URL belongs to the page recorded at the gesture.
WebExtensionContext::PermissionStatus WebExtensionContext::permissionStatus(const URL& url, const std::shared_ptr<WebExtensionTab>& tab) const {
    const auto status = permissionStatus(url);
    if (status == PermissionStatus::DeniedExplicitly || status == PermissionStatus::GrantedExplicitly || !tab) return status;
    auto gesture = userGestures_.find(tab);
    if (gesture == userGestures_.end() || !gesture->second || !hasPermission("activeTab")) return status;
    const URL& page = *gesture->second;
    // Path and port are not compared: a gesture on an https page covers the same host's other
    // https pages, but not its http pages or a subdomain. A host is required because two URLs
    // without one would otherwise compare equal here.
    if (page.host() && page.scheme() == url.scheme() && page.host() == url.host()) return PermissionStatus::GrantedImplicitly;
    return status;
}

// Unlike the overload without a tab, this one also accepts GrantedImplicitly, the status a gesture
// produces.
bool WebExtensionContext::hasAccessToURL(const URL& url, const std::shared_ptr<WebExtensionTab>& tab) const {
    const auto status = permissionStatus(url, tab);
    return status == PermissionStatus::GrantedExplicitly || status == PermissionStatus::GrantedImplicitly;
}

std::set<std::string> WebExtensionContext::currentPermissions() const {
    std::set<std::string> out;
    for (const auto& [name, date] : grantedPermissions()) out.insert(name);
    return out;
}

std::vector<WebExtensionMatchPatternPtr> WebExtensionContext::currentPermissionMatchPatterns() const {
    std::vector<WebExtensionMatchPatternPtr> out;
    for (const auto& [key, entry] : grantedPermissionMatchPatterns()) out.push_back(entry.first);
    return out;
}

// A permission the manifest requests but nobody has granted yet gives false.
bool WebExtensionContext::hasPermission(const std::string& permission) const {
    return permissionStatus(permission) == PermissionStatus::GrantedExplicitly;
}

bool WebExtensionContext::hasAccessToURL(const URL& url) const {
    return permissionStatus(url) == PermissionStatus::GrantedExplicitly;
}

// Asks whether a single granted pattern covers everything; several narrower ones do not add up.
// Denials are not consulted, so hasAccessToURL can still refuse a particular page after this
// returned true.
bool WebExtensionContext::hasAccessToAllURLs() const {
    for (const auto& pattern : currentPermissionMatchPatterns())
        if (pattern->matchesAllURLs()) return true;
    return false;
}

bool WebExtensionContext::hasAccessToAllHosts() const {
    for (const auto& pattern : currentPermissionMatchPatterns())
        if (pattern->matchesAllHosts()) return true;
    return false;
}

// Looking up an action never creates one for the tab; it falls back to the shared default action.
// A change meant for one tab has to go through tabActionForTab, or it would show in every tab
// without its own action.
std::shared_ptr<WebExtensionAction> WebExtensionContext::actionForTab(const std::shared_ptr<WebExtensionTab>& tab) {
    if (tab) {
        // Closed tabs' actions go when they are next looked for.
        std::erase_if(tabActions_, [](const auto& entry) { return entry.first.expired(); });
        if (auto it = tabActions_.find(tab); it != tabActions_.end()) return it->second;
    }
    if (!defaultAction_) defaultAction_ = std::make_shared<WebExtensionAction>(extension_, extension_ ? extension_->actionDictionary() : nullptr);
    return defaultAction_;
}

std::shared_ptr<WebExtensionAction> WebExtensionContext::tabActionForTab(const std::shared_ptr<WebExtensionTab>& tab) {
    if (!tab) return actionForTab(nullptr);
    // The subscript inserts an empty slot that is filled just below. The reference stays valid
    // meanwhile, because actionForTab with no tab leaves tabActions_ alone.
    auto& action = tabActions_[tab];
    if (!action) {
        // Copies the default action as it stands now; from then on actionForTab returns this copy
        // for the tab.
        action = std::make_shared<WebExtensionAction>(*actionForTab(nullptr));
        action->setAssociatedTab(tab);
    }
    return action;
}

// Compares the URL with the content patterns only. Whether the extension has access to the page is
// a separate question for hasAccessToURL.
bool WebExtensionContext::hasInjectedContentForURL(const URL& url) const {
    if (!extension_) return false;
    const auto& patterns = extension_->injectedContentMatchPatterns();
    return std::any_of(patterns.begin(), patterns.end(), [&](const WebExtensionMatchPatternPtr& pattern) { return pattern && pattern->matchesURL(url); });
}

// The optional tells "not read yet" from "read, but no commands", so a manifest without commands
// is not parsed on each call.
const std::vector<WebExtensionCommandPtr>& WebExtensionContext::commands() {
    if (!commands_) {
        commands_.emplace();
        if (extension_)
            for (auto& command : WebExtensionCommand::commandsFromManifest(extension_->manifest()))
                commands_->push_back(std::make_shared<WebExtensionCommand>(std::move(command)));
    }
    return *commands_;
}

void WebExtensionContext::resetCommands() {
    // Before the first use there is nothing to reset, as commands() will read the manifest's
    // values anyway.
    if (!commands_ || !extension_) return;
    // Matches by identifier and assigns into the existing objects, so whoever holds a command
    // pointer sees the restored shortcut.
    for (auto& defaults : WebExtensionCommand::commandsFromManifest(extension_->manifest()))
        for (const auto& command : *commands_)
            if (command->identifier == defaults.identifier) *command = std::move(defaults);
}

std::optional<URL> WebExtensionContext::backgroundContentURL() const {
    if (!extension_ || !baseURL_) return std::nullopt;
    auto background = extension_->manifest().find("background");
    if (background == extension_->manifest().end() || !background->second.asDictionary()) return std::nullopt;
    const auto& entry = *background->second.asDictionary();
    std::string page;
    // A service worker wins over a page. A value that is empty or not a string is passed over, and
    // the next key gets its turn.
    for (std::string_view key : {"service_worker", "page"})
        if (auto it = entry.find(key); page.empty() && it != entry.end() && it->second.asString()) page = *it->second.asString();
    // The presence of "scripts" is enough; its value is not read here.
    if (page.empty() && entry.count("scripts")) page = "_generated_background_page.html";
    if (page.empty()) return std::nullopt;
    // By the usual URL rules a leading slash would discard the base's path. "/bg.js" becomes
    // "bg.js" and so resolves beneath the base URL; just one slash is removed.
    if (page.starts_with("/")) page.erase(0, 1);
    return URL::parse(page, *baseURL_);
}

void WebExtensionContext::performActionForTab(const std::shared_ptr<WebExtensionTab>& tab, std::function<void(Result<bool>)> completion) {
    // Each outcome, early errors included, goes through this wrapper, so the completion runs later
    // on the main queue and not inside this call.
    auto answer = [completion = std::move(completion)](Result<bool> clicked) {
        dispatch::Queue::main()->async([completion, clicked = std::move(clicked)] { completion(clicked); });
    };
    // The lock keeps the engine alive for the rest of the call. An engine that is already gone is
    // reported as not loaded, even if an identifier is still set.
    auto engine = loadedEngine_.lock();
    if (!loadedIdentifier_ || !engine) return answer(Error::withDescription("WebExtensionContextErrorDomain", 1, "The extension is not loaded."));
    if (!tab) return engine->performExtensionAction(*loadedIdentifier_, std::move(answer));
    auto view = tab->tabWebView();
    if (!view) return answer(Error::withDescription("WebExtensionContextErrorDomain", 2, "The tab shows no page."));
    view->performExtensionAction(*loadedIdentifier_, std::move(answer));
}

// Starts nothing and just reports whether a loaded identifier is set. The completion runs before
// this returns, unlike that of performActionForTab, and an empty one is ignored.
void WebExtensionContext::loadBackgroundContent(const std::function<void(std::optional<Error>)>& completion) const {
    if (!completion) return;
    if (loadedIdentifier_) return completion(std::nullopt);
    completion(Error::withDescription("WebExtensionContextErrorDomain", 1, "The extension is not loaded."));
}

}  // namespace outside::webengine
