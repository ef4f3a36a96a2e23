// Changes made with the current transaction's implicit animations turned off.
#pragma once

#include <functional>

namespace outside::ui {

// Runs `body` with no animation as the current transaction's, even inside withAnimation, so
// that what it changes is shown at once; the animation in force before is back after `body`.
// The changes go with the frame being built, which the evaluator commits as usual.
void withImplicitAnimationsDisabled(const std::function<void()>& body);

}  // namespace outside::ui
