// The application whose window is in front, passing over the system's own overlays (the
// search overlay and the window manager): the compact password list remembers it when it opens.
//
// It answers from this session: the running program from the application registry, a
// process's application from its program through the registry, and the X display's windows,
// front to back (`outside::desktop::onScreenWindows`; none without a display, when the lookup
// finds nothing). A process of the web engine (`outside::webengine::chromiumExecutable()`) with
// no record belongs to the registered application that started the engine (its page windows
// are the browser's); any other program with no record, whoever started it, is an application
// without a bundle identifier. The browser and the password manager install their records.
//
// Synchronous; the caller runs it on the main queue.
#pragma once

#include <optional>

#include "Outside/Desktop/RunningApplication.h"

// With `allowingCurrentBrowser` inside a browser of the family, that browser; else the owner
// of the frontmost ordinary window that is not a system overlay, or none.
std::optional<outside::desktop::RunningApplication> frontmostApplication(bool allowingCurrentBrowser);
