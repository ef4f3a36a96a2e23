// Small helpers shared by the account store's source files (not part of its interface).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace outside::lockwell {

// The same record: the same object, or another copy of it at the same revision. A record
// without an identifier is only ever the same as itself.
inline bool sameRecord(const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) {
    return a == b || (a && b && !a->uniqueIdentifier().empty() && a->isEqual(*b));
}

// A signpost interval: a tracing activity of its own (its identifier, unique in the process,
// is the interval's) whose begin and end are debug records on `handle`, "begin <name> #<id>"
// and "end <name> #<id>", each written inside the activity, with the optional argument as a
// private one. The end may be written on another thread than the begin; work run through
// run() is inside the activity too.
class Signpost {
public:
    Signpost(const outside::log::Handle& handle, std::string name, std::optional<std::string> privateArgument = std::nullopt)
        : handle_(&handle), activity_(std::move(name)), argument_(std::move(privateArgument)) {
        write("begin");
    }
    void end() const { write("end"); }
    void run(const std::function<void()>& work) const { activity_.run(work); }
    const outside::log::Activity& activity() const { return activity_; }

private:
    void write(const char* edge) const {
        activity_.run([&] {
            using outside::log::Priv;
            using outside::log::Pub;
            if (argument_) handle_->debug("{} {} #{}: {}", {Pub(edge), Pub(activity_.name()), Pub(activity_.identifier()), Priv(*argument_)});
            else handle_->debug("{} {} #{}", {Pub(edge), Pub(activity_.name()), Pub(activity_.identifier())});
        });
    }
    const outside::log::Handle* handle_;
    outside::log::Activity activity_;
    std::optional<std::string> argument_;
};

// Runs `work` on the main queue.
inline void onMain(std::function<void()> work) {
    if (work) outside::dispatch::Queue::main()->async(std::move(work));
}

// Runs step(i, next) for i = 0 ..< count one after another (each step calls next() once, on
// the main queue, when it is done), then done(). The first step starts on a later turn of
// the main queue, so the caller's current work finishes first.
inline void forEachInTurn(std::size_t count, std::function<void(std::size_t, std::function<void()>)> step,
                          std::function<void()> done) {
    struct Loop : std::enable_shared_from_this<Loop> {
        std::size_t count;
        std::function<void(std::size_t, std::function<void()>)> step;
        std::function<void()> done;
        void run(std::size_t i) {
            if (i == count) {
                auto finish = std::move(done);
                step = nullptr;
                finish();
                return;
            }
            auto self = shared_from_this();
            step(i, [self, i] { onMain([self, i] { self->run(i + 1); }); });
        }
    };
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->step = std::move(step);
    loop->done = std::move(done);
    onMain([loop] { loop->run(0); });
}

}  // namespace outside::lockwell
