// The centred header at the top of an item's detail form: the icon, the title in large bold
// type and an optional subtitle. While editing, a field bound to `editableTitle` takes the
// title's place; both are always there (only which one shows, and whether the field can be
// used, changes), so the header keeps its size when editing starts or ends. Committing the
// edited title is the caller's business.
//
// A value; main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "Outside/UI/UI.h"

// A caller's focus state over its own focus value type (its focus enumeration, a Bool, or an
// optional of either): the state as a type-erased value, and how to write one. A field takes
// part in it with the value that means the field has the focus (`isFocused`): true while the
// state holds that value; focusing the field writes it, and the field losing the focus writes
// the state's "no focus" value (nothing for an optional, false for a Bool, or the one the
// caller names) when the state still holds the field's. Empty: the caller does not follow focus.
class VXFocusStateBinding {
public:
    VXFocusStateBinding() = default;
    template <class Focus>
        requires(!std::is_same_v<Focus, outside::ui::AnyTag> && std::is_copy_constructible_v<Focus>)
    VXFocusStateBinding(outside::ui::Binding<Focus> state, Focus none = Focus{})
        : get_([state] { return outside::ui::AnyTag(state.get()); }),
          set_([state, none](const outside::ui::AnyTag& value) {
              const Focus* focus = value.get<Focus>();
              state.set(focus ? *focus : none);
          }) {}

    bool isEmpty() const { return !get_; }
    // The field's part in the state, for the field that `value` (of the state's type) stands for.
    std::optional<outside::ui::Binding<bool>> isFocused(outside::ui::AnyTag value) const;

private:
    std::function<outside::ui::AnyTag()> get_;
    std::function<void(const outside::ui::AnyTag&)> set_;  // an empty tag writes "no focus"
};

struct VXAccountDetailHeaderView {
    std::string title;   // verbatim
    std::string prompt;  // verbatim
    outside::ui::Binding<std::string> editableTitle;
    std::optional<std::string> subtitle;
    bool isEditing = false;
    // The caller's focus state the title field takes part in, and the value of that state
    // (of the same type) that means the field has keyboard focus.
    VXFocusStateBinding focusBinding;
    outside::ui::AnyTag focusValue;
    outside::ui::Element icon;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
