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

struct Transaction {
    static void addPostCommitHandler(std::function<void()> handler);
    // Runs the handlers added so far; called by the evaluator when a frame is complete.
    static void commit();
};

}  // namespace outside::ui
