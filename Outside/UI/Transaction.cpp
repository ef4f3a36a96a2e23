#include "Outside/UI/Transaction.h"

#include <utility>
#include <vector>

namespace outside::ui {

namespace {
std::vector<std::function<void()>>& pendingHandlers() {
    static auto* handlers = new std::vector<std::function<void()>>;
    return *handlers;
}
Animation& currentAnimation() {
    static Animation animation = Animation::none;
    return animation;
}
}  // namespace

Animation Transaction::animation() { return currentAnimation(); }

void withAnimation(const std::function<void()>& body) {
    const Animation outer = std::exchange(currentAnimation(), Animation::standard);
    struct Restore {
        Animation value;
        ~Restore() { currentAnimation() = value; }
    } restore{outer};
    if (body) body();
}

void Transaction::addPostCommitHandler(std::function<void()> handler) {
    if (handler) pendingHandlers().push_back(std::move(handler));
}

void Transaction::commit() {
    std::vector<std::function<void()>> due;
    due.swap(pendingHandlers());
    for (auto& handler : due) handler();
}

}  // namespace outside::ui
