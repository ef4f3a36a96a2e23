/*
 * Keeps what a host adds for web views to use: user scripts, message handlers, named buffers, form
 * submission handlers, style sheets and content rule lists, many of them bound to a content world.
 * One mutex guards the lists, and the getters return copies made under it, so a caller can walk a
 * result while another thread changes the original. Changes reach views in two ways. Scripts,
 * handlers, buffers, worlds and rule lists raise a generation number that a reader can compare
 * with one it saw earlier. Style sheets leave that number alone and are pushed to the registered
 * views at once.
 */
#include "Outside/WebEngine/UserContentController.h"

#include <algorithm>

#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {

// Accepts ASCII identifiers of 1 to 128 bytes: "_a1" passes, while "1a", "a-b" and a name of 129
// bytes fail. The empty check must come first, since name[0] is read below.
bool isValidScriptMessageHandlerName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    auto identStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!identStart(name[0])) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return identStart(c) || (c >= '0' && c <= '9'); });
}

std::shared_ptr<UserContentController> UserContentController::make() { return std::make_shared<UserContentController>(); }

void UserContentController::addUserScript(UserScript script) {
    std::lock_guard lock(mutex_);
    // Stored scripts carry an explicit world, which lets removeUserScript compare worlds directly.
    if (!script.contentWorld) script.contentWorld = ContentWorld::pageWorld();
    scripts_.push_back(std::move(script));
    ++generation_;
}

// Matches by value, not identity, with a null world standing for the page world as it does when
// adding. Adding does not look for duplicates, so a script added twice loses both copies in one
// call, and the generation rises by one. With no match it stays as it was.
void UserContentController::removeUserScript(const UserScript& script) {
    const auto world = script.contentWorld ? script.contentWorld : ContentWorld::pageWorld();
    const auto same = [&](const UserScript& s) {
        return s.source == script.source && s.injectionTime == script.injectionTime && s.forMainFrameOnly == script.forMainFrameOnly &&
               s.includeMatchPatternStrings == script.includeMatchPatternStrings &&
               s.excludeMatchPatternStrings == script.excludeMatchPatternStrings && s.associatedURL == script.associatedURL &&
               s.contentWorld == world;
    };
    std::lock_guard lock(mutex_);
    if (std::erase_if(scripts_, same) > 0) ++generation_;
}

void UserContentController::removeAllUserScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    ++generation_;
}

std::vector<UserScript> UserContentController::userScripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

// Both kinds of message handler come through here, so they share one set of names: a plain handler
// and a replying one cannot both hold "a" in the same world, though "a" may exist in two worlds.
// The search and the insertion share one lock, so two threads cannot both claim a name.
bool UserContentController::addHandler(HandlerEntry entry) {
    if (!isValidScriptMessageHandlerName(entry.name)) return false;
    if (!entry.world) entry.world = ContentWorld::pageWorld();
    std::lock_guard lock(mutex_);
    for (const auto& existing : handlers_)
        if (existing.name == entry.name && existing.world == entry.world) return false;
    handlers_.push_back(std::move(entry));
    ++generation_;
    return true;
}

// A name already used in the same world is refused and the earlier bytes stay. Buffer names are
// checked apart from handler names, so the two may coincide.
bool UserContentController::addNamedScriptBuffer(std::string name, std::string bytes, ContentWorldPtr world) {
    if (!isValidScriptMessageHandlerName(name)) return false;
    if (!world) world = ContentWorld::pageWorld();
    std::lock_guard lock(mutex_);
    for (const auto& existing : buffers_)
        if (existing.name == name && existing.world == world) return false;
    buffers_.push_back({std::move(name), std::move(bytes), std::move(world)});
    ++generation_;
    return true;
}

std::vector<UserContentController::NamedScriptBuffer> UserContentController::namedScriptBuffers() const {
    std::lock_guard lock(mutex_);
    return buffers_;
}

void UserContentController::addAutoFillButtonWorld(ContentWorldPtr world) {
    if (!world) world = ContentWorld::pageWorld();
    std::lock_guard lock(mutex_);
    // Adding a world again changes nothing, not even the generation.
    if (std::find(autoFillButtonWorlds_.begin(), autoFillButtonWorlds_.end(), world) != autoFillButtonWorlds_.end()) return;
    autoFillButtonWorlds_.push_back(std::move(world));
    ++generation_;
}

std::vector<ContentWorldPtr> UserContentController::autoFillButtonWorlds() const {
    std::lock_guard lock(mutex_);
    return autoFillButtonWorlds_;
}

// Holds at most one handler per world: a new one replaces the old. A null handler is ignored and
// does not clear the one in place.
void UserContentController::setFormSubmissionHandler(std::shared_ptr<FormSubmissionHandler> handler, ContentWorldPtr world) {
    if (!handler) return;
    if (!world) world = ContentWorld::pageWorld();
    std::lock_guard lock(mutex_);
    // Must run before the push below, which moves `world` away.
    std::erase_if(formSubmissionHandlers_, [&](const FormSubmissionEntry& entry) { return entry.world == world; });
    formSubmissionHandlers_.push_back({std::move(world), std::move(handler)});
    ++generation_;
}

std::vector<UserContentController::FormSubmissionEntry> UserContentController::formSubmissionHandlers() const {
    std::lock_guard lock(mutex_);
    return formSubmissionHandlers_;
}

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorldPtr world, std::string name) {
    if (!handler) return false;
    // Exactly one of the entry's two handler pointers is set, which tells the plain kind from the
    // replying kind.
    return addHandler({std::move(name), std::move(world), std::move(handler), nullptr});
}

bool UserContentController::addScriptMessageHandlerWithReply(std::shared_ptr<ScriptMessageHandlerWithReply> handler, ContentWorldPtr world, std::string name) {
    if (!handler) return false;
    return addHandler({std::move(name), std::move(world), nullptr, std::move(handler)});
}

void UserContentController::removeScriptMessageHandler(const std::string& name, const ContentWorldPtr& world) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [&](const HandlerEntry& e) { return e.name == name && e.world == world; });
    // Rises even when no handler matched.
    ++generation_;
}

void UserContentController::removeAllScriptMessageHandlers() {
    std::lock_guard lock(mutex_);
    handlers_.clear();
    ++generation_;
}

std::vector<UserContentController::HandlerEntry> UserContentController::scriptMessageHandlers() const {
    std::lock_guard lock(mutex_);
    return handlers_;
}

// Worlds are compared by address, so an equal-looking but separate world object does not match.
// The entry is returned as a copy whose shared pointer keeps the handler alive if it is removed
// meanwhile.
std::optional<UserContentController::HandlerEntry> UserContentController::handler(const std::string& name, const ContentWorld& world) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : handlers_)
        if (e.name == name && e.world.get() == &world) return e;
    return std::nullopt;
}

void UserContentController::addUserStyleSheet(UserStyleSheetPtr sheet) {
    if (!sheet) return;
    {
        // The inner scope releases the mutex before styleSheetsChanged, which locks it again.
        std::lock_guard lock(mutex_);
        if (std::find(styleSheets_.begin(), styleSheets_.end(), sheet) != styleSheets_.end()) return;
        styleSheets_.push_back(std::move(sheet));
    }
    styleSheetsChanged();
}

void UserContentController::removeUserStyleSheet(const UserStyleSheetPtr& sheet) {
    {
        std::lock_guard lock(mutex_);
        // Views are told only when a sheet was really removed.
        if (std::erase(styleSheets_, sheet) == 0) return;
    }
    styleSheetsChanged();
}

void UserContentController::removeAllUserStyleSheets() {
    {
        std::lock_guard lock(mutex_);
        if (styleSheets_.empty()) return;
        styleSheets_.clear();
    }
    styleSheetsChanged();
}

std::vector<UserStyleSheetPtr> UserContentController::userStyleSheets() const {
    std::lock_guard lock(mutex_);
    return styleSheets_;
}

// Registration alone does not apply the present sheets to the view. Expired entries are dropped
// here, so the list does not keep growing as views come and go.
void UserContentController::addStyleSheetObserver(std::weak_ptr<WebView> view) {
    std::lock_guard lock(mutex_);
    std::erase_if(styleSheetObservers_, [](const std::weak_ptr<WebView>& v) { return v.expired(); });
    styleSheetObservers_.push_back(std::move(view));
}

void UserContentController::styleSheetsChanged() {
    // Strong references keep each view alive until its call is done, even if its last other owner
    // lets go meanwhile.
    std::vector<std::shared_ptr<WebView>> views;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : styleSheetObservers_)
            if (auto view = weak.lock()) views.push_back(std::move(view));
    }
    // Outside the lock: a web view reads the style sheets back.
    for (const auto& view : views) view->applyUserStyleSheets();
}

void UserContentController::addContentRuleList(std::shared_ptr<const contentrules::ContentRuleList> list) {
    if (!list) return;
    std::lock_guard lock(mutex_);
    // Lists keep the order they were added in, and the same list may appear twice.
    ruleLists_.push_back(std::move(list));
    ++generation_;
}

void UserContentController::removeAllContentRuleLists() {
    std::lock_guard lock(mutex_);
    ruleLists_.clear();
    ++generation_;
}

std::vector<std::shared_ptr<const contentrules::ContentRuleList>> UserContentController::contentRuleLists() const {
    std::lock_guard lock(mutex_);
    return ruleLists_;
}

std::uint64_t UserContentController::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

}  // namespace outside::webengine
