// Keeps a window's content behind the lock screen while the password manager is locked:
// while the shared lock policy enforcer says isLocked, the locked view (the authentication
// prompt) stands in the content's place, at least 320 by 322 points; a successful
// authentication unlocks the enforcer and every lockable view shows its content again. A
// failed or cancelled authentication leaves the content hidden; a cancel reaches onCancel.
//
// Each lockable view tells the enforcer when it comes on screen (with its own lock-on-close
// choice) and when it goes; the last one going locks at once when any view shown since the
// last lock asked for that, so one window cannot weaken another's choice.
//
// When the content goes (the app locks, or the view leaves the screen), an export in progress
// is cancelled; then, unless shouldSuppressContentTeardown, the file choosers of a pending
// import or export close and every sheet the window shows ends (its flag goes false), so
// unlocking shows the content, not a sheet that was open over it.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/UI/UI.h"

struct VXLockableView {
    bool lockImmediatelyOnWindowClosed = true;
    bool shouldSuppressContentTeardown = false;
    bool useUnifiedWindowToolbarStyle = false;
    bool shouldApplyBackgroundMaterial = false;
    outside::ui::Element unlockedContent;
    std::function<void()> onCancel = [] {};
    // The toolbar shown while locked, given the action that submits the typed password.
    std::function<std::vector<outside::ui::Element>(std::function<void()> submit)> lockedToolbarContent;
    // The identifier the view registers with the enforcer; none: one made once per view identity.
    std::optional<outside::UUID> viewID = std::nullopt;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // What runs when the unlocked content disappears; `dismissSheets` ends the window's sheets.
    static void tearDownContent(bool suppressed, const outside::ui::DismissAction& dismissSheets);
};
