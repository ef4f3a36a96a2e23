/*
 * Holds two values shared by the whole process, the current animation and the queue of post-commit
 * handlers: the animation is swapped for the length of a body, the queue emptied by each commit.
 */
#include "Outside/UI/Transaction.h"

#include "Outside/UI/ImplicitAnimations.h"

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
// Runs `body` with `animation` as the current one, the one before back afterwards.
void runWithAnimation(Animation animation, const std::function<void()>& body) {
    const Animation outer = std::exchange(currentAnimation(), animation);
    // A destructor puts the outer animation back, so it returns even when `body` throws.
    struct Restore {
        Animation value;
        ~Restore() { currentAnimation() = value; }
    } restore{outer};
    if (body) body();
}
}  // namespace

Animation Transaction::animation() { return currentAnimation(); }

void withAnimation(const std::function<void()>& body) { runWithAnimation(Animation::standard, body); }

void withImplicitAnimationsDisabled(const std::function<void()>& body) { runWithAnimation(Animation::none, body); }

void Transaction::addPostCommitHandler(std::function<void()> handler) {
    if (handler) pendingHandlers().push_back(std::move(handler));
}

void Transaction::commit() {
    std::vector<std::function<void()>> due;
    // The queue is emptied before the handlers run, so one that adds another does not grow the
    // vector being iterated; the new one waits for the next commit.
    due.swap(pendingHandlers());
    for (auto& handler : due) handler();
}

}  // namespace outside::ui
