// What the host of the compact password list places in the list's environment: the list's
// state, which every view of the list reads (the list view, its code rows), and how the view
// learns which application is in front when it comes on screen.
//
// The application in front is, by default, the owner of the frontmost ordinary window
// (`frontmostApplication(false)`), read from the X display's window list and named through the
// application registry. The menu-bar extra's host takes it so, once, as it makes the list's
// window (once shown, that window is the one in front); the AutoFill popover's host gives no
// lookup at all, so that the application its caller named stays the one the list serves.
//
// Values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/AppState/VXFrontmostApplication.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/UI/Environment.h"

class VXZadoDiroverozState;

using VXZadoDiroverozFrontmostApplication = std::function<std::optional<outside::desktop::RunningApplication>()>;

inline const outside::ui::EnvironmentKey<std::shared_ptr<VXZadoDiroverozState>> VXZadoDiroverozStateEnvironmentKey{"VXZadoDiroverozState", nullptr};
// Null: the view leaves the served application as it is.
inline const outside::ui::EnvironmentKey<VXZadoDiroverozFrontmostApplication> VXZadoDiroverozFrontmostApplicationKey{
    "VXZadoDiroverozFrontmostApplication", VXZadoDiroverozFrontmostApplication([] { return frontmostApplication(false); })};
