// One row of the verification codes list: the account (title and user name, the search text
// highlighted), then its current code in a monospaced font, recomputed every second from the
// account's generator and the dispatch clock. The code, the row's context menu and
// the code's accessibility action copy the current code, without the separating space, to the
// pasteboard marked sensitive (it expires after 60 seconds). An account without a generator
// shows no code and its copy actions do nothing.
//
// `showDetailsAction` selects the row's account in the list model; no control of the row
// runs it, the list's selection does the same.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXVerificationCodeRow {
    VXAccount account;
    std::string searchText;
    std::function<void()> showDetailsAction = [] {};

    // Puts the account's current code on the pasteboard; nothing without a generator.
    static void copyCurrentCode(const VXAccount& account);
    // 48 points with the stand-alone app installed, 42 otherwise.
    static double minimumHeight();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
