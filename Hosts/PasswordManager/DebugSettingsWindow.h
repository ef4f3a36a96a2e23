// The password manager's debug settings window (internal installs only): the debug settings
// pane in a form, and the sheets its buttons ask for. The pane only raises the debug settings
// manager's sheet flags; this window presents the domain debugger while
// `isShowingDomainDebuggerSheet` is raised and lowers the flag when the sheet closes. It opens
// from the application menu's "Debug Settings…", which only internal installs offer.
//
// Main queue only, like every view.
#pragma once

#include "Outside/UI/UI.h"

namespace outside::passwordmanager {

inline constexpr const char* kDebugSettingsSceneID = "debugSettings";

// Whether the app offers the debug settings window: on internal installs only.
bool offersDebugSettingsWindow();

struct DebugSettingsWindowContent {
    bool operator==(const DebugSettingsWindowContent&) const = default;
    ui::Element body(ui::Context& cx) const;
};

}  // namespace outside::passwordmanager
