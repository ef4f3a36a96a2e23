// Click-to-copy for any view, typically the value of a detail row. One click copies the text
// the caller produces at that moment to the general pasteboard as sensitive content that
// expires after 60 seconds; for one second the view fades and shrinks under a "Copied" label
// placed by `animationAnchor`. While the pointer is over the view a light rounded highlight
// is drawn behind it (not during the feedback). A click during the feedback copies nothing.
//
// `showingAnimation`, when given, is the feedback flag instead of the view's own: the caller
// sees the feedback and may switch it on without a click (it then stays on until the caller
// clears it). `labelForContextMenu` is the caller's name of the copy command, kept with the
// modifier for the caller's menus; nothing here shows it. With `isEnabled` false the view is
// returned unchanged.
//
// Main queue only; the reset after one second runs on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/UI/UI.h"

outside::ui::Element oneClickCopy(outside::ui::Element content, bool isEnabled, std::string labelForContextMenu,
                                  std::function<std::string()> producerOfStringToCopy, outside::ui::Alignment animationAnchor,
                                  std::optional<outside::ui::Binding<bool>> showingAnimation);
