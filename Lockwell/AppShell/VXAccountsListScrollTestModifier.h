// The view modifier that carries the accounts list performance scenarios. On whatever it
// wraps it registers the four preparing handlers ("AppAccountsListScrollTest",
// "AppAccountsListSelectionTest", "AppSourceSelectionTest",
// "AppAccountsListFirstCharacterSearchTest"); each installs the mock environment and switches
// what the modifier shows (VXAccountsListScrollTestModel). Until one runs, the content is
// shown unchanged. After preparation it shows the scroll scenario's three columns, or the
// navigation view with the measuring handlers of the other three scenarios.
//
// The model is view state, made on first evaluation and kept for the modifier's identity.
// The password manager's pane applies it to its whole content. Main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAccountsListScrollTestModifier {
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
