// The selection of a text field bound both ways (the "textSelectionBinding" hint of a field):
// the person's selecting, or the caret as an empty range, is written to the binding as it
// changes, start and end in characters; a selection the view sets is drawn through the
// field's "textSelectionRange" hint, which a view passes from the same binding.
//
// A value; main queue.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "Outside/UI/Binding.h"

namespace outside::ui {

struct TextSelectionBinding {
    Binding<std::optional<std::pair<std::size_t, std::size_t>>> selection;
    // Bindings have no equality: every hint of this kind counts as a new one.
    bool operator==(const TextSelectionBinding&) const { return false; }
};

}  // namespace outside::ui
