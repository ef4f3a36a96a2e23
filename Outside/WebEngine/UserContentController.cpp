#include "Outside/WebEngine/UserContentController.h"

#include <algorithm>

namespace outside::webengine {

bool isValidScriptMessageHandlerName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    auto identStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!identStart(name[0])) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return identStart(c) || (c >= '0' && c <= '9'); });
}

std::shared_ptr<UserContentController> UserContentController::make() { return std::make_shared<UserContentController>(); }

void UserContentController::addUserScript(UserScript script) {
    std::lock_guard lock(mutex_);
    if (!script.contentWorld) script.contentWorld = ContentWorld::pageWorld();
    scripts_.push_back(std::move(script));
    ++generation_;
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

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorldPtr world, std::string name) {
    if (!handler) return false;
    return addHandler({std::move(name), std::move(world), std::move(handler), nullptr});
}

bool UserContentController::addScriptMessageHandlerWithReply(std::shared_ptr<ScriptMessageHandlerWithReply> handler, ContentWorldPtr world, std::string name) {
    if (!handler) return false;
    return addHandler({std::move(name), std::move(world), nullptr, std::move(handler)});
}

void UserContentController::removeScriptMessageHandler(const std::string& name, const ContentWorldPtr& world) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [&](const HandlerEntry& e) { return e.name == name && e.world == world; });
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

std::optional<UserContentController::HandlerEntry> UserContentController::handler(const std::string& name, const ContentWorld& world) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : handlers_)
        if (e.name == name && e.world.get() == &world) return e;
    return std::nullopt;
}

void UserContentController::addContentRuleList(std::shared_ptr<const contentrules::ContentRuleList> list) {
    if (!list) return;
    std::lock_guard lock(mutex_);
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
