/*
 * Keeps a cancelled flag and its handlers behind one lock, and a per-thread pointer through which
 * a running tool finds its call's cancellation. A Scope installs that pointer and later puts the
 * earlier one back, so nested scopes must end in reverse order, on the thread that made them.
 */
#include "Outside/LanguageModel/Tool.h"

#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

namespace {
thread_local std::shared_ptr<ToolCallCancellation> currentCancellation;
}

void ToolCallCancellation::onCancel(std::function<void()> handler) {
    {
        std::lock_guard guard(lock_);
        // Checked under the lock cancel() holds while setting the flag, so a handler is either
        // queued before the swap or run below, never lost.
        if (!cancelled_.load()) {
            handlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

void ToolCallCancellation::cancel() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard guard(lock_);
        if (cancelled_.exchange(true)) return;
        handlers.swap(handlers_);
    }
    // Run outside the lock, so a handler may call onCancel() or cancel() on this object without
    // deadlock.
    for (auto& handler : handlers) handler();
}

std::shared_ptr<ToolCallCancellation> ToolCallCancellation::current() {
    return currentCancellation ? currentCancellation : make();
}

ToolCallCancellation::Scope::Scope(std::shared_ptr<ToolCallCancellation> cancellation) : previous_(std::move(currentCancellation)) {
    currentCancellation = std::move(cancellation);
}

ToolCallCancellation::Scope::~Scope() { currentCancellation = std::move(previous_); }

Error cancelledToolCallError() { return makeError(LanguageModelErrorCode::Cancelled, "the tool call was cancelled"); }

bool isValidToolName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace outside::lm
