// Gives the alerts and confirmation dialogs presented from inside a view the password manager
// app's icon, whichever program shows the view (the app itself, the browser, the system
// settings): the application registry's record of the app (a placeholder does not count), then
// the workspace's icon of the place the app is installed. Without the app, or without an icon
// for it, the dialogs keep the toolkit's default; nothing is reported. The icon is looked up
// again each time the modifier is applied and never kept.
//
// Main queue only (the registry and the workspace are asked synchronously).
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXUsePasswordManagerDialogIconViewModifier {
    // The dialog icon as an image name ("file:<icon path>"), or none.
    static std::optional<std::string> dialogIcon();

    // The content with its dialog icon set to dialogIcon() (none leaves the default).
    outside::ui::Element apply(outside::ui::Element content) const;
};
