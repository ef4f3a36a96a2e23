// A protocol that crosses a connection: its name and its methods, each with the number of
// arguments, whether it takes a reply block, and per argument (and per reply argument) the
// classes a securely coded archive in that position may hold.
//
// The receiving side checks every incoming invocation against its exported interface: an
// unknown selector, a wrong argument count or a reply block where none is declared (or the
// reverse) is refused before the exported object sees it.
//
// Built once, then shared read-only between connections; const methods are thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace outside::ipc {

class Interface {
public:
    struct Method {
        std::string selector;
        std::size_t argumentCount = 0;
        bool hasReply = false;
        std::vector<std::vector<std::string>> argumentClasses;  // per argument; empty: no archive
        std::vector<std::vector<std::string>> replyClasses;     // per reply argument
    };

    explicit Interface(std::string protocolName) : name_(std::move(protocolName)) {}
    static std::shared_ptr<Interface> make(std::string protocolName) {
        return std::make_shared<Interface>(std::move(protocolName));
    }

    const std::string& name() const { return name_; }

    Interface& addMethod(std::string selector, std::size_t argumentCount, bool hasReply);
    // The classes a securely coded argument (or reply argument) may hold.
    Interface& setClasses(std::string_view selector, std::size_t argumentIndex, std::vector<std::string> classes,
                          bool ofReply = false);
    // Adds every method of `other` (protocols adopting protocols).
    Interface& adopt(const Interface& other);
    // Has every method of `protocol`, each with its argument count and reply (it adopted it).
    bool conformsTo(const Interface& protocol) const;

    const Method* method(std::string_view selector) const;
    const std::vector<std::string>& classes(std::string_view selector, std::size_t argumentIndex,
                                            bool ofReply = false) const;
    std::size_t methodCount() const { return methods_.size(); }

private:
    std::string name_;
    std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace outside::ipc
