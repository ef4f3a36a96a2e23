#pragma once

// The text of a desktop entry (the files under `applications/` and `autostart/` that start a
// program from the desktop): its string values and the arguments of its Exec key.
#include <optional>
#include <string>

namespace outside::desktop {

// A desktop entry's string value: one line, with "\\", "\n", "\t" and "\r" escaped and other
// control characters made spaces.
std::string desktopEntryValue(const std::string& text);

// One argument of a desktop entry's Exec key: quoted, with the characters the quoting reserves
// escaped and "%" doubled, then escaped as a string value. The desktop reads it back as the
// very argument.
std::string desktopEntryExecArgument(const std::string& argument);

// The same for a program's path, which must come back unchanged: nothing for a path holding a
// control character (a string value would change it).
std::optional<std::string> desktopEntryExecPath(const std::string& path);

}  // namespace outside::desktop
