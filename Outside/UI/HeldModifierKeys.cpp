/*
 * Reports the modifier keys held now by asking a replaceable source, or none without one.
 */
#include "Outside/UI/HeldModifierKeys.h"

namespace outside::ui {

namespace {

std::function<EventModifiers()>& source() {
    static std::function<EventModifiers()> s;
    return s;
}

}  // namespace

EventModifiers heldModifierKeys() { return source() ? source()() : EventModifiers::none; }

// Every bit asked for must be held: asking 3 while 1 is held gives false.
bool isHeld(EventModifiers modifier) { return (std::uint8_t(heldModifierKeys()) & std::uint8_t(modifier)) == std::uint8_t(modifier); }

void setHeldModifierKeysSource(std::function<EventModifiers()> s) { source() = std::move(s); }

}  // namespace outside::ui
