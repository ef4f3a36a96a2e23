// The transaction that carries the interface's current changes to the screen. Work added
// with addPostCommitHandler runs once the next frame holding those changes has been
// committed: at the end of the next evaluation of any view graph (the inspector's update in
// tests, the renderer's update in a window). A handler added while an evaluation runs goes
// with that evaluation's frame. Each handler runs once, in the order added.
//
// Main queue only.
#pragma once

#include <functional>

namespace outside::ui {

// How the changes of a transaction reach the screen: at once, or with the default animation.
enum class Animation { none, standard };

struct Transaction {
    static void addPostCommitHandler(std::function<void()> handler);
    // The animation of the changes being made now: standard inside withAnimation, else none.
    static Animation animation();
    // Runs the handlers added so far; called by the evaluator when a frame is complete.
    static void commit();
};

// Runs `body` with the default animation as the current transaction's (nested calls keep it),
// so that what it changes is shown animated; the animation ends with `body`.
void withAnimation(const std::function<void()>& body);

}  // namespace outside::ui
