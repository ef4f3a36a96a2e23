#include "Outside/UI/Transaction.h"

#include <vector>

namespace outside::ui {

namespace {
std::vector<std::function<void()>>& pendingHandlers() {
    static auto* handlers = new std::vector<std::function<void()>>;
    return *handlers;
}
}  // namespace

void Transaction::addPostCommitHandler(std::function<void()> handler) {
    if (handler) pendingHandlers().push_back(std::move(handler));
}

void Transaction::commit() {
    std::vector<std::function<void()>> due;
    due.swap(pendingHandlers());
    for (auto& handler : due) handler();
}

}  // namespace outside::ui
