/*
 * Keeps a table of methods by selector, filled through chainable setters and then read by lookups.
 * addMethod comes before setClasses for a selector: it creates the entry, and a second call
 * replaces it, declared classes included.
 */
#include "Outside/IPC/Interface.h"

#include <cstdio>
#include <cstdlib>

namespace outside::ipc {

Interface& Interface::addMethod(std::string selector, std::size_t argumentCount, bool hasReply) {
    Method m;
    m.selector = selector;
    m.argumentCount = argumentCount;
    m.hasReply = hasReply;
    m.argumentClasses.resize(argumentCount);
    methods_[std::move(selector)] = std::move(m);
    return *this;
}

Interface& Interface::setClasses(std::string_view selector, std::size_t argumentIndex, std::vector<std::string> classes,
                                 bool ofReply) {
    auto it = methods_.find(selector);
    if (it == methods_.end() || (!ofReply && argumentIndex >= it->second.argumentCount)) {
        // Declaring classes for a method or argument that does not exist is a programming error.
        std::fprintf(stderr, "Interface %s: no argument %zu of %.*s\n", name_.c_str(), argumentIndex,
                     static_cast<int>(selector.size()), selector.data());
        std::abort();
    }
    auto& slots = ofReply ? it->second.replyClasses : it->second.argumentClasses;
    // Only reply slots grow here, as a method records no reply argument count: index 2 on an empty
    // list makes three slots, the first two empty.
    if (slots.size() <= argumentIndex) slots.resize(argumentIndex + 1);
    slots[argumentIndex] = std::move(classes);
    return *this;
}

Interface& Interface::adopt(const Interface& other) {
    // A selector present in both takes the other's definition, classes included.
    for (const auto& [selector, method] : other.methods_) methods_[selector] = method;
    return *this;
}

bool Interface::conformsTo(const Interface& protocol) const {
    for (const auto& [selector, wanted] : protocol.methods_) {
        const Method* own = method(selector);
        // Allowed classes are not compared.
        if (!own || own->argumentCount != wanted.argumentCount || own->hasReply != wanted.hasReply) return false;
    }
    return true;
}

const Interface::Method* Interface::method(std::string_view selector) const {
    auto it = methods_.find(selector);
    // Points into the map, whose entries stay in place when methods are added.
    return it == methods_.end() ? nullptr : &it->second;
}

const std::vector<std::string>& Interface::classes(std::string_view selector, std::size_t argumentIndex,
                                                   bool ofReply) const {
    // Static, so that the returned reference outlives the call. An empty list can mean an unknown
    // selector, an index out of range or no declared classes.
    static const std::vector<std::string> none;
    const Method* m = method(selector);
    if (!m) return none;
    const auto& slots = ofReply ? m->replyClasses : m->argumentClasses;
    return argumentIndex < slots.size() ? slots[argumentIndex] : none;
}

}  // namespace outside::ipc
