// Whether a view tree is shown in the menu-bar extra. Nothing in the library sets it: the host
// of the menu-bar extra sets it on the content it shows (`setIsMenuBarExtra(element, true)`),
// and a view tree in which nobody set it reads VXZadoDiroverozIsMenuBarExtra::defaultValue as
// it is at the time of the read (false unless a host changed it).
//
// Read and set on the main queue, like every environment value.
#pragma once

#include <optional>

#include "Outside/UI/Context.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"

struct VXZadoDiroverozIsMenuBarExtra {
    // What an unset entry reads; a host may change it.
    static bool defaultValue;
    // The environment entry; unset (absent) until an ancestor sets it.
    static const outside::ui::EnvironmentKey<std::optional<bool>> key;
};

bool isMenuBarExtra(const outside::ui::EnvironmentValues& environment);
// The same for a view being evaluated, which is evaluated again when an ancestor changes it.
bool isMenuBarExtra(outside::ui::Context& cx);
outside::ui::Element setIsMenuBarExtra(const outside::ui::Element& content, bool isMenuBarExtra);
