// The sheet that reviews the personal duplicates of a shared group's items: a header, a search
// field and one row per duplicate with its toggle (a tap anywhere on the row flips it), "Not
// Now", the delete button with the number chosen, and that number as a status text. Either
// button calls `actionPerformed`, on which the presenter closes the sheet; deleting goes on
// after that. The model is made on the sheet's first evaluation and kept while it shows, in
// the Storage box of the sheet's state "storage"; the drawing is the content view's.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <optional>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

struct VXRemoveDuplicateAccountsList {
    VXSharingGroup group;
    std::function<void()> actionPerformed;

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    // Empty when the sheet is made, filled on its first evaluation and kept while it shows.
    template <class T>
    struct Storage {
        std::optional<T> value;
    };
};
