// The object a connection serves to its peer. Invocations arrive on the connection's queue, in
// order, after the exported interface has checked them.
//
// MethodTable is the usual implementation: one handler per selector.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "Outside/IPC/Invocation.h"

namespace outside::ipc {

class ExportedObject {
public:
    virtual ~ExportedObject() = default;
    virtual void invoke(Invocation& invocation) = 0;
};

class MethodTable : public ExportedObject {
public:
    using Handler = std::function<void(Invocation&)>;
    MethodTable& on(std::string selector, Handler handler) {
        handlers_[std::move(selector)] = std::move(handler);
        return *this;
    }
    // Whether a handler answers `selector`.
    bool respondsToSelector(std::string_view selector) const { return handlers_.find(selector) != handlers_.end(); }
    void invoke(Invocation& invocation) override {
        auto it = handlers_.find(invocation.selector);
        if (it != handlers_.end()) it->second(invocation);
    }

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace outside::ipc
