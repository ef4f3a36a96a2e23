// The primary action of a list's selection: what opening the selection does. The list carries
// it as the style hint "selectionPrimaryAction"; the Qt renderer performs it on a double click
// of a row (the first click has selected the row), the inspector when a test asks for it. The
// action reads the selection it opens from the list's binding itself.
//
// A menu's primary action (what a click on the menu itself does) is the same kind of value,
// carried as the style hint "menuPrimaryAction".
//
// A value; compared by the action it holds. Main queue.
#pragma once

#include <functional>
#include <memory>

namespace outside::ui {

struct SelectionPrimaryAction {
    std::shared_ptr<const std::function<void()>> action;

    static SelectionPrimaryAction make(std::function<void()> action) {
        return {std::make_shared<const std::function<void()>>(std::move(action))};
    }
    void operator()() const {
        if (action && *action) (*action)();
    }
    friend bool operator==(const SelectionPrimaryAction& a, const SelectionPrimaryAction& b) { return a.action == b.action; }
};
using MenuPrimaryAction = SelectionPrimaryAction;

}  // namespace outside::ui
