// Asking before a window is dismissed. Content whose work must not be left half done carries
// `dismissalConfirmationDialog`: while `shouldPresent` holds, closing its window or quitting
// the app shows the dialog instead. An action of the cancel role abandons the dismissal; any
// other runs its own action and then lets the dismissal go ahead. With `shouldPresent` false
// the dismissal goes ahead at once, without a dialog.
//
// Hosts ask through `holdDismissal` before they close a window or quit (AppHost does for
// its windows). Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

class Node;

struct DismissalConfirmation {
    struct Action {
        std::string title;
        ButtonRole role = ButtonRole::none;
        std::function<void()> action;
        std::optional<KeyboardShortcut> shortcut;
        std::string accessibilityIdentifier;
        bool disabled = false;
    };
    std::string title;
    bool shouldPresent = false;
    std::vector<Action> actions;
    std::string message;
};

Element dismissalConfirmationDialog(Element content, DismissalConfirmation confirmation);

// True when content under `root` holds the dismissal (the first guard, in tree order, whose
// `shouldPresent` holds; guards that do not hold are passed over): its dialog is now shown, and `proceed`
// runs once an action that lets the dismissal go ahead is chosen (never when it is
// cancelled). False when nothing holds it: the caller dismisses at once.
bool holdDismissal(const Node& root, std::function<void()> proceed);

}  // namespace outside::ui
