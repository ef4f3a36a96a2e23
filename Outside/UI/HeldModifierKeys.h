// The modifier keys the user holds down right now, as an action may ask while it runs (a
// click with Option held doing something else than a plain click). The renderer showing real
// windows answers from the keyboard; with none (headless, tests) nothing is held unless a
// test says otherwise.
//
// Main queue only.
#pragma once

#include <functional>

#include "Outside/UI/Style.h"

namespace outside::ui {

EventModifiers heldModifierKeys();
bool isHeld(EventModifiers modifier);
// Who answers heldModifierKeys(); null: nothing is held.
void setHeldModifierKeysSource(std::function<EventModifiers()> source);

}  // namespace outside::ui
